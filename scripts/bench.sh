#!/usr/bin/env bash
# make bench: the installer against the tools a player could use instead, on
# loopback only. Builds an optimised binary in build-bench/, generates a pack
# of the built-in manifest's 59 mod names and sizes (random bytes, ~300 MB)
# and one of a single 1 GiB mod, serves them with Debian's nginx (its own
# config and prefix under build-bench/, started and stopped here), and
# measures with hyperfine (warm page cache, BENCH_RUNS runs, default 7):
#   - the full install of the mods (NeoForge and Java already in place),
#     beside curl --parallel --parallel-max 4 of the same addresses, and curl
#     followed by openssl sha1; the same over HTTPS (self-signed certificate
#     that the bench build is configured to trust);
#   - the repair run (everything in place) beside openssl sha1 of the files;
#   - the installer's peak RSS (GNU time %M) in each case and for the 1 GiB mod;
#   - start-up to the page address, and "/api/state" and "/api/progress".
# Prints the table and ratios; writes build-bench/bench-results/results.md.
# Generated data is deleted at the end unless BENCH_KEEP=1.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
B=$ROOT/build-bench
D=$B/bench-data
R=$B/bench-results
RUNS=${BENCH_RUNS:-7}
RSS_RUNS=${BENCH_RSS_RUNS:-3}
BIG_BYTES=${BENCH_BIG_BYTES:-1073741824}
BIN=$B/brisvaldine-installer
CERT=$B/tls/cert.pem

for tool in nginx hyperfine openssl curl python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (make deps)" >&2; exit 1; }
done
NGINX=$(command -v nginx)

# Loopback only: no proxy may see these requests.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export NO_PROXY=127.0.0.1 no_proxy=127.0.0.1

# The certificate first: its path is built into the bench binary as the one
# CA file its HTTP client trusts.
mkdir -p "$B/tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$B/tls/key.pem" -out "$CERT" 2>/dev/null

echo "== build (Release)"
if [ ! -f "$B/build.ninja" ]; then
  cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHTTP_CA_BUNDLE="$CERT" >/dev/null
fi
cmake --build "$B" -j2 --target brisvaldine-installer

NGINX_PID=""
cleanup() {
  if [ -n "$NGINX_PID" ]; then kill "$NGINX_PID" 2>/dev/null || true; wait "$NGINX_PID" 2>/dev/null || true; fi
  [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$D"
}
trap cleanup EXIT

echo "== data"
rm -rf "$D" "$R"
mkdir -p "$D" "$R"
python3 scripts/bench_tool.py site "$D" pack/pack.json "$BIG_BYTES"
mkdir -p "$D/home" "$D/data" "$D/tmp" "$D/out"
cp -a "$D/game" "$D/game1g"

# Two free ports the system hands out (and takes back) just before nginx binds them.
read -r HTTP_PORT HTTPS_PORT < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
HTTP=http://127.0.0.1:$HTTP_PORT
HTTPS=https://127.0.0.1:$HTTPS_PORT
for base in "$HTTP" "$HTTPS"; do
  name=$([ "$base" = "$HTTP" ] && echo http || echo https)
  sed "s|@BASE@|$base|g" "$D/site/pack/pack.json.in" >"$D/site/pack/pack-$name.json"
  sed "s|@BASE@|$base|g" "$D/site/pack/big.json.in" >"$D/site/pack/big-$name.json"
  sed -e "s|@BASE@|$base|g" -e "s|@OUT@|$D/out|g" "$D/curl.cfg.in" >"$D/curl-$name.cfg"
done

echo "== nginx on $HTTP and $HTTPS"
N=$D/nginx
mkdir -p "$N/logs"
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root root;"
cat >"$N/nginx.conf" <<EOF
$user_line
worker_processes 2;
pid $N/nginx.pid;
error_log $N/logs/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 10000;
  client_body_temp_path $N/body;
  proxy_temp_path $N/proxy;
  fastcgi_temp_path $N/fastcgi;
  uwsgi_temp_path $N/uwsgi;
  scgi_temp_path $N/scgi;
  default_type application/octet-stream;
  types { application/json json; application/java-archive jar; }
  server { listen 127.0.0.1:$HTTP_PORT; root $D/site; }
  server {
    listen 127.0.0.1:$HTTPS_PORT ssl;
    ssl_certificate $CERT;
    ssl_certificate_key $B/tls/key.pem;
    root $D/site;
  }
}
EOF
"$NGINX" -p "$N" -c "$N/nginx.conf" -e "$N/logs/error.log" -g 'daemon off;' &
NGINX_PID=$!
for _ in $(seq 50); do curl -sf -o /dev/null "$HTTP/pack/pack-http.json" && break; sleep 0.1; done
curl -sf -o /dev/null --cacert "$CERT" "$HTTPS/pack/pack-https.json" || { echo "nginx did not start" >&2; exit 1; }

