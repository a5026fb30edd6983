#!/usr/bin/env bash
# Kills the installer (SIGKILL) just before one write, rename or unlink of a
# whole install, one run per point, then runs it again; every rerun must
# complete, and no file of the game may ever be torn or unparseable.
#
#   scripts/killpoints.sh [BUILD]     (KILLPOINTS_MAX points per scenario, default 20)
#
# Two scenarios: a first install into an empty game directory (TLauncher
# mode, the Java runtime and NeoForge fetched), and an update over a complete
# install (official mode, one mod changed, one dropped, one added). The points
# are (syscall, n): strace counts each syscall per thread, so "write:17" kills
# the first thread (the installer's or a child's) to reach its 17th write.
# When a scenario has more points than the cap, every rename and unlink is
# kept and the writes are sampled at an even stride.
set -euo pipefail
cd "$(dirname "$0")/.."
# In a network namespace of its own (when we may make one) the site's port is
# ours alone and nothing can reach past the loopback interface.
if [ -z "${KILLPOINTS_NETNS:-}" ] && unshare -n true 2>/dev/null; then
  exec unshare -n env KILLPOINTS_NETNS=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
BUILD=${1:-build}
MAX=${KILLPOINTS_MAX:-20}
BIN=$PWD/$BUILD/brisvaldine-installer-e2e
SYSCALLS=write,pwrite64,rename,renameat,renameat2,unlink,unlinkat

command -v strace >/dev/null || { echo "killpoints: strace is not installed" >&2; exit 1; }
[ -x "$BIN" ] || { echo "killpoints: build $BIN first" >&2; exit 1; }

work=$(mktemp -d /tmp/killpoints.XXXXXX)
server=""
# The site dies of our TERM: that status must not become the script's.
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The fake site's files are written by fake-site on a port it picks, then
# served from that port without its demo latency.
"$BUILD/fake-site" "$work/site" 0 >"$work/site.url" &
server=$!
for _ in $(seq 100); do [ -s "$work/site.url" ] && break; sleep 0.1; done
kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true
server=""
[ -s "$work/site.url" ] || { echo "killpoints: fake-site did not start" >&2; exit 1; }
PORT=$(sed -n '1s#^http://127.0.0.1:\([0-9]*\)/.*#\1#p' "$work/site.url")
python3 -m http.server "$PORT" --bind 127.0.0.1 --directory "$work/site" >/dev/null 2>&1 &
server=$!
for _ in $(seq 50); do
  python3 -c "import urllib.request;urllib.request.urlopen('http://127.0.0.1:$PORT/pack/pack.json')" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || { echo "killpoints: port $PORT was taken meanwhile" >&2; exit 1; }
  sleep 0.1
done



# One scenario's state: mc (game directory), data (installer folder), tmp.
run_installer() {  # STATE MODE [strace args...]
  local state=$1 mode=$2
  shift 2
  env -u JAVA_HOME -u BRISVALDINE_OFFLINE HOME="$state/home" XDG_DATA_HOME="$state/data" BRISVALDINE_MC_DIR="$state/mc" \
    BRISVALDINE_UPDATE_URL="http://127.0.0.1:$PORT/pack/pack.json" BRISVALDINE_E2E_SITE="http://127.0.0.1:$PORT" PATH="$work/bin:/usr/bin:/bin" \
    TMPDIR="$state/tmp" \
    "$@" "$BIN" --cli "$mode" >"$state.out" 2>&1
}

mkdir -p "$work/bin"
# A java on PATH too old to use, so the first install downloads its own.
printf '#!/bin/sh\necho '"'"'openjdk version "17.0.15"'"'"' >&2\n' >"$work/bin/java"
chmod +x "$work/bin/java"

total=0
recovered=0
scenario() {  # NAME MODE TEMPLATE
  local name=$1 mode=$2 template=$3
  local ref="$work/$name-ref"
  rm -rf "$ref"; cp -a "$template" "$ref"
  run_installer "$ref" "$mode" || { echo "killpoints: the $name reference run failed"; cat "$ref.out"; exit 1; }

  # Count each syscall per thread in one traced run.
  local counted="$work/$name-count"
  rm -rf "$counted"; cp -a "$template" "$counted"
  run_installer "$counted" "$mode" strace -f -qq -o "$work/$name.trace" -e trace="$SYSCALLS" ||
    { echo "killpoints: the $name counting run failed"; exit 1; }
  mapfile -t points < <(python3 scripts/killpoints_points.py "$work/$name.trace" "$MAX")
  echo "== $name ($mode): ${#points[@]} kill points"
  local point sc n state
  for point in "${points[@]}"; do
    sc=${point%%:*}; n=${point##*:}
    state="$work/$name-point"
    rm -rf "$state"; cp -a "$template" "$state"
    (run_installer "$state" "$mode" strace -f -qq -o /dev/null -e trace="$sc" \
      -e inject="$sc:signal=SIGKILL:when=$n") 2>/dev/null || true
    total=$((total + 1))
    local ok=1
    if ! python3 scripts/killpoints_check.py "$template/mc" "$state/mc" "$ref/mc"; then
      echo "  $point: torn file after the kill"; ok=0
    fi
    if ! run_installer "$state" "$mode"; then
      echo "  $point: the rerun failed: $(tail -n 1 "$state.out")"; ok=0
    elif ! python3 scripts/killpoints_check.py "$ref/mc" "$state/mc" "$ref/mc"; then
      echo "  $point: the rerun left files other than a clean run's"; ok=0
    fi
    if [ -n "$(find "$state/mc" -name '*.part')" ]; then
      echo "  $point: .part left after the rerun"; ok=0
    fi
    recovered=$((recovered + ok))
  done
}

# First install: an empty game directory that TLauncher has used.
first="$work/first"
mkdir -p "$first/mc/versions" "$first/tmp" "$first/home"
scenario first tlauncher "$first"

# Update: a complete official install of 1.0.2, then the site moves to 1.0.3.
update="$work/update"
mkdir -p "$update/mc" "$update/tmp" "$update/home"
printf '{"profiles":{"mine":{"name":"Мой"}},"settings":{},"version":3}' >"$update/mc/launcher_profiles.json"
run_installer "$update" official || { echo "killpoints: the base install failed"; cat "$update.out"; exit 1; }
python3 scripts/killpoints_update_site.py "$work/site"
scenario update official "$update"

echo "$recovered of $total kill points recovered"
[ "$recovered" -eq "$total" ]
