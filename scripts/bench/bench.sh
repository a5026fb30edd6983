#!/usr/bin/env bash
# make bench: the installer against the tools a player could use instead.
# Builds an optimised binary in build-bench/, generates a pack of the built-in
# manifest's 59 mod names and sizes (random bytes, ~300 MB) and one of a
# single 1 GiB mod, serves them with Debian's nginx (its own config and prefix
# under build-bench/, started and stopped here), and measures with hyperfine
# (warm page cache, BENCH_RUNS runs, default 7):
#   - install: the full install of the mods (NeoForge and Java already in
#     place), beside curl --parallel --parallel-max 4 of the same addresses,
#     and curl followed by openssl sha1 (loopback);
#   - repair: the repair run (everything in place) beside openssl sha1 of the
#     files;
#   - https: the full install and curl over HTTPS (self-signed certificate
#     that the bench build is configured to trust);
#   - rss: the installer's peak RSS (GNU time %M) in each case and for the
#     1 GiB mod;
#   - startup: start-up to the page address, and "/api/state" and
#     "/api/progress";
#   - shaped: a player's link. Two network namespaces made (and removed) here,
#     joined by a veth pair: nginx in one behind the kernel's bandwidth shaper
#     (tbf), the installer and curl in the other behind a relay that delays
#     each way (bench_relay.py) for the round trip. On each profile of
#     BENCH_PROFILES ("MBIT:RTT_MS ...", default "100:40 20:80"), over HTTP
#     and HTTPS: the full install beside curl --parallel --parallel-max 4,
#     BENCH_SHAPED_RUNS runs each (default 3; BENCH_SCHEMES="http" or
#     "https" for one of them), with the physical limit (the
#     pack's bytes / the rate) and the wire floor (the shaper's own byte count
#     of a full install / the rate). Needs root.
# BENCH_ONLY="install repair ..." runs only the sections named; results of
# sections run earlier stay in build-bench/bench-results and are summed up
# with the new ones. Prints the table and ratios; writes
# build-bench/bench-results/results.md. Generated data is deleted at the end
# unless BENCH_KEEP=1, which also lets the next run reuse it.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
B=$ROOT/build-bench
D=$B/bench-data
R=$B/bench-results
RUNS=${BENCH_RUNS:-7}
RSS_RUNS=${BENCH_RSS_RUNS:-3}
SHAPED_RUNS=${BENCH_SHAPED_RUNS:-3}
PROFILES=${BENCH_PROFILES:-100:40 20:80}
SCHEMES=${BENCH_SCHEMES:-http https}
ALL="install repair https rss startup shaped"
ONLY=${BENCH_ONLY:-$ALL}
BIG_BYTES=${BENCH_BIG_BYTES:-1073741824}
BIN=$B/brisvaldine-installer
CERT=$B/tls/cert.pem  # the CA file the bench build trusts
LEAF=$B/tls/leaf.pem  # nginx's certificate
want() { case " $ONLY " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

for tool in nginx hyperfine openssl curl python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (make deps)" >&2; exit 1; }
done
if want shaped; then
  for tool in ip tc; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (make deps)" >&2; exit 1; }
  done
  [ "$(id -u)" -eq 0 ] || { echo "bench: the shaped link needs root (network namespaces)" >&2; exit 1; }
fi
NGINX=$(command -v nginx)

# Loopback only: no proxy may see these requests.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export NO_PROXY=127.0.0.1 no_proxy=127.0.0.1

# The certificate first: its path is built into the bench binary as the one
# CA file its HTTP client trusts. That file is the system's CA bundle with
# nginx's self-signed certificate added, so the client loads as many
# certificates as it does on a player's machine.
# Made again once a day, so that sections run side by side share one.
mkdir -p "$B/tls"
[ -n "$(find "$LEAF" "$CERT" -mmin -1380 2>/dev/null | head -n 2 | sed -n 2p)" ] ||
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$B/tls/key.pem" -out "$LEAF" 2>/dev/null
SYSTEM_CA=$(curl-config --ca 2>/dev/null || true)
[ -f "$SYSTEM_CA" ] || SYSTEM_CA=/etc/ssl/certs/ca-certificates.crt
[ "$CERT" -nt "$LEAF" ] || cat "$LEAF" $([ -f "$SYSTEM_CA" ] && echo "$SYSTEM_CA") >"$CERT"

echo "== build (Release)"
if [ ! -f "$B/build.ninja" ]; then
  cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHTTP_CA_BUNDLE="$CERT" >/dev/null
fi
cmake --build "$B" -j2 --target brisvaldine-installer

NGINX_PID=""
PIDS=()   # the shaped link's nginx and relays
NETNS=()  # its namespaces
stop() {  # PID...
  for p in "$@"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
}
cleanup() {
  if [ -n "$NGINX_PID" ]; then stop "$NGINX_PID"; fi
  if [ ${#PIDS[@]} -gt 0 ]; then stop "${PIDS[@]}"; fi
  for ns in "${NETNS[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$D"
}
trap cleanup EXIT

echo "== data"
[ "$ONLY" = "$ALL" ] && rm -rf "$R"
mkdir -p "$R"
if [ "${BENCH_KEEP:-0}" = 1 ] && [ -f "$D/site/mods/big-mod-1g.jar" ]; then
  echo "(reusing $D)"
else
  rm -rf "$D"
  mkdir -p "$D"
  python3 scripts/bench/tool.py site "$D" pack/pack.json "$BIG_BYTES"
fi
mkdir -p "$D/home" "$D/data" "$D/tmp" "$D/out"
rm -rf "$D/game1g"
cp -a "$D/game" "$D/game1g"
rm -rf "$D/game1g/brisvaldine"

# Two free ports the system hands out (and takes back) just before nginx binds them.
read -r HTTP_PORT HTTPS_PORT < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
HTTP=http://127.0.0.1:$HTTP_PORT
HTTPS=https://127.0.0.1:$HTTPS_PORT
manifests() {  # NAME BASE [OUT]: pack-NAME.json, big-NAME.json, curl-NAME.cfg (into OUT)
  sed "s|@BASE@|$2|g" "$D/site/pack/pack.json.in" >"$D/site/pack/pack-$1.json"
  sed "s|@BASE@|$2|g" "$D/site/pack/big.json.in" >"$D/site/pack/big-$1.json"
  sed -e "s|@BASE@|$2|g" -e "s|@OUT@|${3:-$D/out}|g" "$D/curl.cfg.in" >"$D/curl-$1.cfg"
}
manifests http "$HTTP"
manifests https "$HTTPS"

nginx_conf() {  # PREFIX HTTP_LISTEN HTTPS_LISTEN
  local n=$1 user_line=""
  mkdir -p "$n/logs"
  [ "$(id -u)" -eq 0 ] && user_line="user root root;"
  cat >"$n/nginx.conf" <<EOF
$user_line
worker_processes 2;
pid $n/nginx.pid;
error_log $n/logs/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 10000;
  client_body_temp_path $n/body;
  proxy_temp_path $n/proxy;
  fastcgi_temp_path $n/fastcgi;
  uwsgi_temp_path $n/uwsgi;
  scgi_temp_path $n/scgi;
  default_type application/octet-stream;
  types { application/json json; application/java-archive jar; }
  server { listen $2; root $D/site; }
  server {
    listen $3 ssl;
    # nginx 1.22 leaves TLS 1.3 out by default; the sites players fetch
    # from speak it (one round trip to a handshake, not two).
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_certificate $LEAF;
    ssl_certificate_key $B/tls/key.pem;
    root $D/site;
  }
}
EOF
}

echo "== nginx on $HTTP and $HTTPS"
N=$D/nginx
nginx_conf "$N" "127.0.0.1:$HTTP_PORT" "127.0.0.1:$HTTPS_PORT"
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
curl_cmd() {  # NAME: curl's fetch of the addresses in curl-NAME.cfg
  printf "curl -q -sS --fail --noproxy '*' --cacert '%s' --parallel --parallel-max 4 -K '%s'" "$CERT" "$D/curl-$1.cfg"
}
CURL=$(curl_cmd http)
CURL_HTTPS=$(curl_cmd https)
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

hf() {  # NAME PREPARE COMMAND [RUNS [WARMUP]]
  local prep=()
  [ -n "$2" ] && prep=(--prepare "$2")
  hyperfine --style basic --warmup "${5:-1}" --runs "${4:-$RUNS}" "${prep[@]}" \
    --export-json "$R/$1.json" -n "$1" "$3"
}
load() {  # NAME: the load average now, into the results
  echo "$1 $(cut -d' ' -f1-3 /proc/loadavg)" >>"$R/load.txt"
}

if want install; then
  echo "== 1. full install of the mods vs curl (HTTP)"
  load install
  hf install "$RM_MODS" "$INSTALL >/dev/null"
  hf curl "$CLEAN_OUT" "$CURL"
  hf curl_sha1 "$CLEAN_OUT" "$CURL && $SHA1_OUT"
fi

if want repair; then
  echo "== 2. repair run vs openssl sha1"
  sh -c "$INSTALL" >/dev/null
  load repair
  hf repair "" "$INSTALL >/dev/null"
  hf sha1 "" "$SHA1_MODS"
fi

if want https; then
  echo "== 5. full install over HTTPS"
  load https
  hf install_https "$RM_MODS" "$INSTALL_HTTPS >/dev/null"
  hf curl_https "$CLEAN_OUT" "$CURL_HTTPS"
  sh -c "$INSTALL" >/dev/null
fi

if want rss; then
  echo "== 3. peak RSS"
  rss() {  # NAME PREPARE COMMAND
    rm -f "$R/$1.rss"
    for _ in $(seq "$RSS_RUNS"); do
      [ -n "$2" ] && sh -c "$2"
      /usr/bin/time -f '%M %e' -a -o "$R/$1.rss" sh -c "exec $3 >/dev/null"
    done
    echo "$1: $(sort -n "$R/$1.rss" | tail -n 1 | cut -d' ' -f1) KiB (max of $RSS_RUNS)"
  }
  load rss
  rss install "$RM_MODS" "$INSTALL"
  rss install_https "$RM_MODS" "$INSTALL_HTTPS"
  rss repair "" "$INSTALL"
  rss big_install "rm -rf '$D/game1g/brisvaldine/mods'" "$BIG"
  rss big_repair "" "$BIG"
fi
rm -rf "$D/game1g"

if want startup; then
  echo "== 4. start-up and API latency"
  load startup
  env -u JAVA_HOME HOME="$D/home" XDG_DATA_HOME="$D/data" TMPDIR="$D/tmp" PATH="$D/bin:/usr/bin:/bin" \
    BRISVALDINE_MC_DIR="$D/game" python3 scripts/bench/tool.py startup "$BIN" 20 10 "$R/startup.json"
fi

if want shaped; then
  echo "== 6. a player's link: shaped bandwidth, delayed round trip"
  # S holds nginx behind the shaper, C the installer, curl and the relays.
  # The relays listen on C's own 127.0.0.1 (the certificate's address).
  NS_S=brisv-bench-s-$$
  NS_C=brisv-bench-c-$$
  ip netns add "$NS_S" && NETNS+=("$NS_S")
  ip netns add "$NS_C" && NETNS+=("$NS_C")
  ip link add veth-s netns "$NS_S" type veth peer name veth-c netns "$NS_C"
  ip -n "$NS_S" addr add 10.233.0.1/24 dev veth-s
  ip -n "$NS_C" addr add 10.233.0.2/24 dev veth-c
  for ns in "$NS_S" "$NS_C"; do ip -n "$ns" link set lo up; done
  ip -n "$NS_S" link set veth-s up
  ip -n "$NS_C" link set veth-c up
  SN=$D/nginx-shaped
  nginx_conf "$SN" 10.233.0.1:8080 10.233.0.1:8443
  ip netns exec "$NS_S" "$NGINX" -p "$SN" -c "$SN/nginx.conf" -e "$SN/logs/error.log" -g 'daemon off;' &
  PIDS+=($!)
  IN_C="ip netns exec $NS_C"
  # A game folder and curl's folder of its own: the other sections may run
  # at the same time (BENCH_ONLY), and this one is link-bound, not CPU-bound.
  SG=$D/game-shaped-$$
  SOUT=$D/out-shaped-$$
  rm -rf "$SG" "$SOUT"
  cp -a "$D/game" "$SG"
  rm -rf "$SG/brisvaldine"
  mkdir -p "$SOUT"
  S_RM_MODS="rm -rf '$SG/brisvaldine/mods'"
  S_CLEAN_OUT="rm -rf '$SOUT' && mkdir '$SOUT'"
  manifests shaped-$$-http http://127.0.0.1:18080 "$SOUT"
  manifests shaped-$$-https https://127.0.0.1:18443 "$SOUT"
  for p in $PROFILES; do
    mbit=${p%%:*}
    rtt=${p##*:}
    # The shaper on both ends of the link: nginx's bytes leave through veth-s.
    for end in "$NS_S veth-s" "$NS_C veth-c"; do
      set -- $end
      ip netns exec "$1" tc qdisc replace dev "$2" root tbf rate "${mbit}mbit" burst 64kb latency 100ms
    done
    relays=()
    for pair in 18080:8080 18443:8443; do
      $IN_C python3 scripts/bench/relay.py 127.0.0.1 "${pair%%:*}" 10.233.0.1 "${pair##*:}" \
        "$(python3 -c "print($rtt / 2)")" >/dev/null &
      relays+=($!)
      PIDS+=($!)
    done
    for _ in $(seq 50); do
      $IN_C curl -sf -o /dev/null --cacert "$CERT" https://127.0.0.1:18443/pack/pack-shaped-$$-https.json &&
        $IN_C curl -sf -o /dev/null http://127.0.0.1:18080/pack/pack-shaped-$$-http.json && break
      sleep 0.2
    done
    for scheme in $SCHEMES; do
      name=shaped_${mbit}m${rtt}_$scheme
      inst="$IN_C $(installer "$SG" "$([ $scheme = http ] && echo http://127.0.0.1:18080 || echo https://127.0.0.1:18443)/pack/pack-shaped-$$-$scheme.json")"
      crl="$IN_C $(curl_cmd shaped-$$-$scheme)"
      # The shaper's byte count of one full install (the warm-up), then of
      # one fetch by curl; each starts from a fresh qdisc.
      wire() {  # COMMAND PREPARE: bytes the shaper sent from nginx's side
        ip netns exec "$NS_S" tc qdisc del dev veth-s root
        ip netns exec "$NS_S" tc qdisc add dev veth-s root tbf rate "${mbit}mbit" burst 64kb latency 100ms
        sh -c "$2"
        sh -c "$1" >/dev/null 2>&1  # curl 7.88 draws its parallel meter even with -s
        ip netns exec "$NS_S" tc -s qdisc show dev veth-s | sed -n 's/^ *Sent \([0-9]*\) bytes.*/\1/p' | head -n 1
      }
      echo "-- $name: warm-up runs (wire bytes)"
      w_inst=$(wire "$inst" "$S_RM_MODS")
      w_curl=$(wire "$crl" "$S_CLEAN_OUT")
      python3 -c 'import json,sys; json.dump({"mbit": float(sys.argv[1]), "rtt_ms": float(sys.argv[2]),
        "wire_install": int(sys.argv[3]), "wire_curl": int(sys.argv[4]), "bytes": int(sys.argv[5]),
        "load": open("/proc/loadavg").read().split()[:3]}, open(sys.argv[6], "w"))' \
        "$mbit" "$rtt" "$w_inst" "$w_curl" "$(python3 scripts/bench/tool.py packbytes "$D/site/pack/pack.json.in")" \
        "$R/$name.meta.json"
      load "$name"
      hf "${name}_install" "$S_RM_MODS" "$inst >/dev/null" "$SHAPED_RUNS" 0
      hf "${name}_curl" "$S_CLEAN_OUT" "$crl" "$SHAPED_RUNS" 0
    done
    stop "${relays[@]}"
  done
  rm -rf "$SG" "$SOUT" "$D"/site/pack/*-shaped-$$-* "$D"/curl-shaped-$$-*
fi

{
  echo "Machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -n 1)," \
    "$(free -m | awk '/^Mem:/ {print $2}') MiB memory; $(uname -sr)."
  echo "Tools: $(curl --version | head -n 1 | cut -d' ' -f1-2), $(openssl version | cut -d' ' -f1-2)," \
    "$(nginx -v 2>&1 | sed 's/.*: //'), $(hyperfine --version)."
  echo "Runs: $RUNS (hyperfine, 1 warm-up), RSS runs: $RSS_RUNS, shaped-link runs: $SHAPED_RUNS" \
    "(after one untimed run of each, which counts the wire bytes)."
  echo "Load average (1, 5, 15 min) at the start of each section:"
  sed 's/^/  /' "$R/load.txt"
} >"$R/machine.txt"
echo
cat "$R/machine.txt"
echo
python3 scripts/bench/tool.py summary "$R"
