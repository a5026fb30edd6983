#!/usr/bin/env python3
# The built-in manifest's names (pack/pack.json), for the scripts that
# publish or check a pack as the program knows it:
#   import pack; pack.ID ...          from Python (scripts/lib on sys.path)
#   scripts/lib/pack.py KEY           one member, printed, from a shell script
import json
import os
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
with open(os.path.join(ROOT, 'pack', 'pack.json'), encoding='utf-8') as _f:
    MANIFEST = json.load(_f)
ID, NAME, VERSION, VERSION_NAME, MC, SERVER, INSTALLER = (
    MANIFEST[k] for k in ('id', 'name', 'version', 'versionName', 'mc', 'server', 'installer'))
# The files the program keeps beside the mods: the list of the pack's jars,
# the version installed, the jars of a run that has not ended.
MOD_LIST, VERSION_MARKER, PENDING = f'.{ID}', f'.{ID}-version', f'.{ID}-pending'

if __name__ == '__main__':
    print(MANIFEST[sys.argv[1]])