# The installer as a player's machine would run it: its own home, game
# folder and temporary folder, a Java 21 on PATH, the manifest from nginx.
installer() {  # GAME MANIFEST_URL
  printf 'env -u JAVA_HOME -u BRISVALDINE_OFFLINE HOME=%q XDG_DATA_HOME=%q TMPDIR=%q PATH=%q BRISVALDINE_MC_DIR=%q BRISVALDINE_UPDATE_URL=%q %q --cli tlauncher' \
    "$D/home" "$D/data" "$D/tmp" "$D/bin:/usr/bin:/bin" "$1" "$2" "$BIN"
}
INSTALL=$(installer "$D/game" "$HTTP/pack/pack-http.json")
INSTALL_HTTPS=$(installer "$D/game" "$HTTPS/pack/pack-https.json")
BIG=$(installer "$D/game1g" "$HTTP/pack/big-http.json")
MODS=$D/game/brisvaldine/mods
RM_MODS="rm -rf '$MODS'"
CLEAN_OUT="rm -rf '$D/out' && mkdir '$D/out'"
CURL="curl -q -sS --fail --noproxy '*' --parallel --parallel-max 4 -K '$D/curl-http.cfg'"
CURL_HTTPS="curl -q -sS --fail --noproxy '*' --cacert '$CERT' --parallel --parallel-max 4 -K '$D/curl-https.cfg'"
SHA1_OUT="cd '$D/out' && openssl sha1 ./* >/dev/null"
SHA1_MODS="cd '$MODS' && openssl sha1 ./* >/dev/null"

echo "== first install (untimed; puts everything else in place)"
if ! out=$(sh -c "$INSTALL" 2>&1); then
  echo "$out" | tail -n 20 >&2
  cat "$D/data/brisvaldine-installer/install.log" >&2 || true
  exit 1
fi
echo "$out" | tail -n 1
[ "$(ls "$MODS" | wc -l)" -eq 59 ] || { echo "bench: expected 59 mods in $MODS" >&2; exit 1; }

hf() {  # NAME PREPARE COMMAND
  local prep=()
  [ -n "$2" ] && prep=(--prepare "$2")
  hyperfine --style basic --warmup 1 --runs "$RUNS" "${prep[@]}" --export-json "$R/$1.json" -n "$1" "$3"
}

echo "== 1. full install of the mods vs curl (HTTP)"
hf install "$RM_MODS" "$INSTALL >/dev/null"
hf curl "$CLEAN_OUT" "$CURL"
hf curl_sha1 "$CLEAN_OUT" "$CURL && $SHA1_OUT"

echo "== 2. repair run vs openssl sha1"
sh -c "$INSTALL" >/dev/null
hf repair "" "$INSTALL >/dev/null"
hf sha1 "" "$SHA1_MODS"

echo "== 5. full install over HTTPS"
hf install_https "$RM_MODS" "$INSTALL_HTTPS >/dev/null"
hf curl_https "$CLEAN_OUT" "$CURL_HTTPS"
sh -c "$INSTALL" >/dev/null

echo "== 3. peak RSS"
rss() {  # NAME PREPARE COMMAND
  for _ in $(seq "$RSS_RUNS"); do
    [ -n "$2" ] && sh -c "$2"
    /usr/bin/time -f '%M %e' -a -o "$R/$1.rss" sh -c "exec $3 >/dev/null"
  done
  echo "$1: $(sort -n "$R/$1.rss" | tail -n 1 | cut -d' ' -f1) KiB (max of $RSS_RUNS)"
}
rss install "$RM_MODS" "$INSTALL"
rss install_https "$RM_MODS" "$INSTALL_HTTPS"
rss repair "" "$INSTALL"
rss big_install "rm -rf '$D/game1g/brisvaldine/mods'" "$BIG"
rss big_repair "" "$BIG"
rm -rf "$D/game1g" "$D/site/mods/big-mod-1g.jar"

echo "== 4. start-up and API latency"
env -u JAVA_HOME HOME="$D/home" XDG_DATA_HOME="$D/data" TMPDIR="$D/tmp" PATH="$D/bin:/usr/bin:/bin" \
  BRISVALDINE_MC_DIR="$D/game" python3 scripts/bench_tool.py startup "$BIN" 20 10 "$R/startup.json"

{
  echo "Machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -n 1)," \
    "$(free -m | awk '/^Mem:/ {print $2}') MiB memory; $(uname -sr)."
  echo "Tools: $(curl --version | head -n 1 | cut -d' ' -f1-2), $(openssl version | cut -d' ' -f1-2)," \
    "$(nginx -v 2>&1 | sed 's/.*: //'), $(hyperfine --version)."
  echo "Runs: $RUNS (hyperfine, 1 warm-up), RSS runs: $RSS_RUNS."
} >"$R/machine.txt"
echo
cat "$R/machine.txt"
echo
python3 scripts/bench_tool.py summary "$R"
