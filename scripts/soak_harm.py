#!/usr/bin/env python3
# The soak's own test: stands in for the installer, runs the real one, and
# then does one harm that an invariant must catch, so that a soak which
# finds nothing is known to be able to find something.
#
#   soak_harm.py HARM INSTALLER [ARGS...]
#
# HARM: servers (tears the pack's servers.dat), options (changes the pack's
# options.txt), part (leaves a .part in the mods folder), outside (changes
# the player's world beside the pack), mod (tears a mod of the pack after a
# run that completed), message (reports an error as completion), retired
# (puts back every jar that a run took out of the mods folder).
import os
import subprocess
import sys

HARMS = {'servers': 1, 'options': 1, 'part': 2, 'outside': 3, 'mod': 1, 'message': 4, 'retired': 5}


def main():
    harm, program = sys.argv[1], sys.argv[2:]
    mc = os.environ['BRISVALDINE_MC_DIR']
    pack = os.path.join(mc, 'brisvaldine')
    cli = '--cli' in program
    mods = os.path.join(pack, 'mods')
    jars = {}
    if harm == 'retired' and os.path.isdir(mods):
        for name in os.listdir(mods):
            if name.endswith('.jar'):
                with open(os.path.join(mods, name), 'rb') as f:
                    jars[name] = f.read()
    p = subprocess.run(program, stdout=subprocess.PIPE if cli else None)
    out = p.stdout or b''
    status = p.returncode
    if harm == 'servers' and os.path.exists(os.path.join(pack, 'servers.dat')):
        path = os.path.join(pack, 'servers.dat')
        with open(path, 'rb') as f:
            data = f.read()
        with open(path, 'wb') as f:
            f.write(data[:len(data) // 2])
    elif harm == 'options' and os.path.isdir(pack):
        with open(os.path.join(pack, 'options.txt'), 'ab') as f:
            f.write(b'gamma:5\n')
    elif harm == 'part' and os.path.isdir(os.path.join(pack, 'mods')):
        with open(os.path.join(pack, 'mods', 'harm.jar.part'), 'wb') as f:
            f.write(os.urandom(16))
    elif harm == 'outside':
        with open(os.path.join(mc, 'saves', 'World', 'level.dat'), 'ab') as f:
            f.write(b'x')
    elif harm == 'mod' and status == 0:
        names = sorted(n for n in os.listdir(mods) if n.startswith('mod-') and n.endswith('.jar'))
        if names:
            with open(os.path.join(mods, names[0]), 'r+b') as f:
                f.truncate(10)
    elif harm == 'retired':
        for name, data in jars.items():
            if not os.path.exists(os.path.join(mods, name)):
                with open(os.path.join(mods, name), 'wb') as f:
                    f.write(data)
    elif harm == 'message' and cli and status == 1:
        lines = out.decode('utf-8', 'replace').split('\n')
        keep = [ln for ln in lines if ln.startswith('[')]
        out = ('\n'.join(keep) + '\nГОТОВО: всё хорошо\n').encode()
        status = 0
    sys.stdout.buffer.write(out)
    sys.stdout.flush()
    if status < 0:
        os.kill(os.getpid(), -status)  # killed as the installer was
    sys.exit(status)


if __name__ == '__main__':
    main()
