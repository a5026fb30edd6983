#!/usr/bin/env python3
# Publishes an update of the fake site: version 1.0.3, demo-mod-1 changed,
# demo-mod-8 dropped, demo-mod-9 added.
import hashlib, json, sys
root = sys.argv[1]
p = json.load(open(root + '/pack/pack.json'))
def publish(name, data):
    open(root + '/mods/' + name, 'wb').write(data)
    return {'file': name, 'url': p['site'] + '/mods/' + name,
            'sha1': hashlib.sha1(data).hexdigest(), 'size': len(data)}
mods = [m for m in p['mods'] if m['file'] != 'demo-mod-8.jar']
mods[0] = publish('demo-mod-1.jar', b'changed ' * 40000)
mods.append(publish('demo-mod-9.jar', b'new mod ' * 30000))
p['mods'] = mods
p['version'] = '1.0.3'
json.dump(p, open(root + '/pack/pack.json', 'w'), ensure_ascii=False)
