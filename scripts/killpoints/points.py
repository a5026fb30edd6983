#!/usr/bin/env python3
# points.py MAX STATE TRACE1 TRACE2: the kill points of one
# install, traced twice with "strace -f -y" in the folder STATE, one per line
# as SYSCALL:N:PATH: kill the first thread to make its Nth SYSCALL on PATH
# (relative to the state folder; the run passes it to "strace -P"). Counting
# per file reaches every thread's calls: a plain count per thread would only
# ever hit the thread that gets there first (the install thread's third
# rename, never a download worker's one).
#
# Only what the installer does itself (a program it runs shows an execve)
# to a file that both runs name (a name made up at random, like the run's
# temporary folder, can't be aimed at again). A third of MAX (at least one)
# is kept for writes: one point per file, at the middle one of its writes,
# so that the file is cut in half. The rest goes to renames and unlinks, all
# of them when they fit; room they leave goes to the writes. Where there are
# more than the room, an even stride over the order of the first run.
import collections
import os
import re
import sys

cap, state, traces = int(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3:5]
LINE = re.compile(r'(\d+)\s+(\w+)\((.*)')


def target(sc, args):
    """The file a call is about: the file descriptor's for a write, the
    name for an unlink, the old name for a rename (strace -P matches only
    that one); None for a relative name."""
    if sc == 'write':
        m = re.match(r'\d+<([^>]*)>', args)
        return m.group(1) if m else None
    names = re.findall(r'"((?:[^"\\]|\\.)*)"', args)
    if not names:
        return None
    return names[0] if names[0].startswith('/') else None


def count(trace):
    """{(syscall, path): most calls of one thread}, in the order of the
    first call."""
    lines = [m.groups() for m in map(LINE.match, open(trace, encoding='utf-8', errors='replace')) if m]
    children = {pid for pid, sc, _ in lines if sc == 'execve'} - {lines[0][0]}
    calls = collections.Counter()
    for pid, sc, args in lines:
        path = target(sc, args)
        if sc != 'execve' and pid not in children and path and path.startswith(state + os.sep):
            calls[(pid, sc, os.path.relpath(path, state))] += 1
    most = {}
    for (pid, sc, rel), n in calls.items():
        most[(sc, rel)] = max(most.get((sc, rel), 0), n)
    return most


def spread(items, n):
    """n of the items at an even stride, the first always among them."""
    if n >= len(items):
        return list(items)
    return [items[i * len(items) // n] for i in range(n)]


first, second = count(traces[0]), count(traces[1])
both = [(key, min(n, second[key])) for key, n in first.items() if key in second]
writes = [f'write:{(n + 1) // 2}:{rel}' for (sc, rel), n in both if sc == 'write']
others = [f'{sc}:{k}:{rel}' for (sc, rel), n in both if sc != 'write' for k in range(1, n + 1)]
others = spread(others, max(cap - min(max(1, cap // 3), len(writes)), 0))
print('\n'.join(others + spread(writes, max(cap - len(others), 1))))
