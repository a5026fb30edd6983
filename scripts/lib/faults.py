#!/usr/bin/env python3
# The faults the soak and the kill points do to an install, in one place:
# the ways the fake site (fakesite.py) answers one request wrongly, the cause
# the installer must then report, and the SIGKILL that strace injects at a
# write, rename or unlink.
#
#   scripts/lib/faults.py syscalls                  the calls a kill may be aimed at, comma-separated
#   scripts/lib/faults.py kill SYSCALLS N TRACE [PATH]
#       the strace command (one word a line) that kills the first thread to
#       make its Nth call of SYSCALLS (on PATH), its trace in TRACE

import sys

# Network fault profiles: each one way the site answers a request for a file
# wrongly. "404", "500", "204": that status; "206": the whole body under
# 206; "wrong-bytes": 200 with other bytes of the right length; "reset":
# half the body, then a reset; "cut-length", "cut-chunked": half the body,
# then the connection closed, with Content-Length or chunked. The soak draws
# from these. Not faults but slow answers: "trickle" (the body in twenty
# pieces over 1.5 s) and "slow" (over 3 s).
PROFILES = ['404', '500', '204', '206', 'reset', 'cut-length', 'cut-chunked', 'wrong-bytes']
SLOW = ('trickle', 'slow')
# The reason phrases of the statuses the site answers with as faults.
STATUS_TEXT = {404: 'Not Found', 500: 'Internal Server Error', 204: 'No Content', 206: 'Partial Content'}


def cause_for(profile, target):
    """The exact cause a download fault leaves as its last error, or None when
    the client's own words come through (resets, cut bodies)."""
    if profile.isdigit() and int(profile) in STATUS_TEXT:
        return f'сервер ответил {profile} {STATUS_TEXT[int(profile)]}'
    if profile == 'wrong-bytes':
        if target == 'mod':
            return 'файл повреждён при скачивании (не совпала контрольная сумма)'
        if target == 'settings':
            return 'файл настроек повреждён'
    return None


# Kill faults: the calls of each kind that strace is told to kill at.
KILL_SYSCALLS = {'write': 'write,pwrite64', 'rename': 'rename,renameat,renameat2', 'unlink': 'unlink,unlinkat'}


def strace_kill(syscalls, when, trace, path=None):
    """The strace command, to be followed by the program's: SIGKILL to the
    first thread (of the program or a child) to make its when-th call of
    syscalls, on path when given ("strace -P" matches a rename's old name)."""
    return (['strace', '-f', '-qq', '-o', trace, '-e', f'trace={syscalls}',
             '-e', f'inject={syscalls}:signal=SIGKILL:when={when}'] + (['-P', path] if path else []))


if __name__ == '__main__':
    if sys.argv[1:] == ['syscalls']:
        print(','.join(KILL_SYSCALLS.values()))
    elif sys.argv[1:2] == ['kill'] and len(sys.argv) in (5, 6):
        print('\n'.join(strace_kill(sys.argv[2], sys.argv[3], sys.argv[4], *sys.argv[5:])))
    else:
        sys.exit('usage: faults.py syscalls | faults.py kill SYSCALLS N TRACE [PATH]')
