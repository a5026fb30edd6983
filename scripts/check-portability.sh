#!/usr/bin/env bash
# Fails when a source file that the macOS build compiles calls something that
# macOS does not have. Linux-only code lives in files the macOS build leaves
# out (*_linux.cpp, window_gtk.cpp); everything else must build on both.
#
#   scripts/check-portability.sh            the macOS build's sources
#   scripts/check-portability.sh FILE...    these files instead
#   scripts/check-portability.sh --self-test
#
# Comment lines (starting with // or *) are not looked at.
set -euo pipefail
cd "$(dirname "$0")/.."

# One rule a line: an extended regular expression, a tab, why it is not on
# macOS and what to use there.
rules=$(cat <<'RULES'
\bpipe2[[:space:]]*\(	pipe2: not on macOS; pipe() and fcntl(FD_CLOEXEC) (childfds.h)
\baccept4[[:space:]]*\(	accept4: not on macOS; accept() and fcntl()
\bepoll_[a-z0-9_]+[[:space:]]*\(|sys/epoll\.h	epoll: Linux only; poll() or kqueue
\binotify_[a-z0-9_]+[[:space:]]*\(|sys/inotify\.h	inotify: Linux only; FSEvents or kqueue
\b(eventfd|signalfd|timerfd_[a-z]+)[[:space:]]*\(	eventfd/signalfd/timerfd: Linux only; a pipe or kqueue
\bmemfd_create[[:space:]]*\(	memfd_create: Linux only; a file in a temporary folder
\bgetrandom[[:space:]]*\(|sys/random\.h	getrandom: not on macOS; getentropy() or OpenSSL
\bO_(PATH|TMPFILE)\b	O_PATH/O_TMPFILE: Linux only open flags
\b(closefrom|close_range)[[:space:]]*\(	closefrom/close_range: not on macOS; POSIX_SPAWN_CLOEXEC_DEFAULT (childfds.h)
/proc/	/proc: macOS has no /proc; sysctl or ps through the host seam
#include[[:space:]]*<linux/	<linux/...>: Linux kernel headers
\bchars_format\b	floating-point std::to_chars/from_chars: macOS 13.3 and later only; fmt
\b[a-z0-9_]+_np[[:space:]]*\(	*_np: a non-portable extension; only posix_spawn_file_actions_addchdir_np is on both
RULES
)
# Non-portable extensions that macOS (10.15, the oldest the app runs on) has too.
allowed='posix_spawn_file_actions_addchdir_np'

macos_sources() {
  for f in src/*.cpp src/*.h; do
    case "$f" in
      *_linux.cpp | src/window_gtk.cpp) ;;          # Linux only, left out on macOS
      *_windows*.cpp) ;;                             # Windows only
      *_test.cpp) [ "$f" = src/host_test.cpp ] && echo "$f" ;;  # macOS builds the host tests alone
      *) echo "$f" ;;
    esac
  done
}

check() {
  local found=0 f re why
  for f in "$@"; do
    while IFS=$'\t' read -r re why; do
      # Line numbers of code lines that match, allowed names taken out first.
      grep -nE "$re" <(sed -E "s/\\b($allowed)\\b/_/g; s@^[[:space:]]*(//|\\*).*@@" "$f") |
        while IFS=: read -r line _; do
          echo "$f:$line: $why"
          echo "    $(sed -n "${line}p" "$f" | sed -E 's/^[[:space:]]+//')"
        done | grep . && found=1
    done <<<"$rules"
  done
  return $found
}

self_test() {
  local tmp status=0
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  # Each of these lines must be caught on its own.
  local bad=(
    'if (pipe2(fds, O_CLOEXEC) != 0) return;'
    'int c = accept4(s, nullptr, nullptr, SOCK_CLOEXEC);'
    'int e = epoll_create1(0);'
    '#include <sys/inotify.h>'
    'int fd = eventfd(0, 0);'
    'int m = memfd_create("x", 0);'
    'getrandom(buf, 16, 0);'
    'int d = open(p, O_PATH);'
    'close_range(3, ~0U, 0);'
    'readFile("/proc/meminfo");'
    '#include <linux/limits.h>'
    'posix_spawn_file_actions_addclosefrom_np(&fa, 3);'
    'auto r = std::to_chars(b, e, d, std::chars_format::fixed);'
  )
  local i=0 line
  for line in "${bad[@]}"; do
    printf '%s\n' "$line" > "$tmp/bad$i.cpp"
    if check "$tmp/bad$i.cpp" >/dev/null; then
      echo "self-test: not caught: $line" >&2
      status=1
    fi
    i=$((i + 1))
  done
  # Portable code, the allowed extension and comments pass.
  cat > "$tmp/good.cpp" <<'GOOD'
// pipe2 is not on macOS, nor is /proc/self/fd.
 * closefrom(3) would be simpler.
if (pipe(fds) != 0) return;
posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
int flags = fcntl(fd, F_GETFD);
GOOD
  if ! check "$tmp/good.cpp"; then
    echo "self-test: portable code was flagged" >&2
    status=1
  fi
  [ $status -eq 0 ] && echo "check-portability self-test: ${#bad[@]} rules caught, portable code passes"
  return $status
}

if [ "${1:-}" = --self-test ]; then
  self_test
  exit
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  files=()
  while IFS= read -r f; do files+=("$f"); done < <(macos_sources)
fi
if check "${files[@]}"; then
  echo "check-portability: ${#files[@]} files of the macOS build, nothing that macOS lacks"
else
  echo "check-portability: macOS lacks the calls above (each line says what to use); Linux-only code goes into a *_linux.cpp file" >&2
  exit 1
fi
