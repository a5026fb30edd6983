#!/usr/bin/env python3
# killpoints_check.py BEFORE AFTER REFERENCE: every game file in AFTER is whole: JSON
# files parse, every other file equals its copy in BEFORE or in REFERENCE
# (the result of a complete run), and a version marker that names the new
# version comes with every mod of the new list in place.
import json, os, sys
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
        # Names the jars a run is putting in place: the new mod list, whole.
        if data != read(ref, 'brisvaldine/mods/.brisvaldine'):
            bad.append(f'{rel}: not the new mod list ({len(data)} bytes)')
    elif data not in (read(before, rel), read(ref, rel)):
        bad.append(f'{rel}: neither the old nor the new file ({len(data)} bytes)')
marker = read(after, 'brisvaldine/mods/.brisvaldine-version')
if marker is not None and marker == read(ref, 'brisvaldine/mods/.brisvaldine-version'):
    for mod in (read(ref, 'brisvaldine/mods/.brisvaldine') or b'').decode().split('\n'):
        if mod and read(after, 'brisvaldine/mods/' + mod) != read(ref, 'brisvaldine/mods/' + mod):
            bad.append(f'marker says complete but {mod} is not in place')
for b in bad: print('  ' + b)
sys.exit(1 if bad else 0)
