#!/usr/bin/env bash
# Runs window_smoke on a virtual X display and checks the window: its title,
# 760 × 560 content centred on the screen, a size the window manager may not
# change (minimum = maximum in its size hints), a page actually drawn, and that
# it ends with status 0 both when closed from another thread and when closed
# the way a window manager's close button does. A screenshot goes to the given
# folder. Exits 77 (skipped) when there are no X tools to run it with.
#   window_smoke.sh path/to/window_smoke [screens folder]
set -uo pipefail
bin=$1
screens=${2:-build/screens}
title="Брисвальдина — установка"

source "$(dirname "$0")/xvfb.sh"
on_virtual_display WINDOW_SMOKE_INNER xdotool xwininfo xprop -- "$0" "$@"

mkdir -p "$screens"
fail() { echo "FAIL: $*"; kill "$pid" 2>/dev/null; exit 1; }

# The real page, served by the page tests' stub of the control server when
# node is here; else a still page in the installer's colours.
url='data:text/html;charset=utf-8,<body style="margin:0;background:%2317130f;color:%23f3ead9;font:28px sans-serif">Брисвальдина</body>'
server=""
root=$(cd "$(dirname "$0")/.." && pwd)
if command -v node >/dev/null; then
  node "$root/tests/page/serve.mjs" >"$screens/.serve-url" &
  server=$!
  for _ in $(seq 50); do [ -s "$screens/.serve-url" ] && break; sleep 0.1; done
  [ -s "$screens/.serve-url" ] && url=$(head -n1 "$screens/.serve-url")
fi
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -f "$screens/.serve-url"' EXIT
echo "page: $url"
# The closer's 15 s leave room for a slow start on a machine busy with other
# tests; the checks below take a few seconds.
"$bin" "$url" 15000 &
pid=$!

wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^${title}\$" | head -n1)
[ -n "$wid" ] || fail "no window titled \"$title\""
sleep 1

info=$(xwininfo -id "$wid")
echo "$info" | grep -E 'Absolute|Width|Height|Map State'
width=$(echo "$info" | awk '/^ *Width:/ {print $2}')
height=$(echo "$info" | awk '/^ *Height:/ {print $2}')
x=$(echo "$info" | awk '/Absolute upper-left X:/ {print $4}')
y=$(echo "$info" | awk '/Absolute upper-left Y:/ {print $4}')
[ "$width" = 760 ] && [ "$height" = 560 ] || fail "window is ${width}x${height}, not 760x560"
# Centred on the 1280 × 800 screen, give or take a pixel.
[ $((x - 260)) -ge -1 ] && [ $((x - 260)) -le 1 ] && [ $((y - 120)) -ge -1 ] && [ $((y - 120)) -le 1 ] ||
  fail "window at ${x},${y}, not centred at 260,120"

hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
echo "$hints"
echo "$hints" | grep -q "minimum size: 760 by 560" || fail "no minimum size of 760 by 560"
echo "$hints" | grep -q "maximum size: 760 by 560" || fail "no maximum size of 760 by 560"

# A web view that failed to draw leaves one flat colour; a busy machine may
# take a few seconds to draw the page.
colours=0
for _ in $(seq 20); do
  import -window root -crop "760x560+${x}+${y}" +repage "$screens/window.png" 2>/dev/null
  colours=$(convert "$screens/window.png" -format %k info: 2>/dev/null || echo 0)
  [ "$colours" -gt 20 ] && break
  sleep 0.5
done
echo "screenshot: $screens/window.png"
echo "colours in the window: $colours"
[ "$colours" -gt 20 ] || fail "the window shows no page (only $colours colours)"

wait "$pid"
rc=$?
[ "$rc" = 0 ] || fail "window_smoke ended with status $rc"
# Closing the window ends the loop at once, long before the 60 s closer.
"$bin" "$url" 60000 &
pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^${title}\$" | head -n1)
[ -n "$wid" ] || fail "no second window"
closer="$(dirname "$bin")/x_delete_window"
[ -x "$closer" ] || fail "no $closer"
"$closer" "$wid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the closed window did not end the loop"
wait "$pid"
rc=$?
[ "$rc" = 0 ] || fail "window_smoke ended with status $rc after the window was closed"
echo "PASS"
