#!/usr/bin/env bash
# Runs scripts/macos/bundle-macos.sh on Linux against stand-ins of the macOS tools,
# to check its own logic: which libraries it follows and copies, how it
# rewrites the references, and that its final check fails on a library it
# cannot find. Only the tools are stand-ins; the script is the real one.
#
# A stand-in Mach-O file is a text file of lines "id NAME", "dep NAME" and
# "rpath PATH"; otool and install_name_tool below read and edit those lines.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
tmp=$(mktemp -d /tmp/bundle-macos-test.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
bin=$tmp/bin brew=$tmp/brew
mkdir -p "$bin"

tool() { printf '#!/usr/bin/env bash\nset -eu\n%s\n' "$2" > "$bin/$1"; chmod +x "$bin/$1"; }
tool uname 'echo Darwin'
tool brew 'case "$1" in --prefix) echo "'"$brew"'" ;; list) exit 0 ;; *) exit 1 ;; esac'
tool codesign 'exit 0'
tool otool '
opt=$1 f=$2
echo "$f:"
case "$opt" in
  -D) sed -n "s/^id //p" "$f" ;;
  -L) { sed -n "s/^id //p" "$f"; sed -n "s/^dep //p" "$f"; } | sed "s/\$/ (compatibility version 1.0.0, current version 1.0.0)/; s/^/\t/" ;;
  -l) sed -n "s/^minos //p" "$f" | while read -r v; do
        printf "Load command 8\n      cmd LC_BUILD_VERSION\n  cmdsize 32\n platform 1\n    minos %s\n      sdk 14.2\n" "$v"
      done
      sed -n "s/^rpath //p" "$f" | while read -r p; do
        printf "Load command 9\n          cmd LC_RPATH\n      cmdsize 32\n         path %s (offset 12)\n" "$p"
      done ;;
esac'
tool install_name_tool '
case "$1" in
  -id) sed -i "s|^id .*|id $2|" "$3" ;;
  -change) sed -i "s|^dep $2\$|dep $3|" "$4" ;;
  -delete_rpath) grep -qx "rpath $2" "$3" || { echo "no LC_RPATH $2" >&2; exit 1; }
                 sed -i "\\|^rpath $2\$|d" "$3" ;;
esac'
# CMake: configuring makes the bundle with its Info.plist, building makes the
# program, whose references come from $PROGRAM_DEPS.
tool cmake '
if [ "$1" = -S ]; then
  app="$4/Брисвальдина.app"
  mkdir -p "$app/Contents/MacOS"
  sed "s/@BUNDLE_EXECUTABLE@/Брисвальдина/; s/@CMAKE_OSX_DEPLOYMENT_TARGET@/10.15/" \
    "'"$repo"'/cmake/Info.plist.in" > "$app/Contents/Info.plist"
else
  printf "%s\n" "$PROGRAM_DEPS" > "$2/Брисвальдина.app/Contents/MacOS/Брисвальдина"
  chmod +x "$2/Брисвальдина.app/Contents/MacOS/Брисвальдина"
fi'

# Homebrew's libraries: curl (keg-only) links OpenSSL and nghttp2; libssl
# links libcrypto through its Cellar path; fmt is found through @rpath.
lib() { mkdir -p "$(dirname "$1")"; { echo "id $1"; shift; printf 'dep %s\n' "$@"; } > "$1"; }
cellar=$brew/Cellar/openssl@3/3.4.0/lib
lib "$brew/opt/curl/lib/libcurl.4.dylib" /usr/lib/libz.1.dylib \
  "$brew/opt/openssl@3/lib/libssl.3.dylib" "$brew/opt/libnghttp2/lib/libnghttp2.14.dylib" \
  /usr/lib/libSystem.B.dylib
lib "$brew/opt/openssl@3/lib/libssl.3.dylib" "$cellar/libcrypto.3.dylib" /usr/lib/libSystem.B.dylib
lib "$cellar/libcrypto.3.dylib" /usr/lib/libSystem.B.dylib
lib "$brew/opt/libnghttp2/lib/libnghttp2.14.dylib" /usr/lib/libSystem.B.dylib
lib "$brew/lib/libfmt.11.dylib" /usr/lib/libc++.1.dylib
sed -i 's|^id .*|id @rpath/libfmt.11.dylib|' "$brew/lib/libfmt.11.dylib"
# Bottles built on the Mac they were poured on: OpenSSL's asks for macOS 13.
echo "minos 13.0" >> "$cellar/libcrypto.3.dylib"
echo "minos 12.6" >> "$brew/lib/libfmt.11.dylib"

fail() { echo "bundle-macos-test: $*" >&2; exit 1; }
export PATH="$bin:$PATH"

# A program that links curl, fmt (through @rpath) and the system.
export PROGRAM_DEPS="dep $brew/opt/curl/lib/libcurl.4.dylib
dep @rpath/libfmt.11.dylib
dep /usr/lib/libc++.1.dylib
dep /System/Library/Frameworks/WebKit.framework/Versions/A/WebKit
rpath $brew/lib"
out=$tmp/build
bash scripts/macos/bundle-macos.sh "$out" > "$tmp/log" 2>&1 || { cat "$tmp/log" >&2; fail "the bundle was refused"; }
app=$out/Брисвальдина.app
fw=$app/Contents/Frameworks
got=$(cd "$fw" && ls | sort | tr '\n' ' ')
want="libcrypto.3.dylib libcurl.4.dylib libfmt.11.dylib libnghttp2.14.dylib libssl.3.dylib "
[ "$got" = "$want" ] || fail "copied: $got; expected: $want"
inside=@executable_path/../Frameworks
exe_deps=$(sed -n 's/^dep //p' "$app/Contents/MacOS/Брисвальдина" | tr '\n' ' ')
[ "$exe_deps" = "$inside/libcurl.4.dylib $inside/libfmt.11.dylib /usr/lib/libc++.1.dylib /System/Library/Frameworks/WebKit.framework/Versions/A/WebKit " ] ||
  fail "the program refers to: $exe_deps"
grep -q '^rpath' "$app/Contents/MacOS/Брисвальдина" && fail "the build machine's search path stayed"
for f in "$fw"/*.dylib; do
  grep -qx "id $inside/${f##*/}" "$f" || fail "${f##*/} keeps its old name: $(head -n1 "$f")"
  grep '^dep ' "$f" | grep -v -e "^dep $inside/" -e '^dep /usr/lib/' && fail "${f##*/} refers outside"
done
grep -qx "dep $inside/libcrypto.3.dylib" "$fw/libssl.3.dylib" || fail "libssl still finds libcrypto in the Cellar"
minimum=$(sed -n '/<key>LSMinimumSystemVersion<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;}' "$app/Contents/Info.plist")
[ "$minimum" = 13.0 ] || fail "the app claims macOS $minimum, its libcrypto needs 13.0"
echo "bundle-macos-test: 5 libraries followed and copied, every reference inside the app, minimum macOS raised to the libraries' 13.0"

# A library that is nowhere on the Mac stops the bundle.
export PROGRAM_DEPS="dep $brew/opt/curl/lib/libcurl.4.dylib
dep /opt/elsewhere/lib/libgone.1.dylib"
if bash scripts/macos/bundle-macos.sh "$tmp/build2" > "$tmp/log2" 2>&1; then
  fail "a missing library was not noticed"
fi
grep -q "needs /opt/elsewhere/lib/libgone.1.dylib, which is not on this Mac" "$tmp/log2" ||
  { cat "$tmp/log2" >&2; fail "the missing library's message is not there"; }
echo "bundle-macos-test: a library missing from the Mac is refused"
