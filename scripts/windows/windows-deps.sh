#!/usr/bin/env bash
# The Windows build's libraries that Debian has no mingw builds of: curl
# (Schannel, zlib), libarchive (zlib) and cpp-httplib's single header. Each
# comes from Debian's own source package, fetched with apt-get source through
# a source list of ours (the machine's apt configuration stays as it is),
# built static with mingw-w64 once into
#   ${BRISVALDINE_MINGW_CACHE:-~/.cache/brisvaldine-mingw}/<package>-<version>
# and reused from there by every checkout; a new Debian version is a new
# folder, built on first use. Prints nothing more when all is in place.
#
# What is fetched is checked by apt: the InRelease files must carry a valid
# signature of the Debian archive keyring, the Sources indexes must match the
# hashes InRelease lists, and every file of the source package (.dsc, the
# upstream and the Debian tarballs) must match the size and SHA-256 its
# Sources entry gives; apt-get source refuses anything else. dpkg-source then
# unpacks the tarballs the .dsc names, checking them against the .dsc's own
# checksums, and applies Debian's patches.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cache="${BRISVALDINE_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/brisvaldine-mingw}"
apt_dir="$cache/apt"
jobs="${WINDOWS_DEPS_JOBS:-2}"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

mkdir -p "$apt_dir/lists/partial" "$cache/src"
cat > "$apt_dir/sources.list.new" <<LIST
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
LIST
mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
          -o "Dir::State::Lists=$apt_dir/lists" -o "APT::Get::AllowUnauthenticated=false"
          -o "Acquire::AllowInsecureRepositories=false")
# As root apt would hand the downloads to its _apt user, who can't write into
# our cache folder: they are done as root, as apt itself then falls back to.
[ "$(id -u)" -ne 0 ] || apt_opts+=(-o "APT::Sandbox::User=root")

# The source indexes are refreshed once a day.
if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null | head -1)" ]; then
  apt-get "${apt_opts[@]}" -q update >/dev/null
fi

# The newest version of a source package the list offers.
version_of() {
  apt-get "${apt_opts[@]}" -qq --print-uris source "$1" 2>/dev/null |
    sed -n "s/^'[^']*' $1_\(.*\)\.dsc .*/\1/p" | head -1
}

# Fetches and unpacks a source package into $cache/src/<pkg>-<version>; echoes
# the unpacked folder.
fetch() {
  local pkg="$1" ver="$2" dir="$cache/src/$1-$2"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get "${apt_opts[@]}" -q source "$pkg=$ver" >fetch.log 2>&1) ||
      { cat "$dir/fetch.log" >&2; echo "windows-deps: $pkg $ver: fetch failed" >&2; exit 1; }
    touch "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1
}

toolchain="$root/cmake/mingw-w64.cmake"
cmake_build() {  # source prefix cmake-options...
  local src="$1" prefix="$2"; shift 2
  # The build folder stays until the install is done, so that a build cut
  # short goes on where it stopped.
  local b="$prefix.build"
  rm -rf "$prefix"
  nice -n 10 cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DZLIB_USE_STATIC_LIBS=ON "$@" >"$cache/$(basename "$prefix").log" 2>&1 &&
  nice -n 10 cmake --build "$b" -j"$jobs" >>"$cache/$(basename "$prefix").log" 2>&1 &&
  cmake --install "$b" >>"$cache/$(basename "$prefix").log" 2>&1 ||
    { tail -30 "$cache/$(basename "$prefix").log" >&2; echo "windows-deps: building $prefix failed" >&2
      rm -rf "$prefix"; exit 1; }
  rm -rf "$b"
}

curl_ver="$(version_of curl)"
archive_ver="$(version_of libarchive)"
httplib_ver="$(version_of cpp-httplib)"
[ -n "$curl_ver" ] && [ -n "$archive_ver" ] && [ -n "$httplib_ver" ] ||
  { echo "windows-deps: no source versions found (curl '$curl_ver', libarchive '$archive_ver', cpp-httplib '$httplib_ver')" >&2; exit 1; }

prefix="$cache/curl-$curl_ver"
if [ ! -f "$prefix/.done" ]; then
  echo "windows-deps: building curl $curl_ver for mingw (a few minutes)"
  src="$(fetch curl "$curl_ver")"
  start=$SECONDS
  cmake_build "$src" "$prefix" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON \
    -DHTTP_ONLY=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none
  touch "$prefix/.done"
  echo "windows-deps: curl $curl_ver built in $((SECONDS - start)) s"
fi

prefix="$cache/libarchive-$archive_ver"
if [ ! -f "$prefix/.done" ]; then
  echo "windows-deps: building libarchive $archive_ver for mingw (a few minutes)"
  src="$(fetch libarchive "$archive_ver")"
  start=$SECONDS
  cmake_build "$src" "$prefix" -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF \
    -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_BZip2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF \
    -DENABLE_LIBB2=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF \
    -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF \
    -DENABLE_CAT=OFF -DENABLE_TEST=OFF -DENABLE_COVERAGE=OFF -DENABLE_INSTALL=ON
  touch "$prefix/.done"
  echo "windows-deps: libarchive $archive_ver built in $((SECONDS - start)) s"
fi

# cpp-httplib: the whole library in its one header, as upstream ships it
# (Debian's -dev package splits it, with the implementation in a Linux .so).
prefix="$cache/cpp-httplib-$httplib_ver"
if [ ! -f "$prefix/.done" ]; then
  src="$(fetch cpp-httplib "$httplib_ver")"
  rm -rf "$prefix" && mkdir -p "$prefix/include"
  cp "$src/httplib.h" "$prefix/include/httplib.h"
  touch "$prefix/.done"
fi

# What the Windows build reads: one line per library, package=folder.
cat > "$cache/current.new" <<CUR
CURL_PREFIX=$cache/curl-$curl_ver
LIBARCHIVE_PREFIX=$cache/libarchive-$archive_ver
HTTPLIB_PREFIX=$cache/cpp-httplib-$httplib_ver
CUR
mv "$cache/current.new" "$cache/current"
