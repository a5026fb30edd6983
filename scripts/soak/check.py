# The soak's readers and checks: a whole NBT reader for the server list, tree
# snapshots, and the texts the installer may end a run with.
import hashlib
import json
import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib'))
import pack  # noqa: E402

# The soak's site publishes under the built-in manifest's names.
PACK_ID, PACK_NAME, VERSION_NAME, MC, SERVER = pack.ID, pack.NAME, pack.VERSION_NAME, pack.MC, pack.SERVER
MOD_LIST, VERSION_MARKER, PENDING = pack.MOD_LIST, pack.VERSION_MARKER, pack.PENDING
DEFAULT_OPTIONS = b'lang:ru_ru\nrenderDistance:10\nsimulationDistance:8\n'
# NeoForge's stand-in leaves these in the game's "versions" besides the pack's own.
OWN_VERSIONS = (MC, VERSION_NAME)


def sha1(data):
    return hashlib.sha1(data).hexdigest()


def read(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except OSError:
        return None


# --- NBT: the whole file, every tag decoded ---------------------------------

class NbtError(Exception):
    pass


def _payload(data, pos, tag, depth=0):
    if depth > 512:
        raise NbtError('nested too deep')
    fixed = {1: 1, 2: 2, 3: 4, 4: 8, 5: 4, 6: 8}
    need = lambda n: pos + n <= len(data) or (_ for _ in ()).throw(NbtError('cut short'))
    if tag in fixed:
        need(fixed[tag])
        return data[pos:pos + fixed[tag]], pos + fixed[tag]
    if tag == 8:
        need(2)
        n = struct.unpack_from('>H', data, pos)[0]
        need(2 + n)
        return data[pos + 2:pos + 2 + n].decode('utf-8'), pos + 2 + n
    if tag in (7, 11, 12):
        need(4)
        n = struct.unpack_from('>i', data, pos)[0]
        if n < 0:
            raise NbtError('negative count')
        size = n * {7: 1, 11: 4, 12: 8}[tag]
        need(4 + size)
        return data[pos + 4:pos + 4 + size], pos + 4 + size
    if tag == 9:
        need(5)
        elem, n = data[pos], struct.unpack_from('>i', data, pos + 1)[0]
        pos += 5
        items = []
        for _ in range(max(n, 0)):
            item, pos = _payload(data, pos, elem, depth + 1)
            items.append(item)
        return items, pos
    if tag == 10:
        members = {}
        while True:
            need(1)
            t = data[pos]
            if t == 0:
                return members, pos + 1
            need(3)
            n = struct.unpack_from('>H', data, pos + 1)[0]
            need(3 + n)
            name = data[pos + 3:pos + 3 + n].decode('utf-8')
            members[name], pos = _payload(data, pos + 3 + n, t, depth + 1)
    raise NbtError(f'unknown tag {tag}')


def parse_servers(data):
    """The (name, ip) pairs of a servers.dat; NbtError when it does not parse
    whole, with nothing after the root."""
    if len(data) < 3 or data[0] != 10:
        raise NbtError('not an NBT compound')
    n = struct.unpack_from('>H', data, 1)[0]
    root, end = _payload(data, 3 + n, 10)
    if end != len(data):
        raise NbtError(f'{len(data) - end} bytes after the root')
    servers = root.get('servers', [])
    if not isinstance(servers, list):
        raise NbtError('servers is not a list')
    return [(s.get('name'), s.get('ip')) for s in servers if isinstance(s, dict)]


def _nbt_string(s):
    b = s.encode('utf-8')
    return struct.pack('>H', len(b)) + b


def server_entry(name, ip):
    return b'\x08' + _nbt_string('name') + _nbt_string(name) + b'\x08' + _nbt_string('ip') + _nbt_string(ip) + b'\x00'


def write_servers(servers):
    """A servers.dat as the game writes it: a root with a byte member before
    the list, and the list of the given entries."""
    body = b'\x01' + _nbt_string('hideAddress') + b'\x00'
    body += b'\x09' + _nbt_string('servers') + b'\x0a' + struct.pack('>i', len(servers))
    for name, ip in servers:
        body += server_entry(name, ip)
    return b'\x0a' + _nbt_string('') + body + b'\x00'


# --- trees -------------------------------------------------------------------

def snapshot(root, keep=lambda rel: True):
    """rel -> ('d',) | ('l', target) | ('f', sha1, mode) for everything below root."""
    out = {}
    for d, dirs, files in os.walk(root):
        dirs.sort()
        for name in dirs + files:
            full = os.path.join(d, name)
            rel = os.path.relpath(full, root)
            if not keep(rel):
                continue
            if os.path.islink(full):
                out[rel] = ('l', os.readlink(full))
            elif os.path.isdir(full):
                out[rel] = ('d',)
            else:
                out[rel] = ('f', sha1(read(full) or b''), os.stat(full).st_mode & 0o777)
        dirs[:] = [x for x in dirs if not os.path.islink(os.path.join(d, x))]
    return out


def outside_keep(rel):
    """Whether a path of the game directory lies outside what the installer
    may change: the pack folder, NeoForge's and the pack's versions, NeoForge's
    libraries and the official launcher's profile files."""
    top = rel.split(os.sep)[0]
    if top in (PACK_ID, 'libraries') or top.startswith('launcher_profiles'):
        return False
    if top == 'versions':
        parts = rel.split(os.sep)
        return len(parts) > 1 and not parts[1].startswith('neoforge-') and parts[1] not in OWN_VERSIONS
    return True


def leftovers(*roots):
    """Every .part or .tmp file below the roots, with its content's sum."""
    out = {}
    for root in roots:
        for d, dirs, files in os.walk(root):
            for name in files + dirs:
                if name.endswith(('.part', '.tmp')):
                    full = os.path.join(d, name)
                    out[full] = sha1(read(full) or b'') if os.path.isfile(full) else 'dir'
    return out


# --- the texts a run may end with ---------------------------------------------

def success_message(mode, version, memory_re=r'[3-6]'):
    if mode == 'tlauncher':
        return re.compile(re.escape(f'В TLauncher выбери версию «{VERSION_NAME}» (в списке версий, внизу) и нажми «Войти в игру». В настройках TLauncher дай игре ')
                          + memory_re + re.escape(' ГБ памяти. Твои другие версии и моды не тронуты.'))
    return re.compile(re.escape(f'Открой Minecraft Launcher, выбери внизу «{PACK_NAME} {version}» и нажми «Играть». Сервер уже в списке «Сетевая игра».'))


# (pattern of the whole error text, what it is about)
ERRORS = [
    (r'Не удалось скачать Java: (?P<cause>.+)', 'java'),
    (r'Не скачался NeoForge: (?P<cause>.+)', 'neoforge'),
    (r'NeoForge не установился\. Подробности в логе\.\n(?P<cause>.*)', 'neoforge-run'),
    (rf'Не удалось создать версию {VERSION_NAME}: (?P<cause>.+)', 'version'),
    (r'Не скачался мод (?P<mod>[^/\\]+?\.jar): (?P<cause>.+)', 'mod'),
    (r'Не скачались настройки сборки: (?P<cause>.+)', 'settings'),
    (r'Не удалось записать настройки: (?P<cause>.+)', 'settings-write'),
    (r'Не удалось добавить профиль в (?:launcher_profiles\.json|launcher_profiles_microsoft_store\.json): (?P<cause>.+)', 'profile'),
    (r'Не нашёл файл профилей Minecraft Launcher\. Запусти лаунчер один раз и повтори установку\.', 'no-profiles'),
    (r'Не нашёл официальный Minecraft Launcher\. Установи его, один раз запусти и войди в аккаунт, потом запусти установщик снова\.', 'no-official'),
    (r'Не нашёл TLauncher\. Установи его и один раз запусти любую версию, потом запусти установщик снова\.', 'no-tlauncher'),
]


def classify_error(text):
    """(kind, match) for a defined error text, or (None, None)."""
    for pattern, kind in ERRORS:
        m = re.fullmatch(pattern, text, re.S)
        if m:
            return kind, m
    return None, None


def final_line(out):
    """('ok', message) or ('error', text) from the command line's standard
    output, or (None, None) when it ends with neither. An error text may
    hold line feeds; a closing message is one line."""
    lines = out.split('\n')
    if out.endswith('\n'):
        lines.pop()
    if lines and lines[-1].startswith('ГОТОВО: '):
        return 'ok', lines[-1][len('ГОТОВО: '):]
    for i in range(len(lines) - 1, -1, -1):
        if lines[i].startswith('ОШИБКА: '):
            return 'error', '\n'.join(lines[i:])[len('ОШИБКА: '):]
    return None, None


def profiles_doc(path):
    data = read(path)
    if data is None:
        return None, None
    try:
        doc = json.loads(data)
    except ValueError as e:
        return data, f'does not parse ({e})'
    if not isinstance(doc, dict) or not isinstance(doc.get('profiles'), dict):
        return data, 'has no "profiles" object'
    return doc, None


class Violation(Exception):
    """Ends a schedule: what it found is in its problems."""
