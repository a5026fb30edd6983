#!/usr/bin/env bash
# What a Windows player gets (make package-windows), in BUILD/package:
# Brisvaldine-VERSION-windows-x64.zip (the program alone) and
# Brisvaldine-Setup-VERSION.exe (NSIS: cmake/windows-setup.nsi).
#   scripts/windows/package-windows.sh [BUILD]   (BUILD: build-windows)
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/windows/winelib.sh
build="${1:-build-windows}"
./scripts/deps.sh --windows
windows_build "$build" package-windows
ls -l "$build"/package/
