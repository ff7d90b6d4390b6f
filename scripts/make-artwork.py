#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the PNG images in res/ from their sources.

The two pointing-hand cursors are pixel art, drawn below row by row, because a cursor must be
sharp to the pixel. The icon, the help glyph and the About picture are drawn as SVG in
res/artwork/ and rendered with rsvg-convert (Debian package librsvg2-bin).

Run from anywhere: python3 scripts/make-artwork.py
"""

import os
import struct
import subprocess
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RES = os.path.join(ROOT, "res")
ART = os.path.join(RES, "artwork")

# Cursor pixels: '#' black outline, 'o' white fill, '-' transparent. 32 x 32; the fingertip, the
# hot spot the cursor code sets, is the middle black pixel of row 1: (12, 1).
HAND4 = """
--------------------------------
-----------###------------------
----------#ooo#-----------------
----------#ooo#-----------------
----------#ooo#-----------------
----------#ooo#-----------------
----------#ooo#-----------------
----------#ooo#-----------------
----------#ooo###---------------
----------#ooo#oo##-------------
----------#ooo#ooo###-----------
----------#ooo#ooo#oo##---------
----------#ooo#ooo#ooo##--------
----------#ooo#ooo#ooo#o#-------
----------#ooo#ooo#ooo#oo#------
----###---#ooo#ooo#ooo#oo#------
---#ooo#--#oooooooooooooo#------
---#oooo#-#oooooooooooooo#------
----#oooo##oooooooooooooo#------
----#ooooo#oooooooooooooo#------
-----#ooooooooooooooooooo#------
-----#ooooooooooooooooooo#------
------#oooooooooooooooooo#------
------#ooooooooooooooooo#-------
-------#oooooooooooooooo#-------
-------#ooooooooooooooo#--------
--------#oooooooooooooo#--------
--------#oooooooooooooo#--------
--------################--------
--------------------------------
--------------------------------
--------------------------------
"""

# The second hand has a cuff at the wrist and short creases at the knuckles of the folded fingers.
HAND3 = """
--------------------------------
-----------###------------------
----------#ooo#-----------------
----------#ooo#-----------------
----------#ooo#-----------------
----------#ooo#-----------------
----------#ooo#-----------------
----------#ooo#-----------------
----------#ooo###---------------
----------#ooo#oo##-------------
----------#ooo#ooo###-----------
----------#ooo#ooo#oo##---------
----------#ooo#ooo#ooo##--------
----------#ooo#ooo#ooo#o#-------
----------#ooo#ooo#ooo#oo#------
----###---#ooo#ooo#ooo#oo#------
---#ooo#--#ooo#ooo#ooo#oo#------
---#oooo#-#oooooooooooooo#------
----#oooo##oooooooooooooo#------
----#ooooo#oooooooooooooo#------
-----#ooooooooooooooooooo#------
-----#ooooooooooooooooooo#------
------#oooooooooooooooooo#------
------#ooooooooooooooooo#-------
-------#oooooooooooooooo#-------
-------#ooooooooooooooo#--------
-------################---------
-------#oooooooooooooo#---------
-------#oooooooooooooo#---------
-------################---------
--------------------------------
--------------------------------
"""

PIXEL_COLOURS = {"#": (0, 0, 0, 255), "o": (255, 255, 255, 255), "-": (0, 0, 0, 0)}


def write_png(path, width, height, rgba_rows):
    """Writes 8-bit RGBA rows (lists of (r, g, b, a)) as a PNG file."""
    raw = bytearray()
    for row in rgba_rows:
        raw.append(0)  # filter: none
        for pixel in row:
            raw.extend(pixel)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        out.write(chunk(b"IEND", b""))


def make_cursor(name, art):
    rows = [line for line in art.strip("\n").split("\n")]
    if len(rows) != 32 or any(len(r) != 32 for r in rows):
        sys.exit(f"{name}: the art must be 32 rows of 32 pixels")
    if rows[1][12] != "#" or rows[0][12] != "-":
        sys.exit(f"{name}: the fingertip must be at (12, 1)")
    write_png(os.path.join(RES, name + ".png"), 32, 32,
              [[PIXEL_COLOURS[c] for c in row] for row in rows])


def render_svg(source, target, width, height):
    subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-o",
                    os.path.join(RES, target), os.path.join(ART, source)], check=True)


def main():
    make_cursor("hand4", HAND4)
    make_cursor("hand3", HAND3)
    # Small sizes have their own drawing: fewer text lines and a thicker lens ring.
    render_svg("icon-small.svg", "sorvane-16.png", 16, 16)
    render_svg("icon-small.svg", "sorvane-24.png", 24, 24)
    render_svg("icon.svg", "sorvane-32.png", 32, 32)
    render_svg("icon.svg", "sorvane-48.png", 48, 48)
    render_svg("help.svg", "help.png", 16, 16)
    render_svg("about.svg", "about.png", 121, 114)


if __name__ == "__main__":
    main()
