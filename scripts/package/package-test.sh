#!/usr/bin/env bash
# Builds the Linux package and checks it as a player's machine would get it:
# its control fields and files, the desktop entry (desktop-file-validate),
# then the program unpacked from it (dpkg -x) installs the pack from the
# local fake site to its "ГОТОВО:" line.
#
#   scripts/package/package-test.sh [BUILD]
#
# The unpacked program is the public build: it fetches the manifest, mods and
# settings archive from wherever the manifest says (BRISVALDINE_UPDATE_URL
# points it at the fake site), but NeoForge's Maven and Adoptium are built in.
# So the run is given what it would otherwise fetch from them: a Java 21
# (JAVA_HOME, the fake site's stand-in) and the NeoForge version that Java's
# stand-in installer leaves. In a network namespace of its own (when one can
# be made) nothing can reach past the loopback interface anyway.
set -euo pipefail
. "$(dirname "$0")/../lib/site.sh"
own_namespaces -n "$0" "$@"
cd "$(dirname "$0")/../.."
BUILD=${1:-build}

fail() { echo "package-test: $*" >&2; exit 1; }
for tool in dpkg-deb desktop-file-validate cpack; do
  command -v $tool >/dev/null || fail "$tool is not installed (scripts/deps.sh)"
done

cmake --build "$BUILD" --target brisvaldine-installer fake-site >/dev/null
rm -rf "$BUILD/package"
(cd "$BUILD" && cpack -G DEB) >"$BUILD/package-test.cpack.log" 2>&1 ||
  { cat "$BUILD/package-test.cpack.log" >&2; fail "cpack failed"; }
debs=("$BUILD"/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $BUILD/package"
deb=${debs[0]}
echo "package-test: $deb"

work=$(mktemp -d /tmp/package-test.XXXXXX)
trap 'stop_site; rm -rf "$work"' EXIT

# Control fields: name, the manifest's version, dependencies found by
# dpkg-shlibdeps (the libraries the program links, as Debian packages).
field() { dpkg-deb --field "$deb" "$1"; }
version=$(python3 scripts/lib/pack.py version)
[ "$(field Package)" = brisvaldine-installer ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), manifest: $version"
depends=$(field Depends)
for lib in libcurl4 libssl3 libarchive13 libc6; do
  [[ "$depends" == *"$lib "* ]] || fail "Depends lacks $lib: $depends"
done
dpkg-deb --info "$deb" >/dev/null

# Files: the program, the desktop entry and the icon, nothing else.
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
want=$(printf '%s\n' ./usr/bin/brisvaldine-installer \
  ./usr/share/applications/brisvaldine-installer.desktop \
  ./usr/share/icons/hicolor/128x128/apps/brisvaldine-installer.png | sort)
[ "$files" = "$want" ] || fail "files in the package:"$'\n'"$files"

root=$work/root
dpkg -x "$deb" "$root"
desktop=$root/usr/share/applications/brisvaldine-installer.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
grep -qx 'Name=Брисвальдина' "$desktop" || fail "the desktop entry's name is not Брисвальдина"
grep -qx 'Exec=brisvaldine-installer' "$desktop" || fail "the desktop entry does not start /usr/bin's program"
cmp -s pack/icon.png "$root/usr/share/icons/hicolor/128x128/apps/brisvaldine-installer.png" ||
  fail "the icon is not the pack's"

# The fake site: its address is the first line it prints.
start_site "$work/site.log" "$BUILD/fake-site" "$work/site" || fail "the fake site did not start"
manifest=$SITE_URL

# What the built-in Maven and Adoptium would have given: Java 21 and the
# NeoForge version, from the site's stand-in Java.
mkdir -p "$work/jdk" "$work/mc" "$work/home"
# The official launcher's mark, as after its first start.
echo '{"profiles":{},"settings":{},"version":3}' >"$work/mc/launcher_profiles.json"
tar -xzf "$(find "$work/site/adoptium" -type f | head -n1)" -C "$work/jdk"
java=$(find "$work/jdk" -path '*/bin/java' | head -n1)
[ -x "$java" ] || fail "no java in the fake site's Java archive"
"$java" -jar neoforge-installer.jar --install-client "$work/mc" >/dev/null

status=0
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_DATA_HOME="$work/data" \
  BRISVALDINE_MC_DIR="$work/mc" BRISVALDINE_UPDATE_URL="$manifest" \
  JAVA_HOME="${java%/bin/java}" \
  "$root/usr/bin/brisvaldine-installer" --cli official >"$work/out" 2>"$work/err" || status=$?
last=$(tail -n1 "$work/out")
if [ $status -ne 0 ] || [[ "$last" != "ГОТОВО: "* ]]; then
  cat "$work/out" "$work/err" >&2
  [ -f "$work/data/brisvaldine-installer/install.log" ] && tail -n 20 "$work/data/brisvaldine-installer/install.log" >&2
  fail "the unpacked program did not finish (status $status)"
fi
mods=$(find "$work/mc/brisvaldine/mods" -name '*.jar' | wc -l)
[ "$mods" -eq 8 ] || fail "$mods mods installed, the fake site has 8"
echo "package-test: $(basename "$deb"): fields, files and desktop entry valid; unpacked program: $last"
