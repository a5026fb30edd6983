# Sourced by the window tests. on_virtual_display VAR TOOL... -- SCRIPT ARGS...
# In the outer run: checks that xvfb-run and each TOOL are installed, runs
# SCRIPT ARGS again under xvfb-run with VAR naming a mark file, and exits with
# its status; exits 77 (skipped) when a tool is missing or no X server could
# start. In that inner run (VAR set) it marks that a display was found and
# returns, and the script goes on with its test.
on_virtual_display() {
  local var=$1
  shift
  local tools=()
  while [ "$1" != -- ]; do
    tools+=("$1")
    shift
  done
  shift
  if [ -n "${!var:-}" ]; then
    xprop -root >/dev/null 2>&1 || exit 77
    echo started >"${!var}"
    return 0
  fi
  local tool
  for tool in xvfb-run "${tools[@]}"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed, no X server to test the window on"
      exit 77
    fi
  done
  local mark rc started
  mark=$(mktemp)
  env "$var=$mark" xvfb-run -a -s "-screen 0 1280x800x24" "$@"
  rc=$?
  started=$(cat "$mark")
  rm -f "$mark"
  [ "$started" = started ] && exit $rc
  echo "SKIP: no X server could start (xvfb-run status $rc)"
  exit 77
}
