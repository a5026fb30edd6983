# The six invariants the soak checks after every action of a schedule, as
# the mixin of a Schedule (schedule.py) that reads what a run left: the
# player's files whole and kept (1), nothing half-done left (2), nothing
# outside changed (3), an outcome that the faults explain (4), the final
# clean run (5, in schedule.py) and the player's files as left (6).
import json
import os

import check as C
from faults import SLOW, cause_for
import fakesite


class Invariants:
    def published_list_or_less(self, text):
        """A mod list a version published, or one with names taken out: a run
        takes a dropped mod's name out before it retires the jar."""
        names = [n for n in text.split('\n') if n]
        if text != (''.join(n + '\n' for n in names) or '\n'):
            return False
        return any(set(names) <= set(p.split('\n')) for p in self.published_lists)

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
                          else self.published_list_or_less(data.decode('utf-8', 'replace')))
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
        faulty = {p for p, how in last.items() if how != 'ok' and how not in SLOW}
        for path, how in served:
            if how == 'missing':
                self.fail(4, f'asked the site for {path}, which it never published')
        target_path = {'java': '/' + fakesite.JAVA_PATH,
                       'neoforge': '/' + fakesite.neoforge_path(self.pack['neoforge']),
                       'settings': f'/pack/overrides-{self.settings_sum()[:12]}.zip'}
        if kind == 'mod':
            if m['mod'] not in self.pack['mods']:
                self.fail(4, f'an error about {m["mod"]}, which is not a mod of the pack')
            target_path['mod'] = '/mods/' + m['mod']
        explained = False
        if kind in target_path and target_path[kind] in faulty:
            explained = True
            want = cause_for(last[target_path[kind]], kind)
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
