# The shell scripts' shared steps (sourced, after "cd" to the checkout).
#
# own_namespaces FLAGS SCRIPT ARGS...
#   Runs SCRIPT ARGS again in namespaces of its own (FLAGS for unshare: -n
#   for the network, -n -m with mounts too), the loopback interface up, when
#   it may make them; returns when it is in them already or may not. With a
#   network of its own a script's ports are its alone and nothing can reach
#   past loopback; mounts it makes go away with it.
own_namespaces() {
  local flags=$1
  shift
  if [ "${BRISVALDINE_NAMESPACES:-}" != "$flags" ] && unshare $flags true 2>/dev/null; then
    exec unshare $flags env BRISVALDINE_NAMESPACES="$flags" bash -c 'ip link set lo up && exec "$0" "$@"' "$@"
  fi
}

# start_site LOG COMMAND...
#   Starts a site (build/fake-site or scripts/lib/fakesite.py serve) in the
#   background and waits up to ten seconds for the address it prints first:
#   SITE_URL, SITE_PID; its other output goes to LOG. Fails, with the log,
#   when it ends or stays silent. stop_site stops it; a script that starts
#   one calls stop_site on its way out.
SITE_PID=""
SITE_URL=""
start_site() {
  local log=$1
  shift
  "$@" >"$log.url" 2>"$log" &
  SITE_PID=$!
  local _
  for _ in $(seq 100); do
    [ "$(wc -l <"$log.url")" -ge 1 ] && break
    kill -0 "$SITE_PID" 2>/dev/null || break
    sleep 0.1
  done
  SITE_URL=$(head -n 1 "$log.url")
  if [ -z "$SITE_URL" ]; then
    cat "$log" >&2
    echo "$1 did not start" >&2
    stop_site
    return 1
  fi
}
# The site dies of our TERM: that status must not become the script's.
stop_site() {
  if [ -n "$SITE_PID" ]; then
    kill "$SITE_PID" 2>/dev/null || true
    wait "$SITE_PID" 2>/dev/null || true
  fi
  SITE_PID=""
}
