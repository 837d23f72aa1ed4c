import os, struct, sys
out = sys.argv[1]
for d in ("fpg", "map"):
    os.makedirs(os.path.join(out, d), exist_ok=True)
def points(pts): return b"".join(struct.pack("<HH", x, y) for x, y in pts)
def fpg(entries):
    b = b"fpg\x1a\x0d\x0a\x00\x01" + bytes(i * 5 % 64 for i in range(768)) + bytes(576)
    for code, w, h, pts, pad in entries:
        body = points(pts) + bytes(i * 7 & 255 for i in range(w * h)) + bytes(pad)
        b += struct.pack("<ii", code, 64 + len(body)) + b"d" * 44 + struct.pack("<iii", w, h, len(pts)) + body
    return b
def map_file(w, h, pts):
    return (b"map\x1a\x0d\x0a\x00\x01" + struct.pack("<HHi", w, h, 7) + bytes(32) + bytes(768) + bytes(576)
            + struct.pack("<H", len(pts)) + points(pts) + bytes(i & 255 for i in range(w * h)))
seeds = {"fpg/three": fpg([(1, 3, 2, [], 0), (5, 4, 3, [(1, 2), (3, 0)], 0), (999, 1, 1, [(0xFFFF, 0)], 9)]),
         "fpg/stop": fpg([(7, 2, 2, [], 0), (0, 2, 2, [], 0)]),
         "map/points": map_file(5, 3, [(2, 1), (4, 4)]),
         "map/plain": map_file(1, 1, [])}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
