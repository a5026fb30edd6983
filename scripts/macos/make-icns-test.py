#!/usr/bin/env python3
"""Tests of make-icns.py: the files it writes, read back by an independent
reader, and the images it refuses."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "make-icns.py")
ICON = os.path.join(HERE, "..", "..", "pack", "icon.png")


def png(width, height):
    """A small valid grey PNG of the given size."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + b"\x80" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def read_icns(data):
    """(type, payload) pairs; fails on any length that does not add up."""
    assert data[:4] == b"icns", data[:4]
    (total,) = struct.unpack(">I", data[4:8])
    assert total == len(data), (total, len(data))
    entries, at = [], 8
    while at < total:
        kind = data[at:at + 4]
        (length,) = struct.unpack(">I", data[at + 4:at + 8])
        assert length >= 8 and at + length <= total, (kind, length)
        entries.append((kind, data[at + 8:at + length]))
        at += length
    return entries


class MakeIcns(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def file(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_script(self, *images):
        out = os.path.join(self.dir, "out.icns")
        r = subprocess.run([sys.executable, SCRIPT, out, *images], capture_output=True, text=True)
        data = None
        if os.path.exists(out):
            with open(out, "rb") as f:
                data = f.read()
        return r, data

    def test_pack_icon(self):
        with open(ICON, "rb") as f:
            icon = f.read()
        r, data = self.run_script(ICON)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_icns(data), [(b"ic07", icon)])

    def test_sizes_in_order(self):
        images = {size: png(size, size) for size in (512, 16, 32, 256)}
        paths = [self.file(f"{s}.png", d) for s, d in images.items()]
        r, data = self.run_script(*paths)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read_icns(data), [(b"icp4", images[16]), (b"icp5", images[32]),
                                           (b"ic08", images[256]), (b"ic09", images[512])])

    def test_refused(self):
        cases = [
            ("not a PNG", [("a.png", b"GIF89a not a png at all, long enough to look at")], "not a PNG"),
            ("no header", [("a.png", b"\x89PNG\r\n\x1a\n")], "IHDR"),
            ("not square", [("a.png", png(128, 64))], "128x64"),
            ("no type for the size", [("a.png", png(100, 100))], "100x100"),
            ("two of a size", [("a.png", png(32, 32)), ("b.png", png(32, 32))], "second 32-pixel"),
        ]
        for what, images, message in cases:
            with self.subTest(what):
                paths = [self.file(name, data) for name, data in images]
                r, data = self.run_script(*paths)
                self.assertEqual(r.returncode, 1)
                self.assertIn(message, r.stderr)
                self.assertIsNone(data, "no file after a refusal")
        r, _ = self.run_script(os.path.join(self.dir, "missing.png"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("missing.png", r.stderr)


if __name__ == "__main__":
    unittest.main()
