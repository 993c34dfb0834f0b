#!/usr/bin/python3
# Writes photo-like JPEGs with the platform's encoder (GdkPixbuf): soft colour fields under film
# grain, so JPEG keeps them about as large as a camera's. Used by the photo benchmarks' seeding.
#   photo-maker.py OUT_DIR COUNT WIDTH HEIGHT GRAIN SEED
# writes OUT_DIR/photo-<seed+k>.jpg for k < COUNT; GRAIN (0-255) sets how much noise, hence size.
import os
import random
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

RGB = GdkPixbuf.Colorspace.RGB


def photo(width, height, grain, seed):
    r = random.Random(seed)
    sw, sh = 32, 24
    fields = bytes(r.randrange(256) for _ in range(sw * sh * 3))
    small = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(fields), RGB, False, 8, sw, sh, sw * 3)
    img = small.scale_simple(width, height, GdkPixbuf.InterpType.BILINEAR)
    noise = GdkPixbuf.Pixbuf.new_from_bytes(
        GLib.Bytes.new(os.urandom(width * height * 3)), RGB, False, 8, width, height, width * 3)
    noise.composite(img, 0, 0, width, height, 0, 0, 1, 1, GdkPixbuf.InterpType.NEAREST, grain)
    ok, data = img.save_to_bufferv("jpeg", ["quality"], ["90"])
    if not ok:
        raise SystemExit("photo-maker: the JPEG encoder failed")
    return data


def main():
    out, count, width, height, grain, seed = sys.argv[1], *map(int, sys.argv[2:7])
    os.makedirs(out, exist_ok=True)
    total = 0
    for k in range(count):
        data = photo(width, height, grain, seed + k)
        with open(os.path.join(out, f"photo-{seed + k}.jpg"), "wb") as f:
            f.write(data)
        total += len(data)
    print(f"{count} photos, {total} bytes")


main()
