#!/usr/bin/env python3
# killpoints_check.py BEFORE AFTER REFERENCE: every game file in AFTER is whole: JSON
# files parse, every other file equals its copy in BEFORE or in REFERENCE
# (the result of a complete run), and a version marker that names the new
# version comes with every mod of the new list in place.
import hashlib, json, os, sys
before, after, ref = sys.argv[1:4]
bad = []
def rel_files(root):
    for d, dirs, files in os.walk(root):
        for f in files:
            yield os.path.relpath(os.path.join(d, f), root)
def read(root, rel):
    try:
        with open(os.path.join(root, rel), 'rb') as f: return f.read()
    except OSError: return None
for rel in rel_files(after):
    name = os.path.basename(rel)
    if name.endswith(('.part', '.tmp', '.bak')) or rel.startswith('libraries/'):
        continue
    data = read(after, rel)
    if name.endswith('.json'):
        try: json.loads(data)
        except Exception as e: bad.append(f'{rel}: unparseable ({e})')
    elif name == '.brisvaldine-pending':
        # Names the jars a run has put in place, each with the SHA-1 of what
        # it wrote: "<sha1> <name>" lines of mods of the new list.
        wanted = (read(ref, 'brisvaldine/mods/.brisvaldine') or b'').decode().split('\n')
        for line in data.decode('utf-8', 'replace').split('\n'):
            if not line:
                continue
            sha, _, mod = line.partition(' ')
            jar = read(ref, 'brisvaldine/mods/' + mod)
            if mod not in wanted or jar is None or hashlib.sha1(jar).hexdigest() != sha:
                bad.append(f'{rel}: names what the run did not put there: {line!r}')
    elif data not in (read(before, rel), read(ref, rel)):
        bad.append(f'{rel}: neither the old nor the new file ({len(data)} bytes)')
marker = read(after, 'brisvaldine/mods/.brisvaldine-version')
if marker is not None and marker == read(ref, 'brisvaldine/mods/.brisvaldine-version'):
    for mod in (read(ref, 'brisvaldine/mods/.brisvaldine') or b'').decode().split('\n'):
        if mod and read(after, 'brisvaldine/mods/' + mod) != read(ref, 'brisvaldine/mods/' + mod):
            bad.append(f'marker says complete but {mod} is not in place')
for b in bad: print('  ' + b)
sys.exit(1 if bad else 0)
