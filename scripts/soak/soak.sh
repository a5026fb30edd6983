#!/usr/bin/env bash
# The chaos soak (soak.py) in a network and mount namespace of its own when
# it may make them: only the loopback interface is there, and the small file
# systems it mounts for full disks go away with it.
#
#   scripts/soak/soak.sh [--build DIR] [--runs N] [--seed S] [--seeds A,B,...] [--jobs J]
#                        [--self-test] [--harms A,B,...] [--keep]
set -euo pipefail
. "$(dirname "$0")/../lib/site.sh"
own_namespaces "-n -m" "$0" "$@"
cd "$(dirname "$0")/../.."
command -v strace >/dev/null || { echo "soak: strace is not installed" >&2; exit 1; }
exec python3 scripts/soak/soak.py "$@"
