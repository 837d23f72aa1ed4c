#!/usr/bin/env python3
"""Writes race.pal, the demo's palette: colour 0 a dark blue, then ramps of
grey, red, green, blue and gold, 6-bit components as PAL files hold them."""
import sys

colours = [(0, 0, 12)]
for ramp in [(1, 1, 1), (1, 0.3, 0.2), (0.3, 1, 0.3), (0.3, 0.5, 1), (1, 0.85, 0.2)]:
    for i in range(51):
        v = 12 + i
        colours.append(tuple(min(63, int(v * c)) for c in ramp))
colours = colours[:256]
data = b"pal\x1a\x0d\x0a\x00\x00" + bytes(c for rgb in colours for c in rgb) + bytes(576)
with open(sys.argv[1], "wb") as f:
    f.write(data)
