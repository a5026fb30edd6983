#!/usr/bin/env python3
# The scripts' fake site: one HTTP server on 127.0.0.1 (a port of its own)
# that serves a folder at its root, or (the soak) the folder of each schedule
# under /s<ID>/, and answers the requests it was told to with a fault
# (faults.py) instead; the code that publishes a version of the pack into
# such a folder (manifest, mods, settings archive, NeoForge's installer, a
# Java archive whose "java" plays Java and NeoForge's installer); and the
# folder that the end-to-end tests' fake site (the fake-site program) lays
# out.
#
#   scripts/lib/fakesite.py serve ROOT PORT   serves ROOT at / on PORT (0: any); prints its address
#   scripts/lib/fakesite.py update ROOT       publishes the next version of fake-site's pack in ROOT:
#                                             1.0.3, demo-mod-1 changed, demo-mod-8 dropped, demo-mod-9 added
import hashlib
import http.server
import io
import json
import os
import socket
import socketserver
import struct
import subprocess
import sys
import tarfile
import threading
import time
import urllib.parse
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faults  # noqa: E402
import pack as builtin  # noqa: E402

JAVA_PATH = 'adoptium/v3/binary/latest/21/ga/linux/x64/jre/hotspot/normal/eclipse'

def neoforge_path(version):
    return f'maven/releases/net/neoforged/neoforge/{version}/neoforge-{version}-installer.jar'


def escape_name(name):
    return name.replace(' ', '%20').replace("'", '%27').replace('+', '%2B')


# The stand-in for Java 21 and NeoForge's installer. It takes the NeoForge
# version from the installer it is given, so one runtime serves every
# NeoForge version a schedule publishes; anything else is not an installer.
JAVA_SCRIPT = r'''#!/bin/sh
if [ "$1" = "-version" ]; then
  echo 'openjdk version "21.0.5" 2024-10-15 LTS' >&2
  exit 0
fi
if [ "$1" = "-jar" ] && [ "$3" = "--install-client" ]; then
  nf=$(sed -n 's/^neoforge=//p' "$2")
  if [ -z "$nf" ]; then
    echo "Not a NeoForge installer: $2"
    exit 3
  fi
  dir="$4"
  id="neoforge-$nf"
  echo "Installing NeoForge $nf into $dir"
  a="$dir/versions/$id/$id.json" b="$dir/versions/1.21.1/1.21.1.json" c="$dir/versions/1.21.1/1.21.1.jar"
  fail() { rm -f "$a.tmp" "$b.tmp" "$c.tmp"; echo "$1"; exit 4; }
  mkdir -p "$dir/versions/$id" "$dir/versions/1.21.1" "$dir/libraries/net/neoforged" || fail "cannot create folders"
  printf '{"id":"%s","inheritsFrom":"1.21.1","type":"release","mainClass":"cpw.mods.bootstraplauncher.BootstrapLauncher","libraries":[{"name":"net.neoforged:neoforge:%s:universal"}],"arguments":{"game":["--fml.neoForgeVersion","%s"],"jvm":["-DlibraryDirectory=${library_directory}"]}}\n' "$id" "$nf" "$nf" > "$a.tmp" || fail "cannot write $a"
  printf '{"id":"1.21.1","type":"release","mainClass":"net.minecraft.client.main.Main","assets":"17","assetIndex":{"id":"17"},"javaVersion":{"majorVersion":21},"libraries":[{"name":"com.mojang:brigadier:1.3.10"}],"arguments":{"game":["--gameDir","${game_directory}"],"jvm":["-Xss1M"]}}\n' > "$b.tmp" || fail "cannot write $b"
  printf 'vanilla client jar' > "$c.tmp" || fail "cannot write $c"
  mv "$b.tmp" "$b" && mv "$c.tmp" "$c" && mv "$a.tmp" "$a" || fail "cannot rename"
  echo "Successfully installed client into launcher."
  exit 0
fi
echo "unexpected arguments: $*" >&2
exit 3
'''


