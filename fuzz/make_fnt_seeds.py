import os, struct, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
def fnt(glyphs):
    table = [(0, 0, 0, 0)] * 256
    pixels = b""
    for code, w, h, voff in glyphs:
        table[code] = (w, h, voff, 5452 + len(pixels))
        pixels += bytes((code + i) & 255 for i in range(w * h))
    head = b"fnt\x1a\x0d\x0a\x00\x01" + bytes(i % 64 for i in range(768)) + bytes(576) + bytes(4)
    return head + b"".join(struct.pack("<iiii", *e) for e in table) + pixels
seeds = {"letters": fnt([(65, 5, 7, 0), (66, 5, 7, 0), (103, 4, 6, 3), (33, 1, 7, 0)]),
         "blank_and_wide": fnt([(32, 0, 0, 0), (87, 40, 2, 10), (1, 1, 1, 0)]),
         "empty": fnt([])}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
