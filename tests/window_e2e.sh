#!/usr/bin/env bash
# The real loopback build of the installer in its window on a virtual X
# display, against the local fake site:
#  1. the window is titled "Брисвальдина — установка", exactly 760 × 560 and
#     not resizable; closing it during a run ends the program with status 0;
#  2. a TLauncher install from the first click (and Enter) to the done screen,
#     where "Закрыть" ends the program with status 0.
# Screenshots go to the screens folder. Exits 77 (skipped) when there are no X
# tools to run it with.
#   window_e2e.sh BUILD_DIR [SCREENS_DIR]
set -uo pipefail
build=$(cd "${1:?usage: window_e2e.sh BUILD_DIR [SCREENS_DIR]}" && pwd)
screens=${2:-$build/screens}
title="Брисвальдина — установка"

for bin in fake-site brisvaldine-installer-e2e x_delete_window; do
  [ -x "$build/$bin" ] || { echo "FAIL: $build/$bin is not built"; exit 1; }
done
source "$(dirname "$0")/xvfb.sh"
on_virtual_display WINDOW_E2E_INNER xdotool xwininfo xprop import convert -- "$0" "$@"

mkdir -p "$screens"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/brisvaldine-window-e2e.XXXXXX")
site=""
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$site" ] && kill "$site" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$run/data/brisvaldine-installer/install.log" ] && sed 's/^/  log: /' "$run/data/brisvaldine-installer/install.log"
  exit 1
}

"$build/fake-site" "$tmp/site" >"$tmp/site.url" 2>"$tmp/site.err" &
site=$!
for _ in $(seq 100); do
  [ -s "$tmp/site.url" ] && break
  kill -0 "$site" 2>/dev/null || break
  sleep 0.1
done
[ -s "$tmp/site.url" ] || { cat "$tmp/site.err"; echo "FAIL: fake-site did not start"; exit 1; }
manifest=$(head -n1 "$tmp/site.url")

dead=http://127.0.0.1:9
runs=0
# Starts the installer in a fresh home whose game folder has TLauncher's mark
# and whose PATH has a java too old to use; sets run, pid and wid.
start() {
  run=$tmp/$1
  mkdir -p "$run/mc" "$run/home" "$run/data" "$run/bin" "$run/tmp"
  echo '{}' >"$run/mc/TlauncherProfiles.json"
  printf '#!/bin/sh\necho '\''openjdk version "17.0.15" 2025-04-15'\'' >&2\n' >"$run/bin/java"
  chmod +x "$run/bin/java"
  # A dead proxy for every host but the loopback one: a slip can't go out.
  env -u JAVA_HOME -u BRISVALDINE_OFFLINE -u BRISVALDINE_BROWSER \
    http_proxy=$dead https_proxy=$dead HTTP_PROXY=$dead HTTPS_PROXY=$dead ALL_PROXY=$dead \
    no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost \
    HOME="$run/home" XDG_DATA_HOME="$run/data" TMPDIR="$run/tmp" PATH="$run/bin:/usr/bin:/bin" \
    BRISVALDINE_MC_DIR="$run/mc" BRISVALDINE_UPDATE_URL="$manifest" BRISVALDINE_E2E_SITE="${manifest%/pack/pack.json}" \
    "$build/brisvaldine-installer-e2e" >"$run/out" 2>&1 &
  pid=$!
  # Polled: a search that meets a window as it goes away (the web view makes
  # short-lived ones) fails with an X error, and --sync would end there.
  wid=""
  for _ in $(seq 150); do
    wid=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1)
    [ -n "$wid" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  [ -n "$wid" ] || { cat "$run/out"; fail "no window titled \"$title\""; }
  # The fake site's manifest is in force (fetched before the window opens), so
  # the run fetches its mods, not the built-in manifest's from the internet.
  runs=$((runs + 1))
  [ "$(grep -c 'GET /pack/pack.json 200' "$tmp/site.err")" -ge "$runs" ] ||
    { cat "$tmp/site.err"; fail "the program did not load the fake site's manifest"; }
  # Window-relative origin for clicks and screenshots.
  local info
  info=$(xwininfo -id "$wid")
  x=$(echo "$info" | awk '/Absolute upper-left X:/ {print $4}')
  y=$(echo "$info" | awk '/Absolute upper-left Y:/ {print $4}')
  width=$(echo "$info" | awk '/^ *Width:/ {print $2}')
  height=$(echo "$info" | awk '/^ *Height:/ {print $2}')
}