def java_archive():
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode='w:gz', format=tarfile.PAX_FORMAT) as tar:
        def add(name, data=None, mode=0o644):
            info = tarfile.TarInfo(name)
            info.mtime = 0
            if data is None:
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                tar.addfile(info)
            else:
                info.size, info.mode = len(data), mode
                tar.addfile(info, io.BytesIO(data))
        add('jdk-21.0.5+11-jre/')
        add('jdk-21.0.5+11-jre/bin/')
        add('jdk-21.0.5+11-jre/bin/java', JAVA_SCRIPT.encode(), 0o755)
        add('jdk-21.0.5+11-jre/release', b'JAVA_VERSION="21.0.5"\n')
    return out.getvalue()


def settings_zip(files):
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        for name in sorted(files):
            info = zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, files[name])
    return out.getvalue()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + '.new', 'wb') as f:
        f.write(data)
    os.replace(path + '.new', path)


def publish(root, base, pack):
    """Writes one version of the pack into root, served at base. pack holds
    version, neoforge, mods {file: bytes} and settings {name: bytes}."""
    mods = []
    for name in sorted(pack['mods']):
        data = pack['mods'][name]
        write(os.path.join(root, 'mods', name), data)
        mods.append({'file': name, 'url': f'{base}/mods/{escape_name(name)}',
                     'sha1': hashlib.sha1(data).hexdigest(), 'size': len(data)})
    zdata = settings_zip(pack['settings'])
    zsum = hashlib.sha256(zdata).hexdigest()
    zname = f'pack/overrides-{zsum[:12]}.zip'
    write(os.path.join(root, zname), zdata)
    write(os.path.join(root, neoforge_path(pack['neoforge'])),
          b'PK stand-in installer jar\nneoforge=' + pack['neoforge'].encode() + b'\n')
    write(os.path.join(root, JAVA_PATH), java_archive())
    manifest = {
        'installer': builtin.INSTALLER, 'versionName': builtin.VERSION_NAME, 'site': base,
        'updateURL': base + '/pack/pack.json', 'overridesURL': f'{base}/{zname}',
        'overridesSHA256': zsum, 'name': builtin.NAME, 'id': builtin.ID,
        'version': pack['version'], 'mc': builtin.MC, 'neoforge': pack['neoforge'],
        'server': builtin.SERVER, 'mods': mods,
    }
    write(os.path.join(root, 'pack/pack.json'), json.dumps(manifest, ensure_ascii=False, indent=1).encode())
    return {'settings': '/' + zname, 'neoforge': '/' + neoforge_path(pack['neoforge']), 'java': '/' + JAVA_PATH}


