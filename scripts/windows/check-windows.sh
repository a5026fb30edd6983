#!/usr/bin/env bash
# The Windows build and its tests under wine (make check-windows): the
# toolchain, wine and the mingw builds of curl and libarchive (deps.sh
# --windows), then build-windows/ with cmake/mingw-w64.cmake, the program and
# the test binary, ctest under wine, and the program's command-line mode
# against an empty game folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$(pwd)"
build="${1:-build-windows}"

./scripts/deps.sh --windows

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DMINGW_DEPS="${BRISVALDINE_MINGW_CACHE:-$HOME/.cache/brisvaldine-mingw}/current"
fi
# The program first: its own check below needs nothing else.
nice -n 10 cmake --build "$build" -j"${WINDOWS_BUILD_JOBS:-2}" --target brisvaldine-installer

# Wine: its own prefix in the build folder, reporting Windows 10; a locale
# that exists (a missing one breaks every non-ASCII file name); no Mono or
# Gecko prompts; quiet.
export WINEPREFIX="$root/$build/wineprefix"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=d"
export WINEDEBUG=-all
export WINEARCH=win64
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
# The server first, with every output of its own: one started by a wine
# whose output is piped holds the pipe open until it exits. (It starts in
# the prefix's folder, so that must exist before the prefix is made; one
# still running for this prefix is kept, and ended with the rest.)
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/.brisvaldine-win10" ]; then
  "$wine" wineboot -i </dev/null >/dev/null 2>&1
  # What "winecfg -v win10" sets: the prefix then reports Windows 10.0.
  "$wine" reg add 'HKCU\Software\Wine' /v Version /d win10 /f </dev/null >/dev/null 2>&1
  touch "$WINEPREFIX/.brisvaldine-win10"
fi

# The command-line mode with an empty game folder ends as on Linux (offline:
# nothing reaches the internet).
game="$(mktemp -d)"
out="$(BRISVALDINE_OFFLINE=1 BRISVALDINE_MC_DIR="$(winepath -w "$game" 2>/dev/null)" "$wine" "$build/brisvaldine-installer.exe" \
  --cli tlauncher </dev/null 2>&1 || true)"
rmdir "$game"
last="$(printf '%s\n' "$out" | tr -d '\r' | tail -1)"
case "$last" in
  "ОШИБКА: Не нашёл TLauncher"*) echo "check-windows: --cli tlauncher: $last" ;;
  *) printf 'check-windows: --cli tlauncher ended with:\n%s\n' "$out" >&2; exit 1 ;;
esac

nice -n 10 cmake --build "$build" -j"${WINDOWS_BUILD_JOBS:-2}"
cd "$build"
# A failed test runs once more: under wine, with two tests side by side on a
# busy machine, a loopback test now and then meets its time limit or a
# handle limit of wine's own. A test that fails twice fails the check.
ctest --output-on-failure -j"${CTEST_JOBS:-2}" --timeout 600 --repeat until-pass:2