shoot() { import -window root -crop "760x560+${x}+${y}" +repage "$screens/$1.png" 2>/dev/null; }

# Waits until the page is drawn and shows the choice (the enabled green
# "Установить" at the bottom right of the main area).
green_at() { # x y in the window: is the pixel the primary button's green?
  local rgb
  rgb=$(convert "$screens/.probe.png" -format "%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] %[fx:int(255*p{$1,$2}.b)]" info: 2>/dev/null)
  set -- $rgb
  [ "${2:-0}" -gt 150 ] && [ "${1:-255}" -lt 150 ] && [ "${3:-255}" -lt 110 ]
}
wait_choose() {
  for _ in $(seq 150); do
    shoot .probe
    for gy in $(seq 330 4 470); do green_at 690 "$gy" && return 0; done
    sleep 0.2
  done
  fail "the page's choice screen did not appear"
}

# Waits for the program to end; its status must be 0.
ended() {
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "$1: the program is still running"
  wait "$pid"
  local rc=$?
  pid=""
  [ "$rc" = 0 ] || fail "$1: the program ended with status $rc"
}

# 1. The window itself; closed during a run.
start close
echo "window $wid at $x,$y, ${width}x${height}"
[ "$width" = 760 ] && [ "$height" = 560 ] || fail "window is ${width}x${height}, not 760x560"
hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
echo "$hints" | grep -q "minimum size: 760 by 560" || fail "no minimum size of 760 by 560: $hints"
echo "$hints" | grep -q "maximum size: 760 by 560" || fail "no maximum size of 760 by 560: $hints"
wait_choose
sleep 0.5
shoot window-choose && echo "screenshot: $screens/window-choose.png"
xdotool mousemove "$((x + 558))" "$((y + 290))" click 1
xdotool key Return
sleep 1
shoot window-run && echo "screenshot: $screens/window-run.png"
"$build/x_delete_window" "$wid"
ended "closing the window"
echo "ok: closing the window ends the program with status 0"

# 2. From the first click to the done screen, then "Закрыть".
start install
wait_choose
xdotool mousemove "$((x + 558))" "$((y + 290))" click 1
xdotool key Return
log=$run/data/brisvaldine-installer/install.log
# The tracker's closing line, time stamp and "Готово" alone: the last step's
# own line ("== Лаунчер: Готово") must not count.
finished() { grep -qxE '[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Готово' "$log" 2>/dev/null; }
for _ in $(seq 1200); do
  finished && break
  grep -q 'ОШИБКА' "$log" 2>/dev/null && { sleep 1; shoot window-error; fail "the install failed"; }
  kill -0 "$pid" 2>/dev/null || fail "the program ended during the install"
  sleep 0.1
done
finished || fail "the install did not finish within 2 minutes"
# The page sees "done" at its next poll; the done screen then fades in. Look
# until the green "Открыть лаунчер" stands in the same rows twice running.
# "Закрыть" sits left of it.
done_rows() {
  shoot .probe
  local first="" end=""
  for gy in $(seq 300 2 520); do green_at 440 "$gy" && { first=${first:-$gy}; end=$gy; }; done
  echo "$first $end"
}
seen=" "
for _ in $(seq 50); do
  now=$(done_rows)
  [ "$now" != " " ] && [ "$now" = "$seen" ] && break
  seen=$now
  sleep 0.2
done
[ "$now" != " " ] && [ "$now" = "$seen" ] || fail "no \"Открыть лаунчер\" on the done screen"
read -r row last <<<"$now"
cp "$screens/.probe.png" "$screens/window-done.png" && echo "screenshot: $screens/window-done.png"
xdotool mousemove "$((x + 265))" "$((y + (row + last) / 2))" click 1
ended "\"Закрыть\""
rm -f "$screens/.probe.png"
echo "ok: the install reached the done screen and \"Закрыть\" ended the program with status 0"
echo "PASS"
