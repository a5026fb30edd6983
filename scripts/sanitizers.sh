#!/usr/bin/env bash
# Builds the unit and end-to-end tests once with AddressSanitizer +
# UndefinedBehaviorSanitizer and once with ThreadSanitizer, each in a build
# tree of its own, and runs them side by side. ASan+UBSan runs every test;
# TSan runs the tests of the units with threads (the tracker, the mod workers,
# downloads and the shared HTTP client, the settings archive, the control
# server and its watchdog, the command line, the install run in process and
# end to end), where a race can be; its tree builds only the test files that
# hold them. Both trees are built with clang, which compiles them faster than
# gcc, and as unity builds: the files in batches of eight, so that the heavy
# headers and templates the test files share are compiled once a batch (half
# the compiler's time). The ASan+UBSan tree has
# the fuzzers' coverage in every unit: `make fuzz` builds its harnesses there
# from the same objects. Usage:
#   scripts/sanitizers.sh [asan|tsan]...     build and run
#   SANITIZERS_STAGE=configure|build|run scripts/sanitizers.sh ...   one step only
set -euo pipefail
cd "$(dirname "$0")/.."

kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(asan tsan)

# Any report fails the run; the report names the stack.
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"

# ThreadSanitizer maps its shadow memory at fixed addresses; kernels with
# many bits of address randomisation place the program over them. setarch -R
# turns randomisation off for the test run alone.
tsan_prefix=()
if setarch "$(uname -m)" -R true 2>/dev/null; then tsan_prefix=(setarch "$(uname -m)" -R); fi

stage=${SANITIZERS_STAGE:-all}
jobs=${CTEST_JOBS:-$(( $(nproc) * 2 ))}
# The suites that start threads, in the test binary or in the program it runs.
threaded_suites=(Progress Mods Download DownloadJava Remote ServerInProcess ServerGate TokenSecrecy RealInstaller
                 Watchdog QuitQueue CommandLine Finishing InstallEndToEnd NeoForgeStage SettingsArchive HttpTls
                 NetworkFaults Profiles/NetworkFaultsOneShot)
threaded="^($(IFS='|'; echo "${threaded_suites[*]}"))\\."

for kind in "${kinds[@]}"; do
  case "$kind" in
    asan) dir=build-asan; flags=(-DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON -DSANITIZE=address,undefined)
          prefix=(); select=(-L 'unit|e2e') ;;
    tsan) dir=build-tsan; flags=(-DCMAKE_CXX_COMPILER=clang++ -DSANITIZE=thread); prefix=("${tsan_prefix[@]}"); select=(-L 'unit|e2e' -R "$threaded") ;;
    *) echo "unknown sanitizer build: $kind" >&2; exit 2 ;;
  esac
  # A tree of an older layout (built with gcc or file by file; the ASan one
  # without the fuzzers) is made anew.
  if [ -f "$dir/CMakeCache.txt" ] && { ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' "$dir/CMakeCache.txt" ||
       ! grep -q '^CMAKE_UNITY_BUILD:BOOL=ON' "$dir/CMakeCache.txt" ||
       { [ "$kind" = asan ] && ! grep -q '^FUZZ:BOOL=ON' "$dir/CMakeCache.txt"; }; }; then
    rm -rf "$dir"
  fi
  if [ "$stage" != run ] && [ ! -f "$dir/build.ninja" ]; then
    # -O1 with line tables: the stacks stay readable and the two extra trees
    # build much faster than at -O2 with full debug information.
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" \
      -DCMAKE_UNITY_BUILD:BOOL=ON "${flags[@]}"
  fi
  [ "$stage" = configure ] && continue
  [ "$stage" = run ] || cmake --build "$dir" --target unit_tests e2e_tests
  [ "$stage" = build ] && continue
  if [ "$kind" = tsan ]; then
    # A suite with threads whose file the tree does not build would pass unseen.
    for suite in "${threaded_suites[@]}"; do
      if ! (cd "$dir" && ctest -N -R "^$suite\\.") | grep 'Test *#' >/dev/null; then
        echo "no test of the suite $suite in $dir: add its file to the ThreadSanitizer tree's list in CMakeLists.txt" >&2
        exit 1
      fi
    done
  fi
  echo "== unit_tests and e2e_tests under $kind"
  (cd "$dir" && "${prefix[@]}" ctest --output-on-failure -j"$jobs" "${select[@]}")
  if [ "$kind" = tsan ]; then
    # The first TLS connections of a process, opened at once: whether the
    # threads meet before curl's own locks order them is down to timing, so
    # the case runs again in fresh processes.
    echo "== first TLS connections at once, again, under $kind"
    (cd "$dir" && "${prefix[@]}" ctest --output-on-failure -R '^HttpTls\.FirstConnectionsAtOnce$' \
      --repeat until-fail:10)
  fi
done
