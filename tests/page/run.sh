#!/bin/sh
# Runs one page test file under node's test runner. Without the browser
# tooling (node, playwright-core in tests/page, Debian's chromium) it says
# what is missing and exits 77, which ctest reports as skipped.
#   run.sh NODE FILE
node=${1:?usage: run.sh NODE FILE}
file=${2:?usage: run.sh NODE FILE}
here=$(cd "$(dirname "$0")" && pwd)
skip() {
  echo "SKIP: $1 (scripts/deps.sh installs it)"
  exit 77
}
command -v "$node" >/dev/null 2>&1 || skip "node is not installed"
[ -d "$here/node_modules/playwright-core" ] || skip "playwright-core is not installed in tests/page"
[ -x /usr/bin/chromium ] || skip "/usr/bin/chromium is not installed"
exec "$node" --test "$file"
