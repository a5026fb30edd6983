#!/usr/bin/env python3
# killpoints_points.py TRACE MAX: the kill points of one traced install, one
# per line as "SYSCALL:N" (kill at the Nth call of SYSCALL in a process):
# every rename and unlink, then writes at an even stride in the room that MAX
# leaves (at least one).
import collections, re, sys
counts = collections.Counter()
for line in open(sys.argv[1]):
    m = re.match(r'(\d+)\s+(\w+)\(', line)
    if m: counts[(m.group(1), m.group(2))] += 1
most = collections.Counter()
for (pid, sc), n in counts.items(): most[sc] = max(most[sc], n)
keep = [f'{sc}:{n}' for sc in sorted(most) if sc != 'write' for n in range(1, most[sc] + 1)]
writes = most['write']
room = max(int(sys.argv[2]) - len(keep), 1)
stride = max(1, -(-writes // room))
keep += [f'write:{n}' for n in range(1, writes + 1, stride)]
print('\n'.join(keep))
