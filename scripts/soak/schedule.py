# One schedule of the soak: from its seed, 3 to 8 actions on one game folder
# (first install, rerun, update to a new pack version, switch of launcher)
# with the player's changes between them and a final clean run; or a plan
# laid down step by step (the self-test's). Its parts: runs.py (one run and
# its faults), player.py (the player's changes), invariants.py (the checks).
import collections
import json
import os
import random
import shutil
import subprocess
import traceback

import check as C
import fakesite
from check import Violation
from invariants import Invariants
from player import Player
from runs import Runs

MB = 1 << 20
# The game folder is a small file system of its own when one can be mounted,
# so that a disk can be made full.
TMPFS_SIZE = 24 * MB


class Schedule(Runs, Player, Invariants):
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
        self.soak.server.schedules[self.sid] = fakesite.Schedule(self.site_root)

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
        fakesite.publish(self.site_root, self.base_url, self.pack)
        for name, data in self.pack['mods'].items():
            self.published_mods[name].add(C.sha1(data))
        for name, data in self.pack['settings'].items():
            self.published_settings[name].add(C.sha1(data))
        self.published_lists.add(''.join(n + '\n' for n in sorted(self.pack['mods'], key=lambda s: s.encode())))
        self.published_versions.add(self.pack['version'])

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

    def final_run(self):
        """5: a clean run with no faults completes and leaves exactly the
        manifest's mods and the player's own."""
        self.note(f'final clean run ({self.mode})')
        self.stats.add('final runs')
        self.execute([])
        self.stats.add('check:5 final clean run')
        want = set(self.pack['mods']) | set(self.own_mods) | {C.MOD_LIST, C.VERSION_MARKER, C.PENDING}
        have = set(os.listdir(self.mods_dir))
        if have != want:
            self.fail(5, f'the mods folder holds {sorted(have - want)} more and {sorted(want - have)} less')
