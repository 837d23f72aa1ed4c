import io, os, sys, zipfile
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
hero = b"".join(b"hero%d;" % (i % 13) for i in range(60))
tiles = bytes(range(256)) * 2
def archive(name, members, method):
    with zipfile.ZipFile(os.path.join(out, name), "w", method) as z:
        for arcname, data in members:
            z.writestr(arcname, data)
archive("stored.zip", [("hero.fpg", hero), ("fpg/tiles.fpg", tiles), ("empty.map", b"")], zipfile.ZIP_STORED)
archive("deflated.zip", [("HERO.FPG", hero), ("FPG/TILES.FPG", tiles)], zipfile.ZIP_DEFLATED)
archive("elsewhere.zip", [("gfx/tiles.fpg", tiles), ("map/empty.map", b"")], zipfile.ZIP_DEFLATED)
class Unseekable(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def write(self, b): self.data += b; return len(b)
stream = Unseekable()
with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("hero.fpg", hero)
with open(os.path.join(out, "descriptor.zip"), "wb") as f:
    f.write(stream.data)
