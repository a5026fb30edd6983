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
# that replays it, and keeps its folders.
#
#   scripts/soak.sh [--build DIR] [--runs N] [--seed S] [--seeds A,B,...] [--jobs J]
#
# Schedule k of a run has the seed S + k, so "--runs 1 --seed S" replays it.
import argparse
import collections
import glob
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak_check as C  # noqa: E402
import soak_site  # noqa: E402

MB = 1 << 20
TMPFS_SIZE = 24 * MB
KILL_SYSCALLS = {'write': 'write,pwrite64', 'rename': 'rename,renameat,renameat2', 'unlink': 'unlink,unlinkat'}


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.c = collections.Counter()

    def add(self, key, n=1):
        with self.lock:
            self.c[key] += n


class Violation(Exception):
    pass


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
        self.server, self.url = soak_site.start()
        self.can_mount = self.try_mount()

    def write_base_site(self):
        # The end-to-end fake site lays out the folder; its own server is not used.
        p = subprocess.Popen([self.fake_site, self.base, '0'], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        p.stdout.readline()
        p.terminate()
        p.wait()
        zips = glob.glob(os.path.join(self.base, 'pack', 'overrides-*.zip'))
        if len(zips) != 1:
            sys.exit('soak: fake-site wrote no settings archive')
        import zipfile
        with zipfile.ZipFile(zips[0]) as z:
            self.base_settings = {n: z.read(n) for n in z.namelist() if not n.endswith('/')}

    def command(self, harm):
        """The installer, or the harm's stand-in around it."""
        if not harm:
            return [self.bin]
        here = os.path.dirname(os.path.abspath(__file__))
        return [sys.executable, os.path.join(here, 'soak_harm.py'), harm, self.bin]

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


class Schedule:
    def __init__(self, soak, seed, harm=None, plan=None):
        self.soak, self.seed = soak, seed
        self.harm, self.plan = harm, plan
        self.cmd = soak.command(harm)
        self.harmed = []
        self.stats = soak.stats
        self.rng = random.Random(seed)
        self.sid = f's{seed}' + (f'-{harm}' if harm else '')
        self.dir = os.path.join(soak.work, self.sid)
        self.mc = os.path.join(self.dir, 'mc')
        self.pack_dir = os.path.join(self.mc, C.PACK_ID)
        self.mods_dir = os.path.join(self.pack_dir, 'mods')
        self.site_root = os.path.join(self.dir, 'site')
        self.base_url = f'{soak.url}/{self.sid}'
        self.problems = []
        self.journal = []
        self.mounted = False

    # --- the run ------------------------------------------------------------

    def run(self):
        try:
            self.setup()
            if self.plan:
                self.run_plan()
            else:
                n = self.rng.randint(3, 8)
                kinds = ['install'] + [self.rng.choices(['rerun', 'update', 'switch'], [3, 4, 2])[0]
                                       for _ in range(n - 1)]
                for i, kind in enumerate(kinds):
                    if i > 0:
                        self.player_changes()
                    self.action(i, kind)
            self.final_run()
        except Violation:
            pass
        except Exception:
            self.problems.append('soak error: ' + traceback.format_exc())
        self.stats.add('schedules')
        if self.harm:
            log = C.read(os.path.join(self.dir, 'out', 'harm')) or b''
            self.harmed = [line for line in log.decode('utf-8').split('\n') if line]
        if self.problems:
            self.stats.add('violations', len(self.problems))
            with open(os.path.join(self.dir, 'journal.txt'), 'w') as f:
                f.write('\n'.join(self.journal + ['', 'VIOLATIONS:'] + self.problems) + '\n')
            if self.mounted and not self.harm:
                subprocess.run(['cp', '-a', self.mc, self.mc + '.kept'])
            if not self.harm:
                self.soak.failed.append((self.seed, self.dir, self.problems))
        self.soak.server.schedules.pop(self.sid, None)
        if self.mounted:
            subprocess.run(['umount', '-l', self.mc])
        if (self.harm or not self.problems) and not self.soak.args.keep:
            shutil.rmtree(self.dir, ignore_errors=True)

    def run_plan(self):
        """A schedule laid down step by step (the self-test's): actions with
        the faults named, and the player's changes named."""
        index = 0
        for step in self.plan:
            words = step.split()
            if words[0] == 'player':
                self.note('  player: ' + (self.player_change(' '.join(words[1:])) or 'nothing to do: ' + step))
                continue
            faults, changes = [], None
            for w in words[1:]:
                if w in ('official', 'tlauncher'):
                    self.mode = w
                elif w == 'retire':
                    changes = ['retire']
                elif w == 'second':
                    faults.append({'kind': 'second', 'delay': 0.3,
                                   'mode': 'tlauncher' if self.mode == 'official' else 'official'})
                else:  # PROFILExTIMES:TARGET
                    how, target = w.split(':')
                    profile, times = how.split('x')
                    faults.append({'kind': 'network', 'target': target, 'profiles': [profile] * int(times)})
            self.action(index, words[0], faults, changes)
            index += 1

    def note(self, text):
        self.journal.append(text)

    def fail(self, invariant, text, stop=False):
        self.problems.append(f'[{invariant}] {text}')
        self.note(f'  VIOLATION [{invariant}] {text}')
        if stop:
            raise Violation()

    # --- the folders, the site and the player ---------------------------------

    def setup(self):
        rng = self.rng
        for sub in ('mc', 'data', 'tmp', 'home', 'bin', 'canary/sub', 'out'):
            os.makedirs(os.path.join(self.dir, sub), exist_ok=True)
        if self.soak.can_mount:
            self.mounted = subprocess.run(['mount', '-t', 'tmpfs', '-o', f'size={TMPFS_SIZE}', 'soak',
                                           self.mc]).returncode == 0
        shutil.copytree(self.soak.base, self.site_root)
        self.pack = {'version': '1.1.0', 'neoforge': '21.1.268', 'mods': {},
                     'settings': dict(self.soak.base_settings)}
        names = ['Mod with blank+plus\'s.jar'] if rng.random() < 0.3 else []
        names += [f'mod-{k}.jar' for k in range(rng.randint(3, 6))]
        for name in names:
            self.pack['mods'][name] = self.blob(rng.randint(1, 300) * 1000)
        self.published_mods = collections.defaultdict(set)
        self.published_settings = collections.defaultdict(set)
        self.published_lists = set()
        self.published_versions = set()
        self.next_mod = len(names)
        self.publish()
        self.soak.server.schedules[self.sid] = soak_site.Schedule(self.site_root)

        # The player's game folder: TLauncher has made "versions" and the
        # official launcher its profiles file; other things of theirs around.
        w = self.put
        w('mc/versions/Fabric 1.20.1/Fabric 1.20.1.json', b'{"id":"Fabric 1.20.1"}\n')
        w('mc/versions/Fabric 1.20.1/Fabric 1.20.1.jar', self.blob(3000))
        w('mc/saves/World/level.dat', self.blob(2000))
        w('mc/mods/sodium.jar', self.blob(5000))
        w('mc/options.txt', b'lang:en_us\n')
        w('mc/servers.dat', C.write_servers([('Home', 'home.example')]))
        self.profiles = {'launcher_profiles.json': {'mine': {'name': 'Мой', 'type': 'custom',
                                                             'lastVersionId': 'Fabric 1.20.1'}}}
        if rng.random() < 0.3:
            self.profiles['launcher_profiles_microsoft_store.json'] = {'store': {'name': 'Store', 'type': 'custom'}}
        for name, profiles in self.profiles.items():
            w('mc/' + name, json.dumps({'profiles': profiles, 'settings': {'locale': 'ru_ru'},
                                        'version': 3}, ensure_ascii=False).encode())
        w('canary/a.txt', b'canary\n')
        w('canary/sub/b.bin', self.blob(4000))
        os.symlink('a.txt', os.path.join(self.dir, 'canary/link'))
        w('home/.bashrc', b'# mine\n')
        w('bin/java', b'#!/bin/sh\necho \'openjdk version "17.0.15"\' >&2\n', 0o755)
        self.own_mods = {}
        self.mine = {}
        self.link_targets = set()
        self.options = None
        self.servers = []
        self.outside = self.fences()
        self.mode = rng.choice(['official', 'tlauncher'])

    def put(self, rel, data, mode=0o644):
        path = os.path.join(self.dir, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
        os.chmod(path, mode)

    def blob(self, n):
        return self.rng.randbytes(n)

    def publish(self):
        soak_site.publish(self.site_root, self.base_url, self.pack)
        for name, data in self.pack['mods'].items():
            self.published_mods[name].add(C.sha1(data))
        for name, data in self.pack['settings'].items():
            self.published_settings[name].add(C.sha1(data))
        self.published_lists.add(''.join(n + '\n' for n in sorted(self.pack['mods'], key=lambda s: s.encode())))
        self.published_versions.add(self.pack['version'])

    def fences(self):
        """What the installer must never change: the game folder but for its
        own parts, a canary tree beside it, and the home folder. A file of the
        game folder that the player links to from the pack folder is written
        through the link (check 6 watches it), and a temporary file beside it
        may be left by a kill (check 2 watches those)."""
        def keep(rel):
            base = os.path.splitext(rel)[0] if rel.endswith(('.part', '.tmp')) else rel
            return C.outside_keep(rel) and rel not in self.link_targets and base not in self.link_targets
        return (C.snapshot(self.mc, keep), C.snapshot(os.path.join(self.dir, 'canary')),
                C.snapshot(os.path.join(self.dir, 'home')))

    def leftover_roots(self):
        return self.mc, os.path.join(self.dir, 'data'), os.path.join(self.dir, 'shared')

    def update_pack(self, changes=None):
        rng, pack = self.rng, self.pack
        if changes is None:
            changes = [c for c in ('add', 'change', 'retire', 'settings', 'neoforge') if rng.random() < 0.5] or ['change']
        mods = pack['mods']
        if 'add' in changes:
            for _ in range(rng.randint(1, 2)):
                mods[f'mod-{self.next_mod}.jar'] = self.blob(rng.randint(1, 300) * 1000)
                self.next_mod += 1
        if 'change' in changes and mods:
            for name in rng.sample(sorted(mods), rng.randint(1, min(2, len(mods)))):
                mods[name] = self.blob(rng.randint(1, 300) * 1000)
        if 'retire' in changes and len(mods) > 1:
            # A name that is the player's own jar too, now and then first.
            mine = sorted(set(mods) & set(self.own_mods))
            first = [rng.choice(mine)] if mine and rng.random() < 0.5 else []
            rest = sorted(set(mods) - set(first))
            for name in first + rng.sample(rest, rng.randint(1, min(2, len(mods) - 1)) - len(first)):
                del mods[name]
        if 'settings' in changes:
            pack['settings']['config/pack.toml'] = b'answer = %d\n' % rng.randint(0, 10 ** 6)
            pack['settings'][f'config/extra-{rng.randint(0, 99)}.toml'] = self.blob(rng.randint(10, 3000))
        if 'neoforge' in changes:
            pack['neoforge'] = f'21.1.{int(pack["neoforge"].split(".")[2]) + rng.randint(1, 20)}'
        major, minor, patch = map(int, pack['version'].split('.'))
        pack['version'] = f'{major}.{minor}.{patch + 1}'
        self.publish()
        self.note(f'  site publishes {pack["version"]}: {", ".join(changes)}; mods {sorted(mods)}; '
                  f'NeoForge {pack["neoforge"]}')

    def player_changes(self):
        done = []
        for change in ('own mod', 'options', 'server', 'profile', 'delete pack mod', 'damage pack mod',
                       'link', 'mode'):
            if self.rng.random() < (0.2 if change in ('link', 'mode') else 0.3):
                what = self.player_change(change)
                if what:
                    done.append(what)
        if done:
            self.note('  player: ' + ', '.join(done))

    def player_change(self, change):
        """One change of the player's; what was done, or None."""
        rng = self.rng
        words = change.split()
        if change.startswith('own mod'):
            # Now and then under a name the pack lists, will list next or
            # listed once: a jar of the player's that the pack names too.
            listed = sorted(set(self.pack['mods']) | {f'mod-{self.next_mod}.jar'} | set(self.published_mods))
            listed = [n for n in listed if not os.path.lexists(os.path.join(self.mods_dir, n))]
            name = rng.choice(listed) if listed and rng.random() < 0.5 and words == ['own', 'mod'] else \
                f'player-{len(self.own_mods)}.jar'
            mode = 0o600 if '0600' in words or (words == ['own', 'mod'] and rng.random() < 0.3) else 0o644
            self.own_mods[name] = self.blob(rng.randint(100, 20000))
            os.makedirs(self.mods_dir, exist_ok=True)
            path = os.path.join(self.mods_dir, name)
            self.write_as_player(path, self.own_mods[name])
            os.chmod(path, mode)
            self.keep_mine(path, self.own_mods[name])
            self.stats.add('player:own jar' + (' under a name of the pack\'s' if not name.startswith('player-') else '')
                           + (' 0600' if mode == 0o600 else ''))
            return f'own mod {name} {mode:o}'
        if change == 'options':
            self.options = b'lang:en_us\nfov:%d\nrenderDistance:%d\n' % (rng.randint(30, 110), rng.randint(2, 32))
            os.makedirs(self.pack_dir, exist_ok=True)
            path = os.path.join(self.pack_dir, 'options.txt')
            self.write_as_player(path, self.options)
            self.keep_mine(path, self.options)
            return change
        if change == 'server':
            path = os.path.join(self.pack_dir, 'servers.dat')
            data = C.read(path)
            try:
                listed = C.parse_servers(data) if data is not None else []
            except C.NbtError:
                return None  # already reported by the checks
            entry = (f'Свой {len(self.servers)}', f'mine{len(self.servers)}.example:{rng.randint(1, 65535)}')
            self.servers.append(entry)
            os.makedirs(self.pack_dir, exist_ok=True)
            self.write_as_player(path, C.write_servers(listed + [entry]))
            self.keep_mine(path)
            return change
        if change == 'profile':
            name = rng.choice(sorted(self.profiles))
            path = os.path.join(self.mc, name)
            doc, err = C.profiles_doc(path)
            if doc is None or err:
                return None
            key = f'player-{rng.randint(0, 10 ** 6)}'
            value = {'name': f'Игрок {key}', 'type': 'custom', 'lastVersionId': 'Fabric 1.20.1',
                     'created': '2024-01-01T00:00:00.000Z'}
            doc['profiles'][key] = value
            self.profiles[name][key] = value
            self.write_as_player(path, json.dumps(doc, indent=2, ensure_ascii=False).encode())
            return change
        if change in ('delete pack mod', 'damage pack mod'):
            present = sorted(n for n in self.pack['mods']
                             if n not in self.own_mods and os.path.isfile(os.path.join(self.mods_dir, n)))
            if not present:
                return None
            name = rng.choice(present)
            path = os.path.join(self.mods_dir, name)
            if change == 'delete pack mod':
                os.unlink(path)
            elif name in (C.read(os.path.join(self.mods_dir, C.MOD_LIST)) or b'').decode().split('\n'):
                # Still the pack's: the mod list of a complete install names it.
                junk = self.blob(100)
                self.published_mods[name].add(C.sha1(junk))
                self.write_as_player(path, junk)
            else:
                # Only a run that did not complete put it there: with other
                # bytes than that run wrote, the installer can't tell it from
                # a jar of the player's, and keeps it as one.
                self.own_mods[name] = self.blob(100)
                self.write_as_player(path, self.own_mods[name])
                self.keep_mine(path, self.own_mods[name])
            return change + ' ' + name
        if words[0] == 'link':
            return self.link(words[1] if len(words) > 1 else rng.choice(['servers', 'options', 'settings']))
        if change == 'mode':
            # chmod 600 on a file of the pack folder the player keeps: the
            # run that rewrites it must keep the mode.
            names = ['servers.dat', 'options.txt'] + sorted(n for n in self.pack['settings'] if n != 'servers.dat')
            paths = [os.path.join(self.pack_dir, n) for n in names] + \
                [os.path.join(self.mods_dir, n) for n in sorted(self.own_mods)]
            paths = [p for p in paths if os.path.isfile(p) and os.stat(p).st_mode & 0o777 != 0o600]
            if not paths:
                return None
            path = rng.choice(paths)
            os.chmod(path, 0o600)
            name = os.path.basename(path)
            data = self.own_mods.get(name) if os.path.dirname(path) == self.mods_dir else \
                C.read(path) if name == 'options.txt' else None
            if name == 'options.txt' and self.options is None:
                self.options = data
            self.keep_mine(path, data)
            self.stats.add('player:mode 0600')
            return f'chmod 600 {os.path.relpath(path, self.pack_dir)}'
        raise ValueError(f'no such change of the player\'s: {change}')

    def link(self, which):
        """The player keeps one of the pack folder's files elsewhere and links
        to it: servers.dat and options.txt to the game folder's own, a
        settings file to one in a folder beside the game's. A run writes the
        bytes into the file the link names, and the link stays."""
        if which == 'settings':
            names = sorted(n for n in self.pack['settings'] if n != 'servers.dat'
                           and os.path.isfile(os.path.join(self.pack_dir, n))
                           and not os.path.islink(os.path.join(self.pack_dir, n)))
            if not names:
                return None
            name = self.rng.choice(names)
            target = os.path.join(self.dir, 'shared', name.replace('/', '_'))
            path = os.path.join(self.pack_dir, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(path, target)
        else:
            name = 'servers.dat' if which == 'servers' else 'options.txt'
            path = os.path.join(self.pack_dir, name)
            if os.path.islink(path):
                return None
            target = os.path.join('..', name)
            # The game folder's own file is now shared: a run may write it.
            self.link_targets.add(name)
            if which == 'servers':
                self.servers = C.parse_servers(C.read(os.path.join(self.mc, name)))
            else:
                self.options = C.read(os.path.join(self.mc, name))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.lexists(path):
            os.unlink(path)
        os.symlink(target, path)
        self.keep_mine(path, self.options if which == 'options' else None)
        self.outside = self.fences()
        self.stats.add(f'player:link {which}')
        return f'link {os.path.relpath(path, self.pack_dir)} -> {target}'

    def keep_mine(self, path, data=None):
        """Records a file of the player's as it is now: link, mode, and the
        bytes (None: a run rewrites them by design, a settings file or
        servers.dat)."""
        self.mine[path] = {'link': os.readlink(path) if os.path.islink(path) else None,
                           'mode': os.stat(path).st_mode & 0o7777, 'data': data}

    def write_as_player(self, path, data):
        with open(path, 'wb') as f:
            f.write(data)

    # --- one action -----------------------------------------------------------

    def action(self, index, kind, faults=None, changes=None):
        if kind == 'update':
            self.update_pack(changes)
        elif kind == 'switch':
            self.mode = 'tlauncher' if self.mode == 'official' else 'official'
        if faults is None:
            faults = self.draw_faults()
        for f in faults:
            if f['kind'] == 'network' and 'path' not in f:
                f['path'] = next(p for t, p in self.fetched_now() if t == f['target'])
        self.note(f'action {index}: {kind} ({self.mode}); faults: {faults or "none"}')
        self.stats.add('actions')
        for f in faults:
            if f['kind'] == 'network':
                for profile in f['profiles']:
                    self.stats.add('fault:network ' + profile)
                self.stats.add('network fault sequences')
            else:
                self.stats.add('fault:' + f['kind'] + (' on a jar' if f['kind'] == 'kill' and 'path' in f else ''))
        self.execute(faults)

    def fetched_now(self):
        """What a run would fetch from the site now: (target, path)."""
        out = [('settings', f'/pack/overrides-{self.settings_sum()[:12]}.zip')]
        java = glob.glob(os.path.join(self.dir, 'data', '*', 'jre', 'bin', 'java'))
        if not java:
            out.append(('java', '/' + soak_site.JAVA_PATH))
        nf = 'neoforge-' + self.pack['neoforge']
        if not os.path.exists(os.path.join(self.mc, 'versions', nf, nf + '.json')):
            out.append(('neoforge', '/' + soak_site.neoforge_path(self.pack['neoforge'])))
        for name, data in sorted(self.pack['mods'].items()):
            if C.read(os.path.join(self.mods_dir, name)) != data:
                out.append(('mod', '/mods/' + name))
        return out

    def settings_sum(self):
        import hashlib
        return hashlib.sha256(soak_site.settings_zip(self.pack['settings'])).hexdigest()

    def draw_faults(self):
        rng = self.rng
        if rng.random() < 0.3:
            return []
        kinds = rng.sample(['network', 'network', 'network', 'kill', 'kill', 'diskfull', 'trickle', 'second'],
                           1 if rng.random() < 0.65 else 2)
        kinds = list(dict.fromkeys(kinds))  # one fault of a kind per action
        if 'kill' in kinds and 'second' in kinds:
            kinds.remove('second')
        faults = []
        fetched = self.fetched_now()
        for kind in kinds:
            if kind in ('network', 'trickle'):
                targets = sorted({t for t, _ in fetched})
                target = rng.choice(targets)
                path = rng.choice([p for t, p in fetched if t == target])
                if kind == 'trickle':
                    faults.append({'kind': kind, 'target': target, 'path': path})
                    continue
                # The first one, two or all four attempts fail, each its own way.
                times = rng.choices([1, 2, 4], [6, 2.5, 1.5])[0]
                faults.append({'kind': kind, 'target': target, 'path': path,
                               'profiles': [rng.choice(soak_site.PROFILES) for _ in range(times)]})
            elif kind == 'kill':
                sc = rng.choices(['write', 'rename', 'unlink'], [5, 3, 2])[0]
                fault = {'kind': kind, 'syscall': sc,
                         'when': rng.randint(1, {'write': 30, 'rename': 10, 'unlink': 5}[sc])}
                jars = [p[len('/mods/'):] for t, p in fetched if t == 'mod']
                if jars and rng.random() < 0.4:
                    # At a call on one jar this run fetches: strace counts per
                    # thread, so a plain count reaches the install thread's
                    # calls first and a download worker's rename never.
                    path = os.path.join(self.mods_dir, rng.choice(jars))
                    fault.update(when=rng.randint(1, 3) if sc == 'write' else 1,
                                 path=path + '.part' if sc == 'write' else path)
                faults.append(fault)
            elif kind == 'diskfull':
                free = rng.choice([rng.randint(0, 64 * 1024), rng.randint(64 * 1024, MB), rng.randint(MB, 3 * MB)])
                faults.append({'kind': kind, 'free': free})
            elif kind == 'second':
                faults.append({'kind': kind, 'mode': rng.choice(['official', 'tlauncher']),
                               'delay': round(rng.uniform(0, 1.5), 2)})
        return faults

    def env(self):
        d = self.dir
        env = {k: v for k, v in os.environ.items() if k not in ('JAVA_HOME', 'BRISVALDINE_OFFLINE', 'BRISVALDINE_BROWSER')}
        env.update(HOME=f'{d}/home', XDG_DATA_HOME=f'{d}/data', BRISVALDINE_MC_DIR=self.mc,
                   BRISVALDINE_UPDATE_URL=f'{self.base_url}/pack/pack.json', PATH=f'{d}/bin:/usr/bin:/bin',
                   TMPDIR=f'{d}/tmp', BRISVALDINE_E2E_SITE=self.base_url)
        if self.harm:
            env['SOAK_HARM_LOG'] = f'{d}/out/harm'
        return env

    def execute(self, faults, final=False):
        site = self.soak.server.schedules[self.sid]
        site.clear()
        for f in faults:
            if f['kind'] == 'network':
                site.set_faults(f['path'], f['profiles'])
            elif f['kind'] == 'trickle':
                site.set_faults(f['path'], ['trickle'])
            elif f['kind'] == 'second':
                # The settings archive comes slowly, so that the run lasts
                # past the second request unless it fails before it.
                site.set_faults(f'/pack/overrides-{self.settings_sum()[:12]}.zip', ['slow'])
        before_left = C.leftovers(*self.leftover_roots())
        before_tmp = set(os.listdir(os.path.join(self.dir, 'tmp')))
        # The pack's jars in place: a run replaces one, it never leaves none.
        self.jars_in_place = {n for n in self.pack['mods']
                              if n not in self.own_mods and os.path.lexists(os.path.join(self.mods_dir, n))}
        filler = None
        disk = next((f for f in faults if f['kind'] == 'diskfull'), None)
        if disk:
            if not self.mounted:
                self.stats.add('diskfull skipped')
            else:
                filler = os.path.join(self.mc, 'filler')
                st = os.statvfs(self.mc)
                size = max(0, st.f_bavail * st.f_frsize - disk['free'])
                with open(filler, 'wb') as fh:
                    fh.truncate(0)
                subprocess.run(['fallocate', '-l', str(size), filler])
        kill = next((f for f in faults if f['kind'] == 'kill'), None)
        second = next((f for f in faults if f['kind'] == 'second'), None)
        if second:
            outcome, text, extra = self.run_window(second)
        else:
            outcome, text, extra = self.run_cli(kill)
        if filler:
            os.unlink(filler)
        served = site.clear()
        self.note(f'  outcome: {outcome}: {text}' + (f' [{extra}]' if extra else ''))
        self.stats.add('outcome ' + outcome)
        if kill:
            self.stats.add({'killed': 'killed installer', 'child': 'killed child'}.get(extra, 'kill not reached'))

        self.settle()
        self.check_player_files(outcome)
        if outcome != 'killed':
            self.check_nothing_left(before_left, before_tmp, extra)
        self.check_fences()
        self.check_mine()
        if outcome != 'killed':
            self.check_outcome(outcome, text, faults, served, extra)
        if self.problems:
            raise Violation()

    def run_cli(self, kill):
        out = os.path.join(self.dir, 'out')
        cmd = self.cmd + ['--cli', self.mode]
        trace = os.path.join(out, 'trace')
        if kill:
            scs = KILL_SYSCALLS[kill['syscall']]
            cmd = ['strace', '-f', '-qq', '-o', trace, '-e', f'trace={scs}',
                   '-e', f'inject={scs}:signal=SIGKILL:when={kill["when"]}'] + \
                (['-P', kill['path']] if 'path' in kill else []) + cmd
        with open(os.path.join(out, 'stderr'), 'wb') as err:
            try:
                p = subprocess.run(cmd, env=self.env(), stdout=subprocess.PIPE, stderr=err, timeout=600)
            except subprocess.TimeoutExpired:
                self.fail(4, 'the run did not end within 10 minutes', stop=True)
        stdout = p.stdout.decode('utf-8', 'replace')
        with open(os.path.join(out, 'stdout'), 'w') as f:
            f.write(stdout)
        extra = ''
        if kill:
            if p.returncode == -9:
                return 'killed', f'{kill["syscall"]}:{kill["when"]}' + (f' on {kill["path"]}' if 'path' in kill else ''), 'killed'
            if 'killed by SIGKILL' in (C.read(trace) or b'').decode('utf-8', 'replace'):
                extra = 'child'
        kind, text = C.final_line(stdout)
        if kind is None or (kind == 'ok') != (p.returncode == 0) or p.returncode not in (0, 1):
            self.fail(4, f'status {p.returncode} with output ending {stdout[-300:]!r}', stop=True)
        return kind, text, extra

    def run_window(self, second):
        env = dict(self.env(), BRISVALDINE_BROWSER='1')
        with open(os.path.join(self.dir, 'out', 'stderr'), 'wb') as err:
            p = subprocess.Popen(self.cmd, env=env, stdout=subprocess.PIPE, stderr=err)
        try:
            address = p.stdout.readline().decode().strip()
            base, token = address.split('/#')

            def call(path, body=None):
                req = urllib.request.Request(f'{base}/api/{path}', method='POST', headers={'X-Token': token},
                                             data=json.dumps(body or {}).encode())
                with urllib.request.urlopen(req, timeout=30) as r:
                    return r.status, r.read()

            first = call('install', {'mode': self.mode})
            time.sleep(second['delay'])
            # Only while the run goes: one that has failed already may be
            # followed by a new one.
            sent = json.loads(call('progress')[1])['running']
            again = call('install', {'mode': second['mode']}) if sent else first
            self.stats.add('second install sent' if sent else 'second install too late')
            if first != (200, b'{"ok":true}') or again != (200, b'{"ok":true}'):
                self.fail(4, f'install requests answered {first} and {again}')
            deadline = time.time() + 600
            while True:
                snap = json.loads(call('progress')[1])
                if not snap['running']:
                    break
                if time.time() > deadline:
                    self.fail(4, 'the run did not end within 10 minutes', stop=True)
                time.sleep(0.2)
            call('quit')
            p.wait(timeout=20)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        if snap['mode'] != self.mode:
            self.fail(4, f'the second request changed the run\'s mode to {snap["mode"]}')
        logs = glob.glob(os.path.join(self.dir, 'data', '*', 'install.log'))
        headers = sum(line.count(', режим ') for log in logs for line in open(log, encoding='utf-8', errors='replace'))
        if headers != 1:
            self.fail(4, f'{headers} runs logged in install.log for two install requests')
        if snap['error']:
            return 'error', snap['error'], ''
        if not snap['done']:
            self.fail(4, f'the run stopped neither done nor failed: {snap}', stop=True)
        return 'ok', snap['message'], ''

    # --- the invariants -----------------------------------------------------------

    def settle(self):
        """A jar of the player's under a name the pack lists is replaced by
        design once a run puts the pack's jar there: from then on it is the
        pack's."""
        for name in sorted(self.own_mods):
            path = os.path.join(self.mods_dir, name)
            data = C.read(path)
            if data is not None and data != self.own_mods[name] and C.sha1(data) in self.published_mods.get(name, ()):
                del self.own_mods[name]
                self.mine.pop(path, None)
                self.stats.add('player:own jar replaced by the pack\'s')

    def check_player_files(self, outcome):
        """1: the player's entries in the files a run rewrites are kept (the
        server list, the profiles), and those files parse; the pack's own
        files in place are complete published ones."""
        self.stats.add('check:1 files whole')
        options = C.read(os.path.join(self.pack_dir, 'options.txt'))
        if self.options is None and options not in (None, C.DEFAULT_OPTIONS):
            self.fail(1, f'options.txt is neither absent nor the default: {options!r}')
        servers = C.read(os.path.join(self.pack_dir, 'servers.dat'))
        if servers is None:
            if self.servers:
                self.fail(1, 'servers.dat with the player\'s servers went')
        else:
            try:
                listed = C.parse_servers(servers)
                for entry in self.servers:
                    if entry not in listed:
                        self.fail(1, f'servers.dat lost the player\'s server {entry}')
                if outcome == 'ok' and (C.PACK_NAME, C.SERVER) not in listed and \
                        not any(ip == C.SERVER for _, ip in listed):
                    self.fail(4, 'completed, but the pack\'s server is not in servers.dat')
            except C.NbtError as e:
                self.fail(1, f'servers.dat does not parse: {e}')
        for name, mine in self.profiles.items():
            doc, err = C.profiles_doc(os.path.join(self.mc, name))
            if doc is None or err:
                self.fail(1, f'{name}: {err or "went"}')
                continue
            for key, value in mine.items():
                if doc['profiles'].get(key) != value:
                    self.fail(1, f'{name} lost or changed the player\'s profile {key}')
            if doc.get('settings') != {'locale': 'ru_ru'} or doc.get('version') != 3:
                self.fail(1, f'{name} lost its other members')
        for name in sorted(self.jars_in_place):
            if not os.path.lexists(os.path.join(self.mods_dir, name)):
                self.fail(1, f'mods/{name}: gone, where a jar of the pack\'s was in place before the run')
        if os.path.isdir(self.mods_dir):
            for entry in sorted(os.listdir(self.mods_dir)):
                full = os.path.join(self.mods_dir, entry)
                if entry in self.own_mods or entry.endswith(('.part', '.tmp')):
                    continue
                if entry == C.PENDING:
                    # "<sha1> <name>" lines: jars a run put there, each a published mod.
                    data = C.read(full)
                    ok = all(self.published_mods.get(name) and sha in self.published_mods[name]
                             for sha, _, name in (l.partition(' ') for l in data.decode('utf-8', 'replace').split('\n') if l))
                    if not ok:
                        self.fail(1, f'{entry} holds what no version published: {data[:200]!r}')
                elif entry in (C.MOD_LIST, C.VERSION_MARKER):
                    data = C.read(full)
                    ok = (data.decode('utf-8', 'replace') in self.published_versions if entry == C.VERSION_MARKER
                          else data.decode('utf-8', 'replace') in self.published_lists)
                    if not ok:
                        self.fail(1, f'{entry} holds what no version published: {data[:200]!r}')
                elif entry not in self.published_mods:
                    self.fail(1, f'mods/{entry}: neither the player\'s nor a mod the pack published')
                elif C.sha1(C.read(full) or b'') not in self.published_mods[entry]:
                    self.fail(1, f'mods/{entry}: torn (neither an old nor a new version)')
        for name, sums in self.published_settings.items():
            data = C.read(os.path.join(self.pack_dir, name))
            if data is not None and C.sha1(data) not in sums:
                self.fail(1, f'settings file {name}: torn')
        for rel in (f'versions/{C.VERSION_NAME}/{C.VERSION_NAME}.json',
                    f'versions/neoforge-{self.pack["neoforge"]}/neoforge-{self.pack["neoforge"]}.json'):
            data = C.read(os.path.join(self.mc, rel))
            if data is not None:
                try:
                    json.loads(data)
                except ValueError as e:
                    self.fail(1, f'{rel} does not parse: {e}')
        jar = C.read(os.path.join(self.mc, f'versions/{C.VERSION_NAME}/{C.VERSION_NAME}.jar'))
        if jar not in (None, b'vanilla client jar'):
            self.fail(1, f'versions/{C.VERSION_NAME}/{C.VERSION_NAME}.jar torn: {jar[:50]!r}')

    def check_mine(self):
        """6: every file of the player's that a run does not replace by design
        (the player's jars, options.txt) is byte for byte, mode and link as
        the player left it; one that a run rewrites by design (servers.dat, a
        settings file) keeps its mode, and a link stays the same link."""
        self.stats.add('check:6 the player\'s files as left')
        for path, was in sorted(self.mine.items()):
            rel = os.path.relpath(path, self.mc)
            link = os.readlink(path) if os.path.islink(path) else None
            if link != was['link']:
                self.fail(6, f'{rel}: ' + (f'a link to {link}' if link else 'a plain file' if os.path.exists(path)
                                            else 'went') +
                          (f', the player left a link to {was["link"]}' if was['link'] else
                           ', the player left a plain file'))
                continue
            try:
                mode = os.stat(path).st_mode & 0o7777
            except OSError:
                self.fail(6, f'{rel}: went')
                continue
            if mode != was['mode']:
                self.fail(6, f'{rel}: mode {mode:o}, the player left {was["mode"]:o}')
            if was['data'] is not None and C.read(path) != was['data']:
                self.fail(6, f'{rel}: changed')

    def check_nothing_left(self, before_left, before_tmp, extra):
        """2: no .part, .tmp or temporary folder left by a run that ended. A
        kill that stopped NeoForge's installer (our stand-in) instead of the
        installer may leave that program's own temporary files in versions."""
        self.stats.add('check:2 nothing left')
        after = C.leftovers(*self.leftover_roots())
        versions = os.path.join(self.mc, 'versions') + os.sep
        for path, digest in sorted(after.items()):
            if extra == 'child' and path.startswith(versions) and path not in before_left:
                self.stats.add('stale leftovers')
            elif before_left.get(path) != digest:
                self.fail(2, f'left behind: {os.path.relpath(path, self.dir)}')
            else:
                self.stats.add('stale leftovers')
        left = set(os.listdir(os.path.join(self.dir, 'tmp'))) - before_tmp
        if left:
            self.fail(2, f'temporary folder left: {sorted(left)}')

    def check_fences(self):
        """3: nothing outside the pack folder, the installer folder and the
        game's versions changed."""
        self.stats.add('check:3 outside untouched')
        now = self.fences()
        for label, was, is_ in zip(('game folder', 'canary', 'home'), self.outside, now):
            changed = sorted(set(was.items()) ^ set(is_.items()))
            if changed:
                self.fail(3, f'{label}: changed {sorted({c[0] for c in changed})[:10]}')

    def check_outcome(self, outcome, text, faults, served, extra):
        """4: success only with every mod in place and right; an error only
        with a defined text that a fault of this action explains."""
        self.stats.add('check:4 outcome')
        if outcome == 'ok':
            if not C.success_message(self.mode, self.pack['version']).fullmatch(text):
                self.fail(4, f'completed with the message {text!r}')
            self.check_complete()
            return
        kind, m = C.classify_error(text)
        if kind is None:
            if not (self.disk_full(faults) and 'No space left on device' in text):
                self.fail(4, f'an error text the program does not define: {text!r}')
            return
        last = {}
        for path, how in served:
            last[path] = how
        faulty = {p for p, how in last.items() if how not in ('ok', 'trickle', 'slow')}
        for path, how in served:
            if how == 'missing':
                self.fail(4, f'asked the site for {path}, which it never published')
        target_path = {'java': '/' + soak_site.JAVA_PATH,
                       'neoforge': '/' + soak_site.neoforge_path(self.pack['neoforge']),
                       'settings': f'/pack/overrides-{self.settings_sum()[:12]}.zip'}
        if kind == 'mod':
            if m['mod'] not in self.pack['mods']:
                self.fail(4, f'an error about {m["mod"]}, which is not a mod of the pack')
            target_path['mod'] = '/mods/' + m['mod']
        explained = False
        if kind in target_path and target_path[kind] in faulty:
            explained = True
            want = C.cause_for(last[target_path[kind]], kind)
            if want and m['cause'] != want:
                self.fail(4, f'the cause should be {want!r}: {text!r}')
        if kind == 'neoforge-run' and (target_path['neoforge'] in faulty or extra == 'child'):
            explained = True
        if kind == 'java' and extra == 'child':
            explained = True
        if self.disk_full(faults) and kind not in ('no-profiles', 'no-official', 'no-tlauncher'):
            explained = True
        if not explained:
            self.fail(4, f'an error that no fault of this run explains: {text!r}')

    def disk_full(self, faults):
        return self.mounted and any(f['kind'] == 'diskfull' for f in faults)

    def check_complete(self):
        mods = self.mods_dir
        for name, data in self.pack['mods'].items():
            if C.read(os.path.join(mods, name)) != data:
                self.fail(4, f'completed, but {name} is not in place with its sum')
        want_list = ''.join(n + '\n' for n in sorted(self.pack['mods'], key=lambda s: s.encode())).encode()
        if C.read(os.path.join(mods, C.MOD_LIST)) != want_list:
            self.fail(4, 'completed, but the mod list is not the manifest\'s')
        if C.read(os.path.join(mods, C.VERSION_MARKER)) != self.pack['version'].encode():
            self.fail(4, 'completed, but the version marker is not the manifest\'s')
        for name, data in self.pack['settings'].items():
            if C.read(os.path.join(self.pack_dir, name)) != data:
                self.fail(4, f'completed, but the settings file {name} is not the archive\'s')
        if self.mode == 'official':
            for name in self.profiles:
                doc, err = C.profiles_doc(os.path.join(self.mc, name))
                prof = (doc or {}).get('profiles', {}).get(C.PACK_ID) if not err else None
                if not isinstance(prof, dict) or prof.get('name') != f'{C.PACK_NAME} {self.pack["version"]}' \
                        or prof.get('lastVersionId') != C.VERSION_NAME or prof.get('gameDir') != self.pack_dir:
                    self.fail(4, f'completed, but {name} has no right profile of the pack')
        try:
            version = json.loads(C.read(os.path.join(self.mc, f'versions/{C.VERSION_NAME}/{C.VERSION_NAME}.json')) or b'')
            if version.get('id') != C.VERSION_NAME:
                self.fail(4, 'completed, but the pack\'s version file names another id')
        except ValueError:
            self.fail(4, 'completed, but the pack\'s version file does not parse')

    def final_run(self):
        """5: a clean run with no faults completes and leaves exactly the
        manifest's mods and the player's own."""
        self.note(f'final clean run ({self.mode})')
        self.stats.add('final runs')
        self.execute([])
        self.stats.add('check:5 final clean run')
        want = set(self.pack['mods']) | set(self.own_mods) | {C.MOD_LIST, C.VERSION_MARKER}
        have = set(os.listdir(self.mods_dir))
        if have != want:
            self.fail(5, f'the mods folder holds {sorted(have - want)} more and {sorted(want - have)} less')


def self_test(args, only=None):
    """Each harm of soak_harm.py, done on its own short schedule, must be
    caught by its invariant, in a violation that names what it harmed."""
    import soak_harm
    soak = Soak(args, quiet=True)
    schedules = [Schedule(soak, 1, harm, plan) for harm, (_, plan) in soak_harm.HARMS.items()
                 if not only or harm in only]
    soak.run(schedules)
    ok = True
    for sched in schedules:
        invariant = soak_harm.HARMS[sched.harm][0]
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
    if only:
        return
    seeds = [int(s) for s in args.seeds.split(',') if s] or list(range(args.seed, args.seed + args.runs))
    soak = Soak(args)
    ok = soak.run([Schedule(soak, seed) for seed in seeds])
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
