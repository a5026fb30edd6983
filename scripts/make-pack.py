#!/usr/bin/env python3
"""Rebuilds the pack's built-in files from their sources, byte for byte.

  pack/overrides/...      -> pack/overrides.zip (deflated, fixed times, mode 0600)
  name and server of pack/pack.json -> servers.dat inside the archive
  the archive's SHA-256   -> "overridesSHA256" and "overridesURL" of pack/pack.json
  the drawing below       -> pack/icon.png

Run it after changing any of them; a unit test checks that the manifest's sum
matches the archive.
"""
import hashlib, io, json, os, struct, sys, zipfile, zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
PACK = os.path.join(ROOT, "pack")
FIXED_TIME = (2024, 1, 1, 0, 0, 0)


def nbt_string(s):
    b = s.encode("utf-8")
    return struct.pack(">H", len(b)) + b


def servers_dat(name, ip):
    # An uncompressed NBT root compound with an empty name, holding the list
    # "servers" of one compound with the strings "name" and "ip".
    entry = b"\x08" + nbt_string("name") + nbt_string(name) + b"\x08" + nbt_string("ip") + nbt_string(ip) + b"\x00"
    return b"\x0a" + nbt_string("") + b"\x09" + nbt_string("servers") + b"\x0a" + struct.pack(">i", 1) + entry + b"\x00"


def build_zip(files):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data in files:
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = (0o100600) << 16
            z.writestr(info, data, compresslevel=9)
    return buf.getvalue()


ICON = """
................
......3333......
.....322223.....
....32211223....
...3221111223...
..322111111223..
..321111111123..
..321144441123..
..321444444123..
..321444444123..
..322144441223..
...3221111223...
....32211223....
.....322223.....
......3333......
................
"""


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def build_icon():
    # A 16 x 16 drawing scaled to 128 x 128: an indexed PNG with a tRNS chunk,
    # so it has an alpha channel and stays a few hundred bytes.
    rows = [r for r in ICON.strip().splitlines()]
    palette = [(0, 0, 0), (0x4c, 0xc9, 0x7a), (0x2f, 0x8f, 0x55), (0x1d, 0x3b, 0x2f), (0xf4, 0xd0, 0x5c)]
    alpha = [0, 255, 255, 255, 255]
    scale = 8
    raw = b""
    for r in rows:
        line = bytes(0 if c == "." else int(c) for c in r for _ in range(scale))
        raw += (b"\x00" + line) * scale
    ihdr = struct.pack(">IIBBBBB", 128, 128, 8, 3, 0, 0, 0)
    plte = b"".join(bytes(c) for c in palette)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"PLTE", plte) +
            png_chunk(b"tRNS", bytes(alpha)) + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def main():
    manifest_path = os.path.join(PACK, "pack.json")
    with open(manifest_path, encoding="utf-8") as f:
        manifest = json.load(f)
    src = os.path.join(PACK, "overrides")
    files = []
    for rel in ["CustomSkinLoader/CustomSkinLoader.json", "config/simplebackups-common.toml"]:
        with open(os.path.join(src, rel), "rb") as f:
            files.append((rel, f.read()))
    files.append(("servers.dat", servers_dat(manifest["name"], manifest["server"])))
    archive = build_zip(files)
    with open(os.path.join(PACK, "overrides.zip"), "wb") as f:
        f.write(archive)
    digest = hashlib.sha256(archive).hexdigest()
    manifest["overridesSHA256"] = digest
    manifest["overridesURL"] = manifest["site"].rstrip("/") + "/pack/overrides-" + digest[:12] + ".zip"
    with open(manifest_path, "w", encoding="utf-8") as f:
        f.write(json.dumps(manifest, ensure_ascii=False, indent=1) + "\n")
    with open(os.path.join(PACK, "icon.png"), "wb") as f:
        f.write(build_icon())
    print("overrides.zip", len(archive), "bytes, sha256", digest)


if __name__ == "__main__":
    sys.exit(main())
