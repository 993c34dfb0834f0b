#!/usr/bin/python3
# Writes dayone-export.zip: Day One's archive layout, a journal's JSON beside photos/ named by md5.
import json, os, zipfile

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "dayone-tags.json"), encoding="utf-8") as f:
    journal = json.load(f)
# A real JPEG's first bytes are enough: the importer never opens the photos.
photo = bytes.fromhex("ffd8ffe000104a46494600010100000100010000ffd9")
with zipfile.ZipFile(os.path.join(here, "dayone-export.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Journal.json", json.dumps(journal, indent=2, ensure_ascii=False))
    z.writestr("photos/5d41402abc4b2a76b9719d911017c592.jpeg", photo)
