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

. scripts/windows/winelib.sh
# The program first: its own check below needs nothing else.
windows_build "$build" brisvaldine-installer

# Wine: its own prefix in the build folder (use_wine); a server still running
# for this prefix is kept, and ended with the rest.
trap stop_wine EXIT
use_wine "$root/$build/wineprefix"

# The command-line mode with an empty game folder ends as on Linux (offline:
# nothing reaches the internet).
game="$(mktemp -d)"
out="$(BRISVALDINE_OFFLINE=1 BRISVALDINE_MC_DIR="$(winpath "$game")" "$WINE" "$build/brisvaldine-installer.exe" \
  --cli tlauncher </dev/null 2>&1 || true)"
rmdir "$game"
last="$(printf '%s\n' "$out" | tr -d '\r' | tail -1)"
case "$last" in
  "ОШИБКА: Не нашёл TLauncher"*) echo "check-windows: --cli tlauncher: $last" ;;
  *) printf 'check-windows: --cli tlauncher ended with:\n%s\n' "$out" >&2; exit 1 ;;
esac

windows_build "$build" all
cd "$build"
# A failed test runs once more: under wine, with two tests side by side on a
# busy machine, a loopback test now and then meets its time limit or a
# handle limit of wine's own. A test that fails twice fails the check.
ctest --output-on-failure -j"${CTEST_JOBS:-2}" --timeout 600 --repeat until-pass:2
