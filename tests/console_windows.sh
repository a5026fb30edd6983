#!/usr/bin/env bash
# The Windows program is a window program (no console window opens when a
# player starts it) whose command-line mode still reaches whoever started it:
#   its PE header says "Windows GUI" (the test programs' say "Windows CUI");
#   --cli's lines reach a file and a pipe the parent hands it, in UTF-8 with
#   the console's CR LF, and its exit status is the program's;
#   the usage line of a missing mode reaches standard error, status 2;
#   in a console (wine makes one of a terminal, here script(1)'s), the lines
#   show as Russian, both when the console is handed over as the standard
#   handles and when the program is started with none, as a console starts a
#   window program on Windows (the stand-in console, standin-console.exe).
# What wine cannot show: a real console window on a Windows desktop (wine's
# console is the terminal's), see the README's Windows section.
#   tests/console_windows.sh BUILD   (BUILD: the mingw build folder)
set -euo pipefail
build="$(cd "$1" && pwd)"
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=d" WINEDEBUG=-all WINEARCH=win64
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
objdump=x86_64-w64-mingw32-objdump
fail() { echo "console_windows: $*" >&2; exit 1; }
command -v script >/dev/null || fail "script(1) is missing (util-linux)"

work="$build/console-windows-test"
rm -rf "$work"
mkdir -p "$work/mc"
trap 'rm -rf "$work"' EXIT
wineserver -p </dev/null >/dev/null 2>&1 || true  # one may run already

program="$build/brisvaldine-installer.exe"
# Offline, against an empty game folder: the run ends at once, with status 1.
export BRISVALDINE_OFFLINE=1
BRISVALDINE_MC_DIR="$(winepath -w "$work/mc" 2>/dev/null)"
export BRISVALDINE_MC_DIR
missing='ОШИБКА: Не нашёл TLauncher. Установи его и один раз запусти любую версию, потом запусти установщик снова.'

subsystem() { "$objdump" -p "$1" | sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*//p'; }
for exe in brisvaldine-installer brisvaldine-installer-e2e; do
  [ "$(subsystem "$build/$exe.exe")" = "(Windows GUI)" ] ||
    fail "$exe.exe is not a window program: $(subsystem "$build/$exe.exe")"
done
[ "$(subsystem "$build/standin-console.exe")" = "(Windows CUI)" ] ||
  fail "standin-console.exe: $(subsystem "$build/standin-console.exe")"

# A file.
status=0
"$wine" "$program" --cli tlauncher </dev/null >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "to a file: status $status: $(cat "$work/out" "$work/err")"
[ "$(cat "$work/out")" = "$missing"$'\r' ] || fail "to a file: $(od -c "$work/out" | head)"

# A pipe.
set +e
"$wine" "$program" --cli tlauncher </dev/null 2>/dev/null | cat >"$work/piped"
status=${PIPESTATUS[0]}
set -e
[ "$status" = 1 ] || fail "to a pipe: status $status: $(cat "$work/piped")"
cmp -s "$work/out" "$work/piped" || fail "to a pipe: $(od -c "$work/piped" | head)"

# The usage line, on standard error.
status=0
"$wine" "$program" --cli </dev/null >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "usage: status $status"
[ ! -s "$work/out" ] || fail "usage: on standard output: $(cat "$work/out")"
grep -q "^Укажи лаунчер: .*brisvaldine-installer.exe --cli official или .*--cli tlauncher"$'\r'"\$" \
  "$work/err" || fail "usage: $(cat "$work/err")"

# A console: the terminal of script(1), whose status is the command's. Wine's
# console draws with escape sequences and breaks lines at 80 columns.
in_console() {  # expected-status expected-text command...
  local want=$1 text=$2
  shift 2
  local status=0
  script -qefc "$(printf '%q ' "$@")" /dev/null </dev/null >"$work/typescript" 2>&1 || status=$?
  sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' "$work/typescript" >"$work/screen"
  [ "$status" = "$want" ] || fail "console ($*): status $status: $(cat "$work/screen")"
  grep -qF "$text" "$work/screen" || fail "console ($*): no \"$text\" in: $(cat "$work/screen")"
}
in_console 1 "ОШИБКА: Не нашёл TLauncher." "$wine" "$program" --cli tlauncher
in_console 1 "ОШИБКА: Не нашёл TLauncher." "$wine" "$build/standin-console.exe" "$program" --cli tlauncher
in_console 2 "Укажи лаунчер: " "$wine" "$build/standin-console.exe" "$program" --cli
echo "console_windows: a window program; --cli reaches a file, a pipe and a console"
