# The player, as the mixin of a Schedule (schedule.py) that changes the game
# folder between actions: own jars (some under names the pack lists or once
# listed, some of mode 0600), options, servers and profiles of their own, a
# file of the pack folder that is a link to one kept elsewhere, a jar of the
# pack's deleted or damaged. What the player leaves is recorded for the
# invariants (invariants.py) to hold the runs to.
import json
import os
import shutil

import check as C


class Player:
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
            else:
                # Other bytes than the installer wrote: it can't tell them
                # from a jar of the player's, and keeps them as one unless the
                # pack still lists the name (then its jar replaces them).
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
