#!/usr/bin/env python3
# The chaos soak: each schedule draws, from its seed, 3 to 8 actions on one
# game folder (first install, rerun, update to a new pack version, switch of
# launcher) with the player's own changes and habits between them (own
# jars, some under names the pack lists or once listed; options, servers and
# profiles of their own; a settings file, servers.dat or options.txt that is
# a link to a file kept elsewhere; files of mode 0600) and faults drawn at
# random (network faults on what the action fetches, SIGKILL at a write,
# rename or unlink, a full disk, trickling bodies, a second install request
# while one runs). After every action six invariants are checked; a final
# clean run must complete. A failing schedule prints its seed and the command
# that replays it, and keeps its folders. The files: schedule.py (one
# schedule), runs.py (one run and its faults), player.py (the player's
# changes), invariants.py (the checks), check.py (the readers), harm.py (the
# self-test's harms); the site is scripts/lib/fakesite.py.
#
#   scripts/soak/soak.sh [--build DIR] [--runs N] [--seed S] [--seeds A,B,...] [--jobs J]
#
# Schedule k of a run has the seed S + k, so "--runs 1 --seed S" replays it.
# "--self-test --runs 0": the self-test alone.
import argparse
import collections
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, '..', 'lib')]
import fakesite  # noqa: E402
import harm as harms  # noqa: E402
from schedule import Schedule  # noqa: E402


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.c = collections.Counter()

    def add(self, key, n=1):
        with self.lock:
            self.c[key] += n


class Soak:
    def __init__(self, args, quiet=False):
        self.args = args
        self.quiet = quiet
        root = os.path.abspath(args.build)
        self.bin = os.path.join(root, 'brisvaldine-installer-e2e')
        self.fake_site = os.path.join(root, 'fake-site')
        for b in (self.bin, self.fake_site):
            if not os.access(b, os.X_OK):
                sys.exit(f'soak: build {b} first')
        self.work = tempfile.mkdtemp(prefix='soak.', dir=args.work)
        self.stats = Stats()
        self.failed = []
        self.base = os.path.join(self.work, 'base')
        self.write_base_site()
        self.server, self.url = fakesite.start()
        self.can_mount = self.try_mount()

    def write_base_site(self):
        # The end-to-end fake site lays out the folder; its own server is not used.
        fakesite.lay_out(self.fake_site, self.base)
        zips = [n for n in os.listdir(os.path.join(self.base, 'pack')) if n.startswith('overrides-') and n.endswith('.zip')]
        if len(zips) != 1:
            sys.exit('soak: fake-site wrote no settings archive')
        with zipfile.ZipFile(os.path.join(self.base, 'pack', zips[0])) as z:
            self.base_settings = {n: z.read(n) for n in z.namelist() if not n.endswith('/')}

    def command(self, harm):
        """The installer, or the harm's stand-in around it."""
        if not harm:
            return [self.bin]
        return [sys.executable, os.path.join(HERE, 'harm.py'), harm, self.bin]

    def try_mount(self):
        probe = os.path.join(self.work, 'probe')
        os.makedirs(probe)
        ok = subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=1m', 'soak', probe],
                            stderr=subprocess.DEVNULL).returncode == 0
        if ok:
            subprocess.run(['umount', probe])
        os.rmdir(probe)
        return ok

    def run(self, schedules):
        jobs = max(1, self.args.jobs)
        pending = list(schedules)
        lock = threading.Lock()

        def worker():
            while True:
                with lock:
                    if not pending:
                        return
                    schedule = pending.pop(0)
                schedule.run()
                done = self.stats.c['schedules']
                if not self.quiet and done % 25 == 0:
                    print(f'soak: {done} of {len(schedules)} schedules, {self.stats.c["violations"]} violations',
                          file=sys.stderr, flush=True)

        threads = [threading.Thread(target=worker) for _ in range(jobs)]
        started = time.time()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.report(time.time() - started)
        return not self.failed

    def report(self, seconds):
        if self.quiet:
            return
        c = self.stats.c
        faults = sorted((k[6:], v) for k, v in c.items() if k.startswith('fault:'))
        checks = sorted((k[6:], v) for k, v in c.items() if k.startswith('check:'))
        print(f'soak: {c["schedules"]} schedules, {c["actions"]} actions '
              f'(+{c["final runs"]} final clean runs) in {seconds:.0f} s')
        print('  faults injected: ' + (', '.join(f'{k} {v}' for k, v in faults) or 'none') +
              f' (network faults in {c["network fault sequences"]} sequences of 1, 2 or 4 attempts)')
        if c['diskfull skipped']:
            print(f'  disk-full faults skipped (no tmpfs could be mounted): {c["diskfull skipped"]}')
        print(f'  kills: {c["killed installer"]} killed the installer, {c["killed child"]} a child '
              f'(NeoForge\'s installer, a Java probe), {c["kill not reached"]} not reached')
        print(f'  second install requests: {c["second install sent"]} sent while the run went, '
              f'{c["second install too late"]} not sent (the run had ended)')
        print(f'  outcomes: {c["outcome ok"]} completed, {c["outcome error"]} ended with an error, '
              f'{c["outcome killed"]} killed')
        print(f'  invariant checks: {sum(v for _, v in checks)} (' +
              ', '.join(f'{k} {v}' for k, v in checks) + ')')
        print(f'  leftovers of a killed run that a later run did not need to touch: {c["stale leftovers"]}')
        print('  the player\'s habits: ' + (', '.join(f'{k[7:]} {v}' for k, v in sorted(c.items())
                                                    if k.startswith('player:')) or 'none'))
        print(f'  violations: {c["violations"]}')
        for seed, folder, problems in self.failed:
            print(f'\nFAILED schedule seed {seed}; folders kept in {folder}')
            for p in problems[:20]:
                print('  ' + p.replace('\n', '\n    '))
            print(f'  replay: make soak SOAK_RUNS=1 SOAK_SEED={seed}')
        if not self.failed and not self.args.keep:
            shutil.rmtree(self.work, ignore_errors=True)


