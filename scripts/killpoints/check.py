#!/usr/bin/env python3
# The game folder after a kill point, walked together with the trees it is
# compared with (libraries/ and ".part", ".tmp" and ".bak" files aside):
#
#   check.py kill BEFORE AFTER REFERENCE
#     after the kill: every file is the one in BEFORE or in REFERENCE (the
#     result of a complete run); a file in both is still there; a profiles
#     file holds the player's profiles and members as one of the two does;
#     a version marker that names the new version comes with every mod of
#     the new list in place.
#   check.py rerun REFERENCE AFTER
#     after the rerun: the same files as REFERENCE with the same bytes (a
#     profiles file: the same document but for the time of the edit).
import hashlib
import json
import os
import sys


def files(root):
    out = set()
    for d, dirs, names in os.walk(os.path.join(root, 'mc')):
        for name in names:
            rel = os.path.relpath(os.path.join(d, name), os.path.join(root, 'mc'))
            if not name.endswith(('.part', '.tmp', '.bak')) and not rel.startswith('libraries' + os.sep):
                out.add(rel)
    return out


ROOTS = []  # the trees of this check, longest first


def read(root, rel):
    """The file's bytes with any tree's own path (the version file and the
    profile name the pack folder; a tree copied from another names that one)
    written as <ROOT>."""
    try:
        with open(os.path.join(root, 'mc', rel), 'rb') as f:
            data = f.read()
    except OSError:
        return None
    for r in ROOTS:
        data = data.replace(r.encode(), b'<ROOT>')
    return data


def profiles(data):
    """A profiles file as a document without the edit's "lastUsed" times, or
    why it is none."""
    try:
        doc = json.loads(data)
        for p in doc['profiles'].values():
            p.pop('lastUsed', None)
        return doc
    except (ValueError, KeyError, TypeError, AttributeError) as e:
        return f'unparseable ({e!r})'


def profiles_differ(data, old, new):
    """Why a profiles file is not made of the old document's and the new
    one's parts: each profile and member one of theirs, and a profile that
    both hold (the player's own) still there. A file the run made has no old
    document: what is added to it may still be missing."""
    doc = profiles(data)
    if isinstance(doc, str):
        return doc
    docs = [d for d in (profiles(old) if old else None, profiles(new) if new else None) if isinstance(d, dict)]
    bad = []
    have = doc['profiles']
    for key in sorted(set(have) | {k for d in docs for k in d['profiles']}):
        if key not in have:
            if len(docs) == 2 and all(key in d['profiles'] for d in docs):
                bad.append(f'lost the profile {key}')
        elif not any(d['profiles'].get(key) == have[key] for d in docs):
            bad.append(f'the profile {key} is neither its old nor its new one')
    for key in sorted((set(doc) | {k for d in docs for k in d}) - {'profiles'}):
        if not any(d.get(key) == doc.get(key) for d in docs):
            bad.append(f'the member {key} is neither its old nor its new one')
    return '; '.join(bad) or None


def differs(rel, data, old, new):
    """Why the file is neither the old one nor the new one, or None."""
    if os.path.basename(rel).startswith('launcher_profiles'):
        return profiles_differ(data, old, new)
    if data in (old, new):
        return None
    if rel.endswith('.json'):
        try:
            json.loads(data)
        except ValueError as e:
            return f'unparseable ({e})'
    return f'neither the old nor the new file ({len(data)} bytes)'


def check_kill(before, after, ref):
    bad = []
    mods_list = (read(ref, 'brisvaldine/mods/.brisvaldine') or b'').decode().split('\n')
    old_list = (read(before, 'brisvaldine/mods/.brisvaldine') or b'').decode().split('\n')
    for rel in sorted(files(before) | files(after) | files(ref)):
        data = read(after, rel)
        if data is None:
            if read(before, rel) is not None and read(ref, rel) is not None:
                bad.append(f'{rel}: gone (it was there, and a complete run keeps it)')
            continue
        if os.path.basename(rel) == '.brisvaldine-pending':
            # Names the jars a run has put in place, each with the SHA-1 of
            # what it wrote: "<sha1> <name>" lines of mods of the new list.
            # A jar of the old install is named too, with the SHA-1 it had
            # before the run (one the run retires or replaces).
            for line in data.decode('utf-8', 'replace').split('\n'):
                sha, _, mod = line.partition(' ')
                jar = read(ref, 'brisvaldine/mods/' + mod)
                old_jar = read(before, 'brisvaldine/mods/' + mod)
                ours = mod in mods_list and jar is not None and hashlib.sha1(jar).hexdigest() == sha
                retiring = (mod in old_list and old_jar is not None
                            and hashlib.sha1(old_jar).hexdigest() == sha)
                if line and not ours and not retiring:
                    bad.append(f'{rel}: names what the run did not put there: {line!r}')
            continue
        if rel == 'brisvaldine/mods/.brisvaldine' and data != read(before, rel):
            # Before a dropped mod's jar goes, its name leaves the old list.
            kept = [n for n in old_list if n and n in mods_list]
            if data == (''.join(n + '\n' for n in kept) or '\n').encode():
                continue
        why = differs(rel, data, read(before, rel), read(ref, rel))
        if why:
            bad.append(f'{rel}: {why}')
    marker = read(after, 'brisvaldine/mods/.brisvaldine-version')
    if marker is not None and marker == read(ref, 'brisvaldine/mods/.brisvaldine-version'):
        for mod in mods_list:
            if mod and read(after, 'brisvaldine/mods/' + mod) != read(ref, 'brisvaldine/mods/' + mod):
                bad.append(f'marker says complete but {mod} is not in place')
    return bad


def check_rerun(ref, after):
    bad = []
    for rel in sorted(files(ref) | files(after)):
        data = read(after, rel)
        if data is None:
            bad.append(f'{rel}: missing')
        elif read(ref, rel) is None:
            bad.append(f'{rel}: not left by a clean run')
        else:
            why = differs(rel, data, read(ref, rel), read(ref, rel))
            if why:
                bad.append(f'{rel}: {why}')
    for d, dirs, names in os.walk(os.path.join(after, 'mc')):
        bad += [f'{os.path.relpath(os.path.join(d, n), after)}: left behind'
                for n in names if n.endswith('.part')]
    return bad


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    ROOTS.extend(sorted((os.path.abspath(a) for a in args), key=len, reverse=True))
    bad = check_kill(*args) if mode == 'kill' else check_rerun(*args)
    for b in bad:
        print('    ' + b)
    sys.exit(1 if bad else 0)


if __name__ == '__main__':
    main()