class Schedule:
    """What the server knows of one schedule: its folder, the faults still to
    give, and a log of every request: (path, how it was answered)."""

    def __init__(self, root):
        self.root = root
        self.lock = threading.Lock()
        self.faults = {}   # path -> list of profiles, one per request to come
        self.log = []

    def set_faults(self, path, profiles):
        with self.lock:
            self.faults[path] = list(profiles)

    def clear(self):
        with self.lock:
            self.faults.clear()
            log, self.log = self.log, []
        return log

    def take(self, path):
        with self.lock:
            queue = self.faults.get(path)
            return queue.pop(0) if queue else 'ok'

    def record(self, path, how):
        with self.lock:
            self.log.append((path, how))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.close_connection = True
        if self.server.root is not None:
            sched, path = self.server.root, urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        else:
            parts = urllib.parse.urlsplit(self.path).path.split('/', 2)
            sched = self.server.schedules.get(parts[1]) if len(parts) == 3 else None
            if sched is None:
                return self.plain(404)
            path = '/' + urllib.parse.unquote(parts[2])
        full = os.path.normpath(os.path.join(sched.root, path.lstrip('/')))
        if not full.startswith(sched.root + os.sep) or not os.path.isfile(full):
            sched.record(path, 'missing')
            return self.plain(404)
        with open(full, 'rb') as f:
            body = f.read()
        how = sched.take(path)
        sched.record(path, how)
        try:
            self.answer(how, body)
        except OSError:
            pass  # the client went away; its attempt fails on its side

    def plain(self, status, body=b''):
        self.send_response(status, faults.STATUS_TEXT.get(status))
        self.send_header('Connection', 'close')
        if status != 204:
            self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if status != 204:
            self.wfile.write(body)

    def answer(self, how, body):
        if how in ('404', '500', '204'):
            return self.plain(int(how), b'' if how == '204' else b'fault\n')
        if how == '206':
            return self.plain(206, body)
        if how == 'wrong-bytes':
            return self.plain(200, b'X' * len(body))
        if how in faults.SLOW:
            # The whole body in twenty pieces over about a second and a half,
            # or (slow) over three seconds.
            self.send_response(200)
            self.send_header('Connection', 'close')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            step = max(1, -(-len(body) // 20))
            for i in range(0, len(body), step):
                self.wfile.write(body[i:i + step])
                self.wfile.flush()
                time.sleep(0.075 if how == 'trickle' else 0.15)
            return
        if how in ('reset', 'cut-length', 'cut-chunked'):
            half = body[:len(body) // 2]
            self.send_response(200)
            self.send_header('Connection', 'close')
            if how == 'cut-chunked':
                self.send_header('Transfer-Encoding', 'chunked')
                self.end_headers()
                if half:
                    self.wfile.write(b'%x\r\n' % len(half) + half + b'\r\n')
            else:
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                self.wfile.write(half)
            self.wfile.flush()
            if how == 'reset':
                # A zero linger makes the close a reset, before any FIN.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
                self.wfile.close()
                self.rfile.close()
                self.connection.close()
                self.wfile = io.BytesIO()  # what the server flushes after us
            return
        return self.plain(200, body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 64


def start(root=None, port=0):
    """The server on a loopback port (0: a free one), serving on a thread of
    its own: root at /, or the schedules put in its "schedules" under their
    names."""
    srv = Server(('127.0.0.1', port), Handler)
    srv.schedules = {}
    srv.root = Schedule(os.path.abspath(root)) if root else None
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv, f'http://127.0.0.1:{srv.server_address[1]}'


def lay_out(fake_site, root):
    """The end-to-end tests' site written into root by the fake-site program
    (its own server is stopped once it has said its address); that address."""
    p = subprocess.Popen([fake_site, root, '0'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    url = p.stdout.readline().decode().strip()
    p.terminate()
    p.wait()
    if not url:
        sys.exit(f'fakesite: {fake_site} wrote no site')
    return url


def publish_update(root):
    """The next version of fake-site's pack: 1.0.3, demo-mod-1 changed,
    demo-mod-8 dropped, demo-mod-9 added."""
    with open(os.path.join(root, 'pack', 'pack.json'), encoding='utf-8') as f:
        p = json.load(f)

    def mod(name, data):
        write(os.path.join(root, 'mods', name), data)
        return {'file': name, 'url': p['site'] + '/mods/' + name,
                'sha1': hashlib.sha1(data).hexdigest(), 'size': len(data)}
    mods = [m for m in p['mods'] if m['file'] != 'demo-mod-8.jar']
    mods[0] = mod('demo-mod-1.jar', b'changed ' * 40000)
    mods.append(mod('demo-mod-9.jar', b'new mod ' * 30000))
    p['mods'] = mods
    p['version'] = '1.0.3'
    write(os.path.join(root, 'pack', 'pack.json'), json.dumps(p, ensure_ascii=False).encode())


def main():
    args = sys.argv[1:]
    if len(args) == 3 and args[0] == 'serve':
        try:
            srv, url = start(args[1], int(args[2]))
        except OSError as e:
            sys.exit(f'fakesite: port {args[2]}: {e.strerror}')
        print(url, flush=True)
        threading.Event().wait()
    elif len(args) == 2 and args[0] == 'update':
        publish_update(args[1])
    else:
        sys.exit('usage: fakesite.py serve ROOT PORT | fakesite.py update ROOT')


if __name__ == '__main__':
    main()