def self_test(args, only=None):
    """Each harm of harm.py, done on its own short schedule, must be caught
    by its invariant, in a violation that names what it harmed."""
    soak = Soak(args, quiet=True)
    schedules = [Schedule(soak, 1, harm, plan) for harm, (_, plan) in harms.HARMS.items()
                 if not only or harm in only]
    soak.run(schedules)
    ok = True
    for sched in schedules:
        invariant = harms.HARMS[sched.harm][0]
        caught = [p for p in sched.problems if p.startswith(f'[{invariant}]')]
        missed = [what for what in sched.harmed if not any(what in p for p in caught)]
        if sched.harmed and not missed:
            print(f'soak self-test: harm "{sched.harm}" caught by invariant {invariant}, naming '
                  + ', '.join(sched.harmed))
            continue
        ok = False
        why = (f'invariant {invariant} did not name {missed}' if sched.harmed else
               'the harm was never done: its plan did not reach it')
        print(f'soak self-test: harm "{sched.harm}" NOT caught: {why}')
        for p in sched.problems[:10] or sched.journal[-10:]:
            print('  ' + p.replace('\n', '\n    '))
    shutil.rmtree(soak.work, ignore_errors=True)
    return ok


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default='build')
    ap.add_argument('--runs', type=int, default=20)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--seeds', default='')
    ap.add_argument('--jobs', type=int, default=2)
    ap.add_argument('--work', default='/tmp')
    ap.add_argument('--keep', action='store_true')
    ap.add_argument('--self-test', action='store_true',
                    help='first show that each invariant catches a harm done on purpose')
    ap.add_argument('--harms', default='', help='the self-test\'s harms only, these (comma-separated)')
    args = ap.parse_args()
    only = [h for h in args.harms.split(',') if h]
    if (args.self_test or only) and not self_test(args, only):
        sys.exit(1)
    if only or (args.self_test and args.runs == 0 and not args.seeds):
        return
    seeds = [int(s) for s in args.seeds.split(',') if s] or list(range(args.seed, args.seed + args.runs))
    soak = Soak(args)
    ok = soak.run([Schedule(soak, seed) for seed in seeds])
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
