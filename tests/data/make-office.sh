#!/bin/sh
# Makes the office fixtures from journal-source.fodt with LibreOffice's own writers:
#   journal.odt, weekday-headings.docx, journal.rtf, running-header.pdf.
# Needs soffice (Debian's libreoffice-writer-nogui); the fixtures are committed, the tool is not.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/journal-source.fodt" "$work/journal.fodt"
profile="file://$work/profile"
for fmt in odt docx rtf pdf; do
  soffice -env:UserInstallation="$profile" --headless --convert-to "$fmt" --outdir "$work" \
    "$work/journal.fodt" >/dev/null
done
cp "$work/journal.odt" "$here/journal.odt"
cp "$work/journal.docx" "$here/weekday-headings.docx"
cp "$work/journal.rtf" "$here/journal.rtf"
cp "$work/journal.pdf" "$here/running-header.pdf"
