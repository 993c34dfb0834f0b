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
pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 160, 120)
pixbuf.fill(0x4a7bb0ff)
ok, photo = pixbuf.save_to_bufferv("jpeg", ["quality"], ["85"])
photo = bytes(photo)
with zipfile.ZipFile(os.path.join(here, "dayone-export.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Journal.json", json.dumps(journal, indent=2, ensure_ascii=False))
    z.writestr("photos/5d41402abc4b2a76b9719d911017c592.jpeg", photo)
