#!/usr/bin/env python3
"""Makes an Apple icon file (.icns) from PNG images.

    make-icns.py OUT.icns IMAGE.png [IMAGE.png ...]

An .icns file is the magic "icns" and the file's length (big-endian, 32
bits), then one entry per image: a four-letter type naming the size, the
entry's length with its 8-byte head, and the PNG file as it is. Each image
must be square and of a size that has a type (16 to 1024 pixels, below); the
pack's 128-pixel icon becomes one "ic07" entry. The file is written under a
temporary name and renamed into place, so a failed run leaves no half file.
"""
import os
import struct
import sys

# Edge length in pixels -> the entry type that holds a PNG of that size.
TYPES = {
    16: b"icp4",
    32: b"icp5",
    64: b"icp6",
    128: b"ic07",
    256: b"ic08",
    512: b"ic09",
    1024: b"ic10",
}
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class BadImage(Exception):
    pass


def png_size(data, name):
    """The width and height from a PNG's header chunk."""
    if not data.startswith(PNG_SIGNATURE):
        raise BadImage(f"{name}: not a PNG file")
    # The first chunk must be IHDR: length 13, then width and height.
    if len(data) < 33 or data[12:16] != b"IHDR":
        raise BadImage(f"{name}: PNG without its IHDR header")
    return struct.unpack(">II", data[16:24])


def make_icns(images):
    """The .icns bytes for (name, PNG bytes) pairs."""
    entries = {}
    for name, data in images:
        width, height = png_size(data, name)
        if width != height or width not in TYPES:
            sizes = ", ".join(str(s) for s in sorted(TYPES))
            raise BadImage(f"{name}: {width}x{height}; an icon image is square, of {sizes} pixels")
        if width in entries:
            raise BadImage(f"{name}: a second {width}-pixel image")
        entries[width] = data
    body = b"".join(TYPES[size] + struct.pack(">I", len(data) + 8) + data
                    for size, data in sorted(entries.items()))
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    out, paths = argv[1], argv[2:]
    try:
        images = []
        for path in paths:
            with open(path, "rb") as f:
                images.append((path, f.read()))
        icns = make_icns(images)
    except (OSError, BadImage) as e:
        print(f"make-icns: {e}", file=sys.stderr)
        return 1
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(icns)
    os.replace(tmp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
