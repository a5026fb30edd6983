# The Windows scripts' shared steps (sourced, after "cd" to the checkout).
#
# windows_build BUILD TARGET...
#   Configures BUILD with the mingw-w64 toolchain when it is not yet, and
#   builds the targets (niced, WINDOWS_BUILD_JOBS at a time, 2 by default).
windows_build() {
  local build=$1
  shift
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/mingw-w64.cmake" \
      -DMINGW_DEPS="${BRISVALDINE_MINGW_CACHE:-$HOME/.cache/brisvaldine-mingw}/current"
  fi
  nice -n 10 cmake --build "$build" -j"${WINDOWS_BUILD_JOBS:-2}" --target "$@"
}

# use_wine PREFIX
#   Wine with its own prefix PREFIX (made on first use, reporting Windows
#   10), a locale that exists (a missing one breaks every non-ASCII file
#   name), no Mono or Gecko prompts, quiet; its server started first with
#   every output of its own (one started by a wine whose output is piped
#   holds the pipe open until it exits). Sets WINE, the 64-bit launcher.
#   stop_wine ends the server.
use_wine() {
  export WINEPREFIX=$1
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  export WINEDLLOVERRIDES="mscoree,mshtml=d"
  export WINEDEBUG=-all
  export WINEARCH=win64
  WINE=/usr/lib/wine/wine64
  [ -x "$WINE" ] || WINE="$(command -v wine64 || command -v wine)"
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1 || true  # one may run already
  if [ ! -f "$WINEPREFIX/.brisvaldine-win10" ]; then
    "$WINE" wineboot -i </dev/null >/dev/null 2>&1
    "$WINE" reg add 'HKCU\Software\Wine' /v Version /d win10 /f </dev/null >/dev/null 2>&1
    touch "$WINEPREFIX/.brisvaldine-win10"
  fi
}
stop_wine() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}

# winpath UNIX-PATH: the path as the Windows programs under wine see it.
winpath() {
  winepath -w "$1" 2>/dev/null
}
