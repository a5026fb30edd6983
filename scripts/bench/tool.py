#!/usr/bin/env python3
"""Helpers of scripts/bench/bench.sh (see there).

  bench_tool.py site DATA PACK_JSON BIG_BYTES
      Writes DATA/site: the mods with the names and sizes of PACK_JSON's (random
      bytes), one big mod, and the manifests pack.json.in and big.json.in
      whose mod addresses start with @BASE@ (bench.sh fills in the server's
      address). Also the stand-in java on DATA/bin, NeoForge's and Minecraft's
      version files in DATA/game (as NeoForge's installer leaves them), and
      DATA/curl.cfg.in (curl's list of addresses and output files).
  bench_tool.py startup BINARY RUNS REQUESTS OUT_JSON
      Starts the program RUNS times in browser mode, timing exec to the page
      address on its standard output; on each start asks "/api/state" and
      "/api/progress" REQUESTS times (a new connection each, as curl would).
  bench_tool.py packbytes PACK_JSON
      Prints the sum of the mods' sizes.
  bench_tool.py summary DIR
      Reads the hyperfine, time, start-up and shaped-link results in DIR,
      prints the table and the ratios, and writes DIR/results.md.
"""
import glob, hashlib, http.client, json, os, signal, statistics, subprocess, sys, time, urllib.parse


def write_random(path, size):
    h = hashlib.sha1()
    chunk = 1 << 20
    with open(path, "wb") as f:
        left = size
        while left > 0:
            b = os.urandom(min(chunk, left))
            h.update(b)
            f.write(b)
            left -= len(b)
    return h.hexdigest()


def site(data, pack_json, big_bytes):
    root = os.path.join(data, "site")
    os.makedirs(os.path.join(root, "mods"), exist_ok=True)
    os.makedirs(os.path.join(root, "pack"), exist_ok=True)
    pack = json.load(open(pack_json))
    real = pack["mods"]
    mods = []
    for m in real:
        path = os.path.join(root, "mods", m["file"])
        sha = write_random(path, m["size"])
        mods.append({"file": m["file"], "url": "@BASE@/mods/" + urllib.parse.quote(m["file"]),
                     "sha1": sha, "size": m["size"]})
    # curl's config: each address with the file it goes to.
    with open(os.path.join(data, "curl.cfg.in"), "w") as f:
        for m in mods:
            f.write('url = "%s"\noutput = "@OUT@/%s"\n' % (m["url"], m["file"]))
    with open(os.path.join(root, "pack", "pack.json.in"), "w") as f:
        json.dump(dict(pack, mods=mods), f, ensure_ascii=False, indent=1)
    big = "big-mod-1g.jar"
    sha = write_random(os.path.join(root, "mods", big), big_bytes)
    p = dict(pack, mods=[{"file": big, "url": "@BASE@/mods/" + big, "sha1": sha, "size": big_bytes}])
    with open(os.path.join(root, "pack", "big.json.in"), "w") as f:
        json.dump(p, f, ensure_ascii=False, indent=1)

    # Java 21 on PATH: only asked for its version, NeoForge being in place.
    os.makedirs(os.path.join(data, "bin"), exist_ok=True)
    java = os.path.join(data, "bin", "java")
    with open(java, "w") as f:
        f.write("#!/bin/sh\necho 'openjdk version \"21.0.5\" 2024-10-15 LTS' >&2\nexit 0\n")
    os.chmod(java, 0o755)

    # What NeoForge's installer leaves in the game folder.
    neo = "neoforge-" + pack["neoforge"]
    mc = pack["mc"]
    game = os.path.join(data, "game")
    for d in (neo, mc):
        os.makedirs(os.path.join(game, "versions", d), exist_ok=True)
    with open(os.path.join(game, "versions", neo, neo + ".json"), "w") as f:
        json.dump({"id": neo, "inheritsFrom": mc, "type": "release",
                   "mainClass": "cpw.mods.bootstraplauncher.BootstrapLauncher",
                   "libraries": [{"name": "net.neoforged:neoforge:%s:universal" % pack["neoforge"]}],
                   "arguments": {"game": ["--fml.neoForgeVersion", pack["neoforge"]],
                                 "jvm": ["-DlibraryDirectory=${library_directory}"]}}, f)
    with open(os.path.join(game, "versions", mc, mc + ".json"), "w") as f:
        json.dump({"id": mc, "type": "release", "mainClass": "net.minecraft.client.main.Main",
                   "assets": "17", "assetIndex": {"id": "17"}, "javaVersion": {"majorVersion": 21},
                   "libraries": [{"name": "com.mojang:brigadier:1.3.10"}],
                   "arguments": {"game": ["--gameDir", "${game_directory}"], "jvm": ["-Xss1M"]}}, f)
    with open(os.path.join(game, "versions", mc, mc + ".jar"), "wb") as f:
        f.write(b"vanilla client jar")
    with open(os.path.join(game, "TlauncherProfiles.json"), "w") as f:
        f.write("{}")


