#!/usr/bin/env bash
# make macos-app: builds "Брисвальдина.app" on a Mac and makes it run on a
# Mac without Homebrew.
#
#   scripts/macos/bundle-macos.sh [BUILD]      (default build-macos)
#
# The program links Homebrew's libraries (curl, OpenSSL, libarchive, fmt and
# what they link in turn). A player's Mac has none of them, so each one is
# copied into the app's Contents/Frameworks and every reference to it, in the
# program and in the copied libraries, is rewritten to point there
# (install_name_tool). Copying is preferred to static linking: Homebrew ships
# no static fmt, and curl's own dependencies (nghttp2, brotli, zstd, libssh2,
# ...) would have to be listed by hand for a static link, while here they are
# found by following otool -L. The window's webview library is linked in
# statically (fetched by CMake, see cmake/macos.cmake). The rewritten files
# are signed again (ad hoc), and the run ends with the check that nothing
# refers to anything outside the app but /usr/lib and /System.
#
# Bash 3.2 (the one macOS has) is enough. scripts/macos/bundle-macos-test.sh runs
# it on Linux against stand-ins of the macOS tools.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build-macos}

fail() { echo "bundle-macos: $*" >&2; exit 1; }
[ "$(uname -s)" = Darwin ] || fail "runs on macOS only (otool, install_name_tool, codesign)"
command -v brew >/dev/null || fail "building needs Homebrew (https://brew.sh); the finished app does not"

# The build's own packages.
formulas="cmake ninja pkg-config python3 curl openssl@3 libarchive fmt nlohmann-json cpp-httplib"
missing=""
for f in $formulas; do
  brew list --versions "$f" >/dev/null 2>&1 || missing="$missing $f"
done
if [ -n "$missing" ]; then
  echo "bundle-macos: brew install$missing"
  # shellcheck disable=SC2086
  brew install $missing
fi
brew_prefix=$(brew --prefix)

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
app=""
for a in "$BUILD"/*.app; do app=$a; done
[ -n "$app" ] && [ -f "$app/Contents/Info.plist" ] || fail "CMake made no app bundle in $BUILD"
# The program's name: the string after CFBundleExecutable in our Info.plist.
name=$(sed -n '/<key>CFBundleExecutable<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;}' "$app/Contents/Info.plist")
[ -n "$name" ] || fail "no CFBundleExecutable in $app/Contents/Info.plist"
exe=$app/Contents/MacOS/$name
fw=$app/Contents/Frameworks
# The program is linked afresh and the libraries copied afresh on every run,
# so that no earlier rewrite is mistaken for a finished one.
rm -f "$exe"
rm -rf "$fw"
cmake --build "$BUILD" --target brisvaldine-app
[ -x "$exe" ] || fail "no program at $exe"
mkdir -p "$fw"

inside() { echo "@executable_path/../Frameworks/${1##*/}"; }
# Every library a Mach-O file refers to, its own name (a library's id) left out.
deps_of() {
  local self
  self=$(otool -D "$1" | tail -n +2)
  otool -L "$1" | tail -n +2 | awk '{print $1}' | while read -r dep; do
    [ "$dep" = "$self" ] || echo "$dep"
  done
}
# Where a library that a file refers to is on this Mac.
resolve() {
  local dep=$1 base=${1##*/} dir
  case "$dep" in
    /*) [ -f "$dep" ] && { echo "$dep"; return 0; } ;;
    @rpath/* | @loader_path/* | @executable_path/*)
      for dir in "$brew_prefix/lib" "$brew_prefix"/opt/*/lib; do
        [ -f "$dir/$base" ] && { echo "$dir/$base"; return 0; }
      done
      ;;
  esac
  return 1
}
system_lib() {
  case "$1" in /usr/lib/* | /System/*) return 0 ;; esac
  return 1
}

# Breadth first from the program through every library copied in.
todo=("$exe")
i=0
while [ $i -lt ${#todo[@]} ]; do
  file=${todo[$i]}
  i=$((i + 1))
  for dep in $(deps_of "$file"); do
    system_lib "$dep" && continue
    case "$dep" in @executable_path/../Frameworks/*) continue ;; esac
    base=${dep##*/}
    if [ ! -f "$fw/$base" ]; then
      src=$(resolve "$dep") || fail "${file##*/} needs $dep, which is not on this Mac"
      cp "$src" "$fw/$base"
      chmod u+w "$fw/$base"
      install_name_tool -id "$(inside "$base")" "$fw/$base"
      todo+=("$fw/$base")
      echo "bundle-macos: $base (from $src)"
    fi
    install_name_tool -change "$dep" "$(inside "$base")" "$file"
  done
  # Search paths into the build machine's folders go too.
  for rpath in $(otool -l "$file" | awk '/cmd LC_RPATH/ {getline; getline; print $2}'); do
    case "$rpath" in @executable_path/* | @loader_path/*) ;; *) install_name_tool -delete_rpath "$rpath" "$file" ;; esac
  done
done

# Homebrew builds its libraries for the macOS it runs on, so the copies may
# need a newer macOS than the program alone: the Info.plist's minimum becomes
# the highest that any file in the app asks for.
plist=$app/Contents/Info.plist
minos_of() {
  otool -l "$1" | awk '/cmd LC_BUILD_VERSION/ {b = 1} b && $1 == "minos" {print $2; exit}
                       /cmd LC_VERSION_MIN_MACOSX/ {v = 1} v && $1 == "version" {print $2; exit}'
}
stated=$(sed -n '/<key>LSMinimumSystemVersion<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;}' "$plist")
needed=$stated
for f in "$exe" "$fw"/*.dylib; do
  [ -e "$f" ] || continue
  v=$(minos_of "$f")
  [ -n "$v" ] && needed=$(printf '%s\n%s\n' "$needed" "$v" | sort -t. -k1,1n -k2,2n -k3,3n | tail -n1)
done
if [ "$needed" != "$stated" ]; then
  echo "bundle-macos: the libraries need macOS $needed; the app now says so (it said $stated)"
  sed "/<key>LSMinimumSystemVersion<\/key>/{n;s/<string>.*<\/string>/<string>$needed<\/string>/;}" "$plist" > "$plist.tmp"
  mv "$plist.tmp" "$plist"
fi

# install_name_tool has broken the signatures; sign again, ad hoc (Apple
# silicon runs nothing unsigned).
for lib in "$fw"/*.dylib; do
  [ -e "$lib" ] && codesign --force --sign - "$lib"
done
codesign --force --sign - "$app"

# The check: everything the app refers to is inside it or the system's.
bad=0
for f in "$exe" "$fw"/*.dylib; do
  [ -e "$f" ] || continue
  for dep in $(deps_of "$f"); do
    if system_lib "$dep"; then continue; fi
    case "$dep" in
      @executable_path/../Frameworks/*)
        [ -f "$fw/${dep##*/}" ] || { echo "bundle-macos: ${f##*/}: $dep is not in the app" >&2; bad=1; } ;;
      *) echo "bundle-macos: ${f##*/} refers to $dep, outside the app and the system" >&2; bad=1 ;;
    esac
  done
done
[ $bad -eq 0 ] || fail "the app would not run on a Mac without Homebrew"
codesign --verify --deep --strict "$app" || fail "the app's signature does not verify"
echo "bundle-macos: $app: $(ls "$fw" | wc -l | tr -d ' ') libraries inside, macOS $needed or later; otool -L finds nothing outside the app, /usr/lib and /System"
