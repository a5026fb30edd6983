#!/usr/bin/env bash
# Kills the installer (SIGKILL) just before one write, rename or unlink of a
# whole install, one run per point, then runs it again; every kill must have
# happened, no file of the game may be torn, lost or unparseable after it,
# and the rerun must complete with the files a clean run leaves.
#
#   scripts/killpoints/killpoints.sh [BUILD]     (KILLPOINTS_MAX points per scenario, default 20;
#                                      KILLPOINTS_JOBS points at a time, default 2)
#
# Two scenarios: a first install into an empty game directory (TLauncher
# mode, the Java runtime and NeoForge fetched), and an update over a complete
# install (official mode, one mod changed, one dropped, one added). The points
# come from two traced runs (points.py), each aimed with
# "strace -P" at one file: "rename:1:PATH" kills the first thread to rename
# PATH, "write:7:PATH" the first to make its 7th write to PATH. A third of
# them cut a file in the middle of its writes, the rest are renames and
# unlinks.
set -euo pipefail
. "$(dirname "$0")/../lib/site.sh"
own_namespaces -n "$0" "$@"
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
MAX=${KILLPOINTS_MAX:-20}
JOBS=${KILLPOINTS_JOBS:-2}
BIN=$PWD/$BUILD/brisvaldine-installer-e2e
SYSCALLS=$(python3 scripts/lib/faults.py syscalls),execve

command -v strace >/dev/null || { echo "killpoints: strace is not installed" >&2; exit 1; }
[ -x "$BIN" ] || { echo "killpoints: build $BIN first" >&2; exit 1; }

work=$(mktemp -d /tmp/killpoints.XXXXXX)
trap 'stop_site; rm -rf "$work"' EXIT

# The fake site's files are written by fake-site on a port it picks, then
# served from that port by the scripts' fake site, without fake-site's demo
# latency.
start_site "$work/layout.log" "$BUILD/fake-site" "$work/site" 0
stop_site
PORT=$(echo "$SITE_URL" | sed -n 's#^http://127.0.0.1:\([0-9]*\)/.*#\1#p')
start_site "$work/site.log" python3 scripts/lib/fakesite.py serve "$work/site" "$PORT"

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

# One point: kill, check what the kill left, rerun, check the rerun. The
# report goes to a file of its own: the first line is "ok" or "failed".
run_point() {  # NAME MODE TEMPLATE INDEX POINT
  local name=$1 mode=$2 template=$3 i=$4 point=$5
  local ref="$work/$name-ref" state="$work/$name-point-$i" report="$work/$name-report-$i"
  local sc=${point%%:*} rest=${point#*:} target=() status=0 problems="" kill
  local n=${rest%%:*}
  [ "$rest" = "$n" ] || target=("$state/${rest#*:}")
  rm -rf "$state"; cp -a "$template" "$state"
  mapfile -t kill < <(python3 scripts/lib/faults.py kill "$sc" "$n" "$state.trace" "${target[@]}")
  run_installer "$state" "$mode" "${kill[@]}" 2>/dev/null || status=$?
  # 137: the installer died of the kill; a child it ran (NeoForge's
  # installer) may have been the one killed instead, and the run went on.
  if [ "$status" -ne 137 ] && ! grep -q 'killed by SIGKILL' "$state.trace"; then
    problems+="  $point: the kill did not happen (status $status)"$'\n'
  fi
  if ! out=$(python3 scripts/killpoints/check.py kill "$template" "$state" "$ref"); then
    problems+="  $point: after the kill:"$'\n'"$out"$'\n'
  fi
  if ! run_installer "$state" "$mode"; then
    problems+="  $point: the rerun failed: $(tail -n 1 "$state.out")"$'\n'
  elif ! out=$(python3 scripts/killpoints/check.py rerun "$ref" "$state"); then
    problems+="  $point: the rerun left other files than a clean run:"$'\n'"$out"$'\n'
  fi
  if [ -z "$problems" ]; then
    echo ok >"$report"
    rm -rf "$state" "$state.trace" "$state.out"
  else
    printf 'failed\n%s' "$problems" >"$report"
  fi
}

scenario() {  # NAME MODE TEMPLATE
  local name=$1 mode=$2 template=$3
  local ref="$work/$name-ref"
  rm -rf "$ref"; cp -a "$template" "$ref"
  run_installer "$ref" "$mode" || { echo "killpoints: the $name reference run failed"; cat "$ref.out"; exit 1; }

  # Two traced runs in one folder (paths in the traces are the same) give
  # the syscalls of each thread and the files written.
  local counted="$work/$name-count" k
  for k in 1 2; do
    rm -rf "$counted"; cp -a "$template" "$counted"
    run_installer "$counted" "$mode" strace -f -qq -y -o "$work/$name.trace$k" -e trace="$SYSCALLS" ||
      { echo "killpoints: the $name counting run failed"; exit 1; }
  done
  mapfile -t points < <(python3 scripts/killpoints/points.py "$MAX" "$counted" "$work/$name.trace1" "$work/$name.trace2")
  echo "== $name ($mode): ${#points[@]} kill points"
  local i running=()
  for i in "${!points[@]}"; do
    if [ "${#running[@]}" -ge "$JOBS" ]; then
      wait "${running[0]}" || true
      running=("${running[@]:1}")
    fi
    run_point "$name" "$mode" "$template" "$i" "${points[$i]}" &
    running+=($!)
  done
  for i in "${running[@]}"; do wait "$i" || true; done
  for i in "${!points[@]}"; do
    total=$((total + 1))
    if [ "$(head -n 1 "$work/$name-report-$i")" = ok ]; then
      recovered=$((recovered + 1))
    else
      tail -n +2 "$work/$name-report-$i"
    fi
  done
}

total=0
recovered=0
# First install: an empty game directory that TLauncher has used.
first="$work/first"
mkdir -p "$first/mc/versions" "$first/tmp" "$first/home"
scenario first tlauncher "$first"

# Update: a complete official install of 1.0.2, then the site moves to 1.0.3.
update="$work/update"
mkdir -p "$update/mc" "$update/tmp" "$update/home"
printf '{"profiles":{"mine":{"name":"Мой"}},"settings":{},"version":3}' >"$update/mc/launcher_profiles.json"
run_installer "$update" official || { echo "killpoints: the base install failed"; cat "$update.out"; exit 1; }
python3 scripts/lib/fakesite.py update "$work/site"
scenario update official "$update"

echo "$recovered of $total kill points recovered"
[ "$recovered" -eq "$total" ]
