#!/usr/bin/env bash
# The chaos soak (scripts/soak.py) in a network and mount namespace of its
# own when it may make them: only the loopback interface is there, and the
# small file systems it mounts for full disks go away with it.
#
#   scripts/soak.sh [--build DIR] [--runs N] [--seed S] [--seeds A,B,...] [--jobs J]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v strace >/dev/null || { echo "soak: strace is not installed" >&2; exit 1; }
if [ -z "${SOAK_NS:-}" ] && unshare -n -m true 2>/dev/null; then
  exec unshare -n -m env SOAK_NS=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
exec python3 scripts/soak.py "$@"
