#!/usr/bin/env bash
# The Windows window under wine, with a stand-in for Microsoft Edge
# (standin-edge.exe: real Edge cannot run under wine), found through the
# per-user "App Paths" registry entry. Two runs of the window mode:
#   the stand-in ends (the player closed Edge's window): the program ends;
#   the stand-in asks the page's quit: the program ends the stand-in (its job
#   object) and itself;
# and a third where the program is killed while the stand-in runs: the job
# object, closed with the program, ends the stand-in.
# Each checks Edge's arguments (app mode on the program's page, the installer's
# own profile folder, the size) and that the page and its state answered.
#   tests/window_edge.sh BUILD   (BUILD: the mingw build folder)
set -euo pipefail
build="$(cd "$1" && pwd)"
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=d" WINEDEBUG=-all WINEARCH=win64
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
fail() { echo "window_edge: $*" >&2; exit 1; }

work="$build/window-edge-test"
rm -rf "$work"
mkdir -p "$work/Edge stand in"
cp "$build/standin-edge.exe" "$work/Edge stand in/msedge.exe"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe'
wineserver -p </dev/null >/dev/null 2>&1 || true  # one may run already
cleanup() {
  "$wine" reg delete "$key" /f </dev/null >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
edge_win="$(winepath -w "$work/Edge stand in/msedge.exe" 2>/dev/null)"
"$wine" reg add "$key" /ve /d "$edge_win" /f </dev/null >/dev/null 2>&1 || fail "reg add failed"
local_app_data="$("$wine" cmd /c 'echo %LOCALAPPDATA%' </dev/null 2>/dev/null | tr -d '\r')"

run_window() {  # then-word record-file
  local start=$SECONDS
  BRISVALDINE_OFFLINE=1 BRISVALDINE_EDGE_THEN="$1" \
    BRISVALDINE_EDGE_RECORD="$(winepath -w "$2" 2>/dev/null)" \
    timeout 60 "$wine" "$build/brisvaldine-installer.exe" </dev/null >"$2.out" 2>&1 ||
    fail "the program ($1) ended with status $?: $(cat "$2.out")"
  echo "window_edge: $1: the program ended after $((SECONDS - start)) s"
}

check_record() {  # record-file
  local r="$1"
  [ -f "$r" ] || fail "the stand-in was not started"
  grep -Eq '^arg --app=http://127\.0\.0\.1:[0-9]+/#[0-9a-f]{32}$' "$r" || fail "no app-mode address: $(cat "$r")"
  grep -qxF "arg --user-data-dir=$local_app_data\\brisvaldine-installer\\edge" "$r" ||
    fail "not the installer's own profile: $(cat "$r")"
  for a in --window-size=760,560 --no-first-run --no-default-browser-check; do
    grep -qx "arg $a" "$r" || fail "no $a: $(cat "$r")"
  done
  grep -qx 'page 200' "$r" || fail "the page did not answer: $(cat "$r")"
  grep -qx 'state 200' "$r" || fail "the state did not answer with the token: $(cat "$r")"
}

run_window exit "$work/closed.txt"
check_record "$work/closed.txt"

run_window quit "$work/quit.txt"
check_record "$work/quit.txt"
grep -qx 'quit 200' "$work/quit.txt" || fail "quit not accepted: $(cat "$work/quit.txt")"
sleep 4  # longer than the stand-in waits before it writes "survived"
if grep -qx survived "$work/quit.txt"; then fail "the stand-in outlived the program"; fi
# Killed from outside: the stand-in must not outlive it.
BRISVALDINE_OFFLINE=1 BRISVALDINE_EDGE_THEN=linger \
  BRISVALDINE_EDGE_RECORD="$(winepath -w "$work/killed.txt" 2>/dev/null)" \
  "$wine" "$build/brisvaldine-installer.exe" </dev/null >"$work/killed.txt.out" 2>&1 &
program=$!
for _ in $(seq 100); do
  grep -qx 'state 200' "$work/killed.txt" 2>/dev/null && break
  sleep 0.1
done
grep -qx 'state 200' "$work/killed.txt" || fail "the stand-in did not reach the page: $(cat "$work/killed.txt.out")"
kill -KILL $program
wait $program 2>/dev/null || true
sleep 4
if grep -qx survived "$work/killed.txt"; then fail "the stand-in outlived the killed program"; fi
echo "window_edge: both closings end the program, a killed program ends Edge; Edge's arguments as expected"
