#!/usr/bin/env bash
# Runs the whole installer offline against a local fake site with a small demo
# pack: the game folder, the installer folder and the site live in build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
demo=$PWD/build/demo
rm -rf "$demo"
mkdir -p "$demo/mc/versions" "$demo/home" "$demo/data"
# TLauncher's and the official launcher's marks, so both choices are offered.
echo '{}' > "$demo/mc/TlauncherProfiles.json"
echo '{"profiles":{},"settings":{},"version":3}' > "$demo/mc/launcher_profiles.json"

# The site answers on a port of its own, named in its first line of output,
# which the loopback build is given below. Its request log goes to
# site.log.
. scripts/lib/site.sh
trap stop_site EXIT
start_site "$demo/site.log" build/fake-site "$demo/site"

export HOME=$demo/home XDG_DATA_HOME=$demo/data BRISVALDINE_MC_DIR=$demo/mc
export BRISVALDINE_UPDATE_URL=$SITE_URL
export BRISVALDINE_E2E_SITE=${BRISVALDINE_UPDATE_URL%/pack/pack.json}
unset JAVA_HOME BRISVALDINE_OFFLINE
# With no display the program prints the page address instead of a window.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then export BRISVALDINE_BROWSER=1; fi
echo "Demo: the game folder is $demo/mc; the log is $demo/data/brisvaldine-installer/install.log"
# Not exec: the trap above stops the site when the installer ends.
build/brisvaldine-installer-e2e
