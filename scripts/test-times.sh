#!/usr/bin/env bash
# Times every stage of `make test` and `make check` in a clean clone of HEAD
# and prints a table (minutes:seconds of wall time). The dependencies must be
# installed (make deps).
#   scripts/test-times.sh           ccache as the machine has it
#   TEST_TIMES_COLD=1 scripts/test-times.sh   every compile from scratch
# Set TEST_TIMES_KEEP=1 to keep the clone.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/test-times.XXXXXX)
trap '[ -n "${TEST_TIMES_KEEP:-}" ] || rm -rf "$work"' EXIT
cache="as the machine has it"
if [ -n "${TEST_TIMES_COLD:-}" ]; then export CCACHE_DISABLE=1; cache=off; fi

git clone -q "$src" "$work/clone"
# The clone sits beside the shared data as the checkout does.
[ -d "$src/../shared" ] && ln -s "$src/../shared" "$work/shared"
cd "$work/clone"

rows=()
total_check=0
total_test=0
stage() {  # stage LABEL PART(test|check) COMMAND...
  local label=$1 part=$2
  shift 2
  local start
  start=$(ms)
  if ! "$@" >"$work/stage.log" 2>&1; then
    grep -v '^ *\(Start\|[0-9]*/[0-9]* Test .* Passed\)' "$work/stage.log" | tail -n 150
    echo "test-times: stage failed: $label (log: $work/stage.log)" >&2
    TEST_TIMES_KEEP=1
    exit 1
  fi
  local took=$(( $(ms) - start ))
  rows+=("$(printf '| %-48s | %8s |' "$label" "$(fmt "$took")")")
  echo "test-times: ${rows[-1]}"  # as it goes: a stopped run still tells
  total_check=$(( total_check + took ))
  [ "$part" = test ] && total_test=$(( total_test + took ))
  return 0
}
ms() { echo $(( $(date +%s%N) / 1000000 )); }
fmt() { printf '%d:%02d' $(( $1 / 60000 )) $(( $1 / 1000 % 60 )); }  # milliseconds

stage "build (deps check, configure, compile)" test make build
stage "ctest: unit and end-to-end tests" test sh -c 'cd build && ctest -j$(( $(nproc) * 2 )) -L "unit|e2e" --output-on-failure'
stage "ctest: page tests (chromium)" test sh -c 'cd build && ctest -j$(( $(nproc) * 2 )) -L page --output-on-failure'
stage "ctest: window tests (Xvfb)" test sh -c 'cd build && ctest -j$(( $(nproc) * 2 )) -L window --output-on-failure'
stage "ctest: the scripts' tests" test sh -c 'cd build && ctest -j$(( $(nproc) * 2 )) -L scripts --output-on-failure'
test_clean=$total_test
rebuilt_start=$(ms)
make test >"$work/stage.log" 2>&1 || {
  grep -v '^ *\(Start\|[0-9]*/[0-9]* Test .* Passed\)' "$work/stage.log" | tail -n 150
  TEST_TIMES_KEEP=1
  exit 1
}
test_built=$(( $(ms) - rebuilt_start ))

stage "ASan+UBSan: build" check env SANITIZERS_STAGE=build ./scripts/sanitizers.sh asan
stage "ASan+UBSan: every test" check env SANITIZERS_STAGE=run ./scripts/sanitizers.sh asan
stage "TSan: build" check env SANITIZERS_STAGE=build ./scripts/sanitizers.sh tsan
stage "TSan: the tests of the threaded units" check env SANITIZERS_STAGE=run ./scripts/sanitizers.sh tsan
stage "kill points" check make check-killpoints
stage "fuzzers: build and 20 s each" check make check-fuzz
# Stages that later work adds to `make check` are timed when their targets exist.
# The check target's prerequisites, over its continuation lines.
for target in $(sed -n '/^check:/,/[^\\]$/p' Makefile | tr -d '\\' | sed 's/^check://'); do
  case $target in
    test|check-asan|check-tsan|check-killpoints|check-fuzz) ;;
    *) stage "$target" check make "$target" ;;
  esac
done

echo
echo "Stage times from a clean clone of $(git -C "$src" rev-parse --short HEAD)" \
  "($(nproc) cores, ccache: $cache; load at the end: $(cut -d' ' -f1-3 /proc/loadavg)):"
echo
printf '| %-48s | %8s |\n' "stage" "m:ss"
printf '|%s|%s|\n' "$(printf -- '-%.0s' {1..50})" "$(printf -- '-%.0s' {1..10})"
printf '%s\n' "${rows[@]}"
printf '| %-48s | %8s |\n' "**make test**, clean clone" "$(fmt "$test_clean")"
printf '| %-48s | %8s |\n' "**make test**, built tree" "$(fmt "$test_built")"
printf '| %-48s | %8s |\n' "**make check**, clean clone" "$(fmt "$total_check")"
