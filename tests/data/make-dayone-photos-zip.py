#!/usr/bin/python3
# Writes dayone-two-photos.zip: a Day One archive whose entry shows two real photos (PNG, written
# here with zlib so no image tool is needed), named by their md5 as Day One names them.
import hashlib, json, os, struct, zipfile, zlib

def png(w, h, rgb):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + bytes(rgb) * w for _ in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

here = os.path.dirname(os.path.abspath(__file__))
lake, hill = png(96, 64, (40, 90, 160)), png(64, 96, (90, 140, 60))
m1, m2 = hashlib.md5(lake).hexdigest(), hashlib.md5(hill).hexdigest()
journal = {
    "metadata": {"version": "1.0"},
    "entries": [{
        "uuid": "7B3F1D2E9C8A4F0B8E1D2C3B4A5F6E70",
        "creationDate": "2022-06-11T17:05:00Z",
        "timeZone": "Europe/Oslo",
        "tags": ["trips"],
        "text": "Up to the lake.\n\n![](dayone-moment://AAAA1111)\n\nThen over the hill.\n\n"
                "![](dayone-moment://BBBB2222)\n\n![](dayone-moment://CCCC3333)",
        "photos": [
            {"identifier": "AAAA1111", "md5": m1, "type": "png"},
            {"identifier": "BBBB2222", "md5": m2, "type": "png"},
            # Named by the entry but not in the archive: stays a quiet "[photo]".
            {"identifier": "CCCC3333", "md5": "0" * 32, "type": "jpeg"},
        ],
    }],
}
with zipfile.ZipFile(os.path.join(here, "dayone-two-photos.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Journal.json", json.dumps(journal, indent=2))
    z.writestr("photos/%s.png" % m1, lake)
    z.writestr("photos/%s.png" % m2, hill)
