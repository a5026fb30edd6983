#!/usr/bin/env bash
# The Windows setup as a player gets it (make check-package-windows), under
# wine with a prefix of its own (BUILD/wineprefix-setup):
#   1. the setup installs silently (/S): the program in the user's programs
#      folder, the Start-menu entry, the uninstall entry for this user;
#   2. the installed program installs the pack for TLauncher from the local
#      fake site to its "ГОТОВО:" line;
#   3. the uninstaller, silent, leaves none of the setup's files, entries or
#      the program's own folder behind.
# As the Linux package check does, the installed program is the public build
# pointed at the fake site's manifest (BRISVALDINE_UPDATE_URL) and given what
# its built-in NeoForge Maven and Adoptium would give: a Java 21 (JAVA_HOME:
# the tests' stand-in java, standin-java.exe) and NeoForge already in the
# game folder (the Linux fake site's stand-in Java lays it out).
#   scripts/windows/package-windows-test.sh [BUILD [LINUX_BUILD]]
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/site.sh
. scripts/windows/winelib.sh
build="${1:-build-windows}"
linux_build="${2:-build}"
fail() { echo "package-windows-test: $*" >&2; exit 1; }
started=$SECONDS
step() { echo "package-windows-test: [$((SECONDS - started)) s] $*"; }

./scripts/deps.sh --windows
windows_build "$build" package-windows
windows_build "$build" standin-java ||
  fail "no standin-java target in $build: the tests' stand-in java is needed for the run"
cmake --build "$linux_build" --target fake-site >/dev/null
version=$(python3 scripts/lib/pack.py version)
setup="$build/package/Brisvaldine-Setup-$version.exe"
zip="$build/package/Brisvaldine-$version-windows-x64.zip"
[ -f "$setup" ] || fail "no $setup"
in_zip=$(unzip -Z1 "$zip")
[ "$in_zip" = brisvaldine-installer.exe ] || fail "the zip holds: $in_zip"
step "built $(basename "$setup") ($(stat -c %s "$setup") bytes), $(basename "$zip")"

work=$(mktemp -d /tmp/package-windows-test.XXXXXX)
use_wine "$(pwd)/$build/wineprefix-setup"
trap 'stop_site; stop_wine; rm -rf "$work"' EXIT
user_dir() { "$WINE" cmd /c "echo %$1%" </dev/null 2>/dev/null | tr -d '\r'; }
unix() { winepath -u "$1" 2>/dev/null; }
local_dir=$(unix "$(user_dir LOCALAPPDATA)")
roaming_dir=$(unix "$(user_dir APPDATA)")
programs="$local_dir/Programs/Brisvaldine"
shortcut="$roaming_dir/Microsoft/Windows/Start Menu/Programs/Брисвальдина.lnk"
tools="$local_dir/brisvaldine-installer"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\brisvaldine'
# The uninstall entry's values; none (and status 1) when there is no entry.
registered() {
  local out
  out=$("$WINE" reg query "$key" </dev/null 2>/dev/null) || return 1
  tr -d '\r' <<<"$out"
}
# What an earlier, interrupted run may have left.
rm -rf "$programs" "$shortcut" "$tools"
"$WINE" reg delete "$key" /f </dev/null >/dev/null 2>&1 || true
step "wine prefix ready"

# 1. Silent install.
"$WINE" "$(winpath "$setup")" /S </dev/null >"$work/setup.out" 2>&1 ||
  fail "the setup failed: $(cat "$work/setup.out")"
[ -f "$programs/brisvaldine-installer.exe" ] || fail "no program in $programs"
[ -f "$programs/uninstall.exe" ] || fail "no uninstaller in $programs"
[ -f "$shortcut" ] || fail "no Start-menu entry $shortcut"
entry=$(registered) || fail "no uninstall entry"
for want in 'DisplayVersion    REG_SZ    '"$version" \
  'UninstallString    REG_SZ    "'"$(user_dir LOCALAPPDATA)"'\Programs\Brisvaldine\uninstall.exe"' \
  'InstallLocation    REG_SZ    '"$(user_dir LOCALAPPDATA)"'\Programs\Brisvaldine'; do
  grep -qF "$want" <<<"$entry" || fail "the uninstall entry lacks $want:"$'\n'"$entry"
done
step "installed: program, uninstaller, Start-menu entry, uninstall entry"

# 2. The installed program against the fake site.
start_site "$work/site.log" "$linux_build/fake-site" "$work/site" || fail "the fake site did not start"
mc="$work/Игра с пробелом/.minecraft"
mkdir -p "$mc" "$work/jdk/bin"
echo '{"profiles":{}}' >"$mc/TlauncherProfiles.json"
echo '{"profiles":{},"settings":{},"version":3}' >"$mc/launcher_profiles.json"
tar -xzf "$(find "$work/site/adoptium" -type f | head -n1)" -C "$work/jdk"
linux_java=$(find "$work/jdk" -path '*/bin/java' | head -n1)
"$linux_java" -jar neoforge-installer.jar --install-client "$mc" >/dev/null
cp "$build/standin-java.exe" "$work/jdk/bin/java.exe"
echo 'version openjdk version "21.0.5" 2024-10-15 LTS' >"$work/jdk/bin/java.plan"
status=0
BRISVALDINE_MC_DIR="$(winpath "$mc")" BRISVALDINE_UPDATE_URL="$SITE_URL" \
  JAVA_HOME="$(winpath "$work/jdk")" \
  "$WINE" "$programs/brisvaldine-installer.exe" --cli tlauncher </dev/null >"$work/out" 2>"$work/err" ||
  status=$?
last=$(tr -d '\r' <"$work/out" | tail -n1)
if [ $status -ne 0 ] || [[ "$last" != "ГОТОВО: "* ]]; then
  cat "$work/out" "$work/err" >&2
  [ -f "$tools/install.log" ] && tail -n 20 "$tools/install.log" >&2
  fail "the installed program did not finish (status $status)"
fi
mods=$(find "$mc/brisvaldine/mods" -name '*.jar' | wc -l)
[ "$mods" -eq 8 ] || fail "$mods mods installed, the fake site has 8"
step "the installed program: $last"
stop_site

# 3. Silent uninstall. NSIS's uninstaller runs a copy of itself from the
# temporary folder and returns at once: wait for its work to show.
"$WINE" "$programs/uninstall.exe" /S </dev/null >"$work/uninstall.out" 2>&1 ||
  fail "the uninstaller failed: $(cat "$work/uninstall.out")"
for _ in $(seq 100); do
  [ ! -e "$programs" ] && ! registered >/dev/null && break
  sleep 0.2
done
left=()
for p in "$programs" "$shortcut" "$tools"; do [ -e "$p" ] && left+=("$p"); done
if registered >/dev/null; then left+=("$key"); fi
[ ${#left[@]} -eq 0 ] || fail "left after uninstalling: ${left[*]}"
[ -d "$mc/brisvaldine/mods" ] || fail "the uninstaller touched the game folder"
step "uninstalled: nothing of the setup's left, the game's files kept"
