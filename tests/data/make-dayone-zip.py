#!/usr/bin/python3
# Writes dayone-export.zip: Day One's archive layout, a journal's JSON beside photos/ named by md5.
import json, os, zipfile

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "dayone-tags.json"), encoding="utf-8") as f:
    journal = json.load(f)
# A real JPEG, made by the platform's own encoder: the vault decodes each photo it takes in. Its
# name stays the md5 that dayone-tags.json lists (the importer matches names, not contents).
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
def jpeg(w, h, rgba):
    pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, w, h)
    pixbuf.fill(rgba)
    return bytes(pixbuf.save_to_bufferv("jpeg", ["quality"], ["85"])[1])

# Two photos: the water at dusk, and the gulls.
photos = {"5d41402abc4b2a76b9719d911017c592": jpeg(160, 120, 0x4a7bb0ff),
          "7d793037a0760186574b0282f2f435e7": jpeg(120, 160, 0xd8d2c4ff)}
with zipfile.ZipFile(os.path.join(here, "dayone-export.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Journal.json", json.dumps(journal, indent=2, ensure_ascii=False))
    for md5, photo in photos.items():
        z.writestr("photos/%s.jpeg" % md5, photo)
