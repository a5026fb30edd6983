#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages, and the
# page tests' npm packages. Idempotent: does nothing when all is in place.
# --windows: also the Windows cross toolchain and wine, and then the static
# mingw builds of curl, libarchive and cpp-httplib (scripts/windows/windows-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

windows=0
[ "${1:-}" = "--windows" ] && windows=1

packages=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev libarchive-dev libssl-dev libfmt-dev
  libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  chromium xvfb xdotool x11-utils xauth imagemagick
  python3 zip unzip openssl curl
  strace nginx hyperfine iproute2
  dpkg-dev desktop-file-utils
  clang libclang-rt-14-dev clang-format-14 ccache
)
if [ $windows = 1 ]; then
  # The mingw-w64 compiler with std::thread, zlib for it, wine to run the
  # tests, the googletest sources to build for Windows, and what fetching
  # and checking Debian's source packages takes; NSIS for the player's setup.
  packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine googletest
             dpkg-dev gpgv debian-archive-keyring nsis)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from elsewhere than Debian (with npm built in); only ask
# Debian for it when the commands are missing.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi

# Page tests: playwright-core drives Debian's chromium (no browser download).
if [ -f tests/page/package.json ] && [ ! -d tests/page/node_modules/playwright-core ]; then
  (cd tests/page && npm ci --no-audit --no-fund)
fi

if [ $windows = 1 ]; then
  ./scripts/windows/windows-deps.sh
fi
