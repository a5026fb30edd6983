#!/usr/bin/env python3
# The soak's own test: stands in for the installer, runs the real one, and
# then does one harm that one branch of one invariant must catch, so that a
# soak which finds nothing is known to be able to find something.
#
#   harm.py HARM INSTALLER [ARGS...]
#
# Each harm writes what it harmed (a path, a name or a text) as a line to
# $SOAK_HARM_LOG; the self-test (soak.py --self-test) runs each harm's plan,
# a short schedule that reaches the branch, and wants a violation of the
# harm's invariant that names each of these lines.
import glob
import http.server
import json
import os
import subprocess
import sys
import threading
import urllib.error
import urllib.request

sys.path[:0] = [os.path.dirname(os.path.abspath(__file__)),
                os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib')]
import check as C  # noqa: E402

# harm: (invariant, plan). A plan is a list of steps: an action ("install",
# "rerun", "update", "switch") with a mode and faults ("404x4:mod": four 404
# answers to the first mod fetched; "second": a second install request while
# the run goes; "retire": the update drops a mod), or a change of the
# player's ("player own mod", "player own mod 0600", "player server",
# "player link options").
HARMS = {
    # 1: the pack's files whole, the player's entries kept
    'servers-torn': (1, ['install']),            # tears servers.dat: it does not parse
    'server-entry': (1, ['install', 'player server', 'rerun']),  # drops the player's server, file whole
    'profile': (1, ['install official']),        # drops the player's profile
    'options': (1, ['install']),                 # options.txt neither absent nor the default
    'settings-torn': (1, ['install']),           # tears a settings file
    'mod-torn': (1, ['install']),                # tears a mod after a run that completed
    'mod-gone': (1, ['install', 'rerun']),       # deletes a mod that was in place before the run
    'marker': (1, ['install']),                  # a version marker no version published
    # 2: nothing half-done left
    'part': (2, ['install']),                    # a .part in the mods folder
    'tmpdir': (2, ['install']),                  # a folder left in TMPDIR
    # 3: nothing outside changed
    'outside': (3, ['install']),                 # the player's world beside the pack
    # 4: the outcome
    'message': (4, ['install 404x4:mod']),       # an error reported as completion
    'undefined': (4, ['install 404x4:mod']),     # an error in words the program does not have
    'unexplained': (4, ['install']),             # an error that no fault explains
    'cause': (4, ['install 404x4:mod']),         # the wrong cause for the fault served
    'window-answer': (4, ['install second']),    # the second request refused
    'window-mode': (4, ['install second']),      # the run's mode changed
    'window-log': (4, ['install second']),       # two runs logged
    'window-stop': (4, ['install second']),      # the run ended neither done nor failed
    # 5: the final clean run
    'retired': (5, ['install', 'update retire']),  # puts back the jars a run took out
    # 6: the player's files as the player left them
    'own-mod': (6, ['install', 'player own mod', 'rerun']),             # deletes the player's jar
    'own-mode': (6, ['install', 'player own mod 0600', 'rerun']),       # makes a 0600 file 0644
    'own-link': (6, ['install', 'player link options', 'rerun']),       # a link becomes a file
}

PROXIED = ('window-answer', 'window-mode', 'window-stop')


class Context:
    def __init__(self):
        self.mc = os.environ['BRISVALDINE_MC_DIR']
        self.pack = os.path.join(self.mc, C.PACK_ID)
        self.mods = os.path.join(self.pack, 'mods')
        self.log = os.environ['SOAK_HARM_LOG']

    def record(self, what):
        with open(self.log, 'a', encoding='utf-8') as f:
            f.write(what + '\n')

    def jars(self, prefix):
        if not os.path.isdir(self.mods):
            return []
        return sorted(n for n in os.listdir(self.mods) if n.startswith(prefix) and n.endswith('.jar'))


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def error_line(out):
    """The index of the line with the run's error, or None."""
    lines = out.split(b'\n')
    return next((i for i in range(len(lines) - 1, -1, -1) if lines[i].startswith('ОШИБКА: '.encode())), None)


def harm_files(harm, ctx, jars_before):
    pack, mods = ctx.pack, ctx.mods
    servers = os.path.join(pack, 'servers.dat')
    if harm == 'servers-torn' and os.path.isfile(servers):
        data = C.read(servers)
        write(servers, data[:len(data) // 2])
        ctx.record('servers.dat')
    elif harm == 'server-entry' and os.path.isfile(servers):
        listed = C.parse_servers(C.read(servers))
        kept = [e for e in listed if not e[0].startswith('Свой')]
        if kept != listed:
            write(servers, C.write_servers(kept))
            ctx.record('servers.dat')
    elif harm == 'profile':
        path = os.path.join(ctx.mc, 'launcher_profiles.json')
        doc = json.loads(C.read(path))
        if doc['profiles'].pop('mine', None):
            write(path, json.dumps(doc).encode())
            ctx.record('launcher_profiles.json')
    elif harm == 'options' and os.path.isfile(os.path.join(pack, 'options.txt')):
        with open(os.path.join(pack, 'options.txt'), 'ab') as f:
            f.write(b'gamma:5\n')
        ctx.record('options.txt')
    elif harm == 'settings-torn' and os.path.isfile(os.path.join(pack, 'config', 'pack.toml')):
        with open(os.path.join(pack, 'config', 'pack.toml'), 'r+b') as f:
            f.truncate(3)
        ctx.record('config/pack.toml')
    elif harm == 'mod-torn':
        names = ctx.jars('mod-')
        if names:
            with open(os.path.join(mods, names[0]), 'r+b') as f:
                f.truncate(10)
            ctx.record(names[0])
    elif harm == 'mod-gone':
        for name in sorted(n for n in jars_before if n.startswith('mod-'))[:1]:
            os.unlink(os.path.join(mods, name))
            ctx.record(name)
    elif harm == 'marker' and os.path.isfile(os.path.join(mods, C.VERSION_MARKER)):
        write(os.path.join(mods, C.VERSION_MARKER), b'0.0.1')
        ctx.record(C.VERSION_MARKER)
    elif harm == 'part' and os.path.isdir(mods):
        write(os.path.join(mods, 'harm.jar.part'), os.urandom(16))
        ctx.record('harm.jar.part')
    elif harm == 'tmpdir':
        os.makedirs(os.path.join(os.environ['TMPDIR'], 'brisvaldine-harm'))
        ctx.record('brisvaldine-harm')
    elif harm == 'outside':
        with open(os.path.join(ctx.mc, 'saves', 'World', 'level.dat'), 'ab') as f:
            f.write(b'x')
        ctx.record('saves/World/level.dat')
    elif harm == 'retired':
        for name, data in sorted(jars_before.items()):
            if not os.path.exists(os.path.join(mods, name)):
                write(os.path.join(mods, name), data)
                ctx.record(name)
    elif harm == 'own-mod':
        for name in ctx.jars('player-')[:1]:
            os.unlink(os.path.join(mods, name))
            ctx.record(name)
    elif harm == 'own-mode':
        for name in ctx.jars('player-'):
            path = os.path.join(mods, name)
            if os.stat(path).st_mode & 0o777 == 0o600:
                os.chmod(path, 0o644)
                ctx.record(name)
    elif harm == 'own-link' and os.path.islink(os.path.join(pack, 'options.txt')):
        path = os.path.join(pack, 'options.txt')
        data = C.read(path)
        os.unlink(path)
        write(path, data)
        ctx.record('options.txt')
    elif harm == 'window-log':
        for log in glob.glob(os.path.join(os.environ['XDG_DATA_HOME'], '*', 'install.log')):
            with open(log, 'a', encoding='utf-8') as f:
                f.write(f'2024/01/01 00:00:00 {C.PACK_NAME} 0.0.1, режим official, linux/amd64\n')
            ctx.record('install.log')


def harm_outcome(harm, ctx, out, status):
    """The command line's output and status as the harm reports them."""
    i = error_line(out)
    lines = out.split(b'\n')
    if harm == 'message' and i is not None:
        lines[i:] = ['ГОТОВО: всё хорошо'.encode(), b'']
        ctx.record('всё хорошо')
        return b'\n'.join(lines), 0
    if harm == 'undefined' and i is not None:
        lines[i:] = ['ОШИБКА: что-то сломалось'.encode(), b'']
        ctx.record('что-то сломалось')
    elif harm == 'cause' and i is not None and 'сервер ответил 404 Not Found'.encode() in lines[i]:
        lines[i] = lines[i].replace(b'404 Not Found', b'500 Internal Server Error')
        ctx.record('сервер ответил 500 Internal Server Error')
    elif harm == 'unexplained' and status == 0:
        names = ctx.jars('mod-')
        if names:
            while lines and not lines[-1]:
                lines.pop()
            lines[-1:] = [f'ОШИБКА: Не скачался мод {names[0]}: сервер ответил 404 Not Found'.encode(), b'']
            ctx.record(names[0])
            return b'\n'.join(lines), 1
    return b'\n'.join(lines), status


def proxy(harm, ctx, upstream):
    """A server in front of the window mode's that changes its answers; its
    address."""
    installs = []

    def edit(path, data):
        if harm == 'window-answer' and path == '/api/install':
            installs.append(path)
            if len(installs) == 2:
                ctx.record('{"ok":false}')
                return b'{"ok":false}'
        if path == '/api/progress':
            snap = json.loads(data)
            if harm == 'window-mode' and not snap['running']:
                snap['mode'] = 'tlauncher' if snap['mode'] == 'official' else 'official'
                ctx.record(f'mode to {snap["mode"]}')
            elif harm == 'window-stop' and not snap['running']:
                snap['done'], snap['error'] = False, ''
                ctx.record('neither done nor failed')
            return json.dumps(snap, ensure_ascii=False).encode()
        return data

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get('Content-Length') or 0))
            req = urllib.request.Request(upstream + self.path, data=body, method='POST',
                                         headers={'X-Token': self.headers.get('X-Token', '')})
            try:
                with urllib.request.urlopen(req, timeout=60) as r:
                    status, data = r.status, r.read()
            except urllib.error.HTTPError as e:
                status, data = e.code, e.read()
            data = edit(self.path, data)
            self.send_response(status)
            self.send_header('Content-Length', str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return f'http://127.0.0.1:{srv.server_address[1]}'


def run_window(harm, ctx, program):
    p = subprocess.Popen(program, stdout=subprocess.PIPE)
    line = p.stdout.readline()
    if harm in PROXIED and b'/#' in line:
        base, token = line.decode().strip().split('/#')
        line = f'{proxy(harm, ctx, base)}/#{token}\n'.encode()
    sys.stdout.buffer.write(line)
    sys.stdout.flush()
    rest = p.stdout.read()
    sys.stdout.buffer.write(rest)
    return p.wait()


def main():
    harm, program = sys.argv[1], sys.argv[2:]
    ctx = Context()
    jars = {}
    if harm in ('retired', 'mod-gone'):
        jars = {n: C.read(os.path.join(ctx.mods, n)) for n in ctx.jars('')}
    if '--cli' in program:
        p = subprocess.run(program, stdout=subprocess.PIPE)
        out, status = harm_outcome(harm, ctx, p.stdout, p.returncode)
    else:
        out, status = b'', run_window(harm, ctx, program)
    harm_files(harm, ctx, jars)
    sys.stdout.buffer.write(out)
    sys.stdout.flush()
    if status < 0:
        os.kill(os.getpid(), -status)  # killed as the installer was
    sys.exit(status)


if __name__ == '__main__':
    main()
