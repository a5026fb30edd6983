# One run of the installer within a schedule, as the mixin of a Schedule
# (schedule.py) that draws an action's faults, tells the site and strace
# about them, runs the command line or the window mode (with a second install
# request), and checks what the run left (invariants.py).
import glob
import hashlib
import json
import os
import subprocess
import time
import urllib.request

import check as C
from faults import KILL_SYSCALLS, PROFILES, strace_kill
import fakesite
from check import Violation

MB = 1 << 20


class Runs:
    def fetched_now(self):
        """What a run would fetch from the site now: (target, path)."""
        out = [('settings', f'/pack/overrides-{self.settings_sum()[:12]}.zip')]
        java = glob.glob(os.path.join(self.dir, 'data', '*', 'jre', 'bin', 'java'))
        if not java:
            out.append(('java', '/' + fakesite.JAVA_PATH))
        nf = 'neoforge-' + self.pack['neoforge']
        if not os.path.exists(os.path.join(self.mc, 'versions', nf, nf + '.json')):
            out.append(('neoforge', '/' + fakesite.neoforge_path(self.pack['neoforge'])))
        for name, data in sorted(self.pack['mods'].items()):
            if C.read(os.path.join(self.mods_dir, name)) != data:
                out.append(('mod', '/mods/' + name))
        return out

    def settings_sum(self):
        return hashlib.sha256(fakesite.settings_zip(self.pack['settings'])).hexdigest()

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
                               'profiles': [rng.choice(PROFILES) for _ in range(times)]})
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
            cmd = strace_kill(KILL_SYSCALLS[kill['syscall']], kill['when'], trace, kill.get('path')) + cmd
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