def get(port, path, token):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    t0 = time.perf_counter()
    c.request("GET", path, headers={"X-Token": token})
    r = c.getresponse()
    r.read()
    t1 = time.perf_counter()
    c.close()
    if r.status != 200:
        raise SystemExit("%s: status %d" % (path, r.status))
    return t1 - t0


def startup(binary, runs, requests, out):
    env = dict(os.environ, BRISVALDINE_BROWSER="1", BRISVALDINE_OFFLINE="1")
    starts, state, prog = [], [], []
    for _ in range(runs):
        t0 = time.perf_counter()
        p = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = p.stdout.readline().decode().strip()
        starts.append(time.perf_counter() - t0)
        try:
            u = urllib.parse.urlsplit(line)
            if not u.port or not u.fragment:
                raise SystemExit("no page address printed: %r" % line)
            for _ in range(requests):
                state.append(get(u.port, "/api/state", u.fragment))
                prog.append(get(u.port, "/api/progress", u.fragment))
        finally:
            p.send_signal(signal.SIGTERM)
            p.wait()
    json.dump({"startup": starts, "state": state, "progress": prog}, open(out, "w"))


def stats(times):
    return statistics.median(times), min(times), max(times)


def summary(d):
    def hf(name):
        p = os.path.join(d, name + ".json")
        if not os.path.exists(p):
            return None
        try:
            r = json.load(open(p))["results"][0]
        except (ValueError, KeyError, IndexError):
            return None  # still being written by a section running beside this one
        return stats(r["times"])

    def rss(name):
        p = os.path.join(d, name + ".rss")
        if not os.path.exists(p):
            return None
        kb = [int(l.split()[0]) for l in open(p) if l.strip()]
        return max(kb)

    rows = [
        ("install", "Full install of the mods (installer, HTTP)"),
        ("curl", "curl --parallel --parallel-max 4 (fetch only)"),
        ("curl_sha1", "curl, then openssl sha1 over the files"),
        ("install_https", "Full install of the mods (installer, HTTPS)"),
        ("curl_https", "curl --parallel --parallel-max 4 over HTTPS"),
        ("repair", "Repair run, everything in place (installer)"),
        ("sha1", "openssl sha1 over the same files"),
    ]
    lines = ["| Case | median (s) | min (s) | max (s) |", "|---|---:|---:|---:|"]
    res = {}
    for key, label in rows:
        s = hf(key)
        if s is None:
            continue
        res[key] = s
        lines.append("| %s | %.3f | %.3f | %.3f |" % (label, *s))

    su = os.path.join(d, "startup.json")
    if os.path.exists(su):
        j = json.load(open(su))
        for key, label in (("startup", "Start-up: exec to page address"),
                           ("state", 'GET "/api/state" (new connection)'),
                           ("progress", 'GET "/api/progress" (new connection)')):
            s = stats([t * 1000 for t in j[key]])
            res[key] = s
            lines.append("| %s | %.2f ms | %.2f ms | %.2f ms |" % (label, *s))

    lines += ["", "| Peak RSS of the installer (max of its runs) | KiB |", "|---|---:|"]
    rss_rows = [("install", "Full install, 59 mods, HTTP"), ("install_https", "Full install, 59 mods, HTTPS"),
                ("repair", "Repair, 59 mods"), ("big_install", "Full install, one 1 GiB mod"),
                ("big_repair", "Repair, one 1 GiB mod")]
    peaks = {}
    for key, label in rss_rows:
        k = rss(key)
        if k is None:
            continue
        peaks[key] = k
        lines.append("| %s | %d |" % (label, k))

    def ratio(a, b):
        return res[a][0] / res[b][0] if a in res and b in res else None

    checks = []
    r = ratio("install", "curl")
    if r is not None:
        checks.append(("full install / curl fetch", r, "<= 1.20", r <= 1.2))
    r = ratio("install", "curl_sha1")
    if r is not None:
        checks.append(("full install / (curl + openssl sha1)", r, "< 1.00", r < 1.0))
    r = ratio("install_https", "curl_https")
    if r is not None:
        checks.append(("full install HTTPS / curl fetch HTTPS", r, "<= 1.20", r <= 1.2))
    r = ratio("install_https", "install")
    if r is not None:
        checks.append(("full install HTTPS / HTTP (cost of TLS)", r, "(info)", True))
    r = ratio("repair", "sha1")
    if r is not None:
        checks.append(("repair / openssl sha1 (one process)", r, "<= 0.60", r <= 0.6))
    if peaks:
        m = max(peaks.values())
        checks.append(("largest peak RSS (MiB)", m / 1024, "< 20", m < 20 * 1024))
    if "startup" in res:
        checks.append(("start-up median (ms)", res["startup"][0], "< 50", res["startup"][0] < 50))

    # The player's link: one table row per profile and scheme.
    metas = sorted(glob.glob(os.path.join(d, "shaped_*.meta.json")),
                   key=lambda p: (-json.load(open(p))["mbit"], p))
    if metas:
        lines += ["", "| Shaped link | rate | RTT | limit (s) | wire floor (s) | install median (min-max) | "
                  "curl median (min-max) | install/limit | install/wire | install/curl | install - curl (RTTs) | load |",
                  "|---|---:|---:|---:|---:|---|---|---:|---:|---:|---:|---|"]
    for p in metas:
        name = os.path.basename(p)[:-len(".meta.json")]
        m = json.load(open(p))
        inst, curl = hf(name + "_install"), hf(name + "_curl")
        if inst is None or curl is None:
            continue
        rate = m["mbit"] * 1e6 / 8
        limit = m["bytes"] / rate
        wire = m["wire_install"] / rate
        rtt = m["rtt_ms"] / 1000
        scheme = name.rsplit("_", 1)[1].upper()
        lines.append("| %s | %g Mbit/s | %g ms | %.2f | %.2f | %.2f (%.2f-%.2f) | %.2f (%.2f-%.2f) | %.3f | %.3f | %.4f | %+.1f | %s |"
                     % (scheme, m["mbit"], m["rtt_ms"], limit, wire, *inst, *curl, inst[0] / limit,
                        inst[0] / wire, inst[0] / curl[0], (inst[0] - curl[0]) / rtt, " ".join(m["load"])))
        label = "%s %g Mbit/s %g ms" % (scheme, m["mbit"], m["rtt_ms"])
        checks.append(("shaped %s: install / physical limit" % label, inst[0] / limit, "<= 1.06",
                       inst[0] <= 1.06 * limit))
        checks.append(("shaped %s: (install - curl) / RTT" % label, (inst[0] - curl[0]) / rtt, "<= 2",
                       inst[0] <= curl[0] + 2 * rtt))
        checks.append(("shaped %s: wire floor / physical limit" % label, wire / limit, "(info)", True))

    lines += ["", "| Target | value | target | met |", "|---|---:|---|---|"]
    for name, v, t, ok in checks:
        lines.append("| %s | %.3f | %s | %s |" % (name, v, t, "yes" if ok else "**no**"))
    text = "\n".join(lines) + "\n"
    open(os.path.join(d, "results.md"), "w").write(text)
    print(text)


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "site":
        site(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif cmd == "startup":
        startup(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    elif cmd == "packbytes":
        print(sum(m["size"] for m in json.load(open(sys.argv[2]))["mods"]))
    elif cmd == "summary":
        summary(sys.argv[2])
    else:
        raise SystemExit("unknown command " + cmd)
