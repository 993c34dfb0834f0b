#!/usr/bin/env bash
# Photos in the real window: an entry with ten 4 MB photos opened with its thumbnails, the Vault
# list of 10,000 entries with 2,000 photos against the same without, and which thumbnails the page
# holds. Seeded vaults are kept in $build/bench-cache (VEYRA_BENCH_CACHE) between runs.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for bin in veyra veyra-host; do
  if [ ! -x "$build/bin/$bin" ]; then
    echo "photos-window: $build/bin/$bin is not built; skipped"
    exit 0
  fi
done
if [ ! -d "$here/../e2e/node_modules/selenium-webdriver" ]; then
  echo "photos-window: e2e/node_modules is missing (npm ci in e2e/); skipped"
  exit 0
fi
if ! /usr/bin/python3 -c 'import gi; gi.require_version("GdkPixbuf", "2.0")' 2>/dev/null; then
  echo "photos-window: python3-gi with GdkPixbuf is missing (scripts/setup); skipped"
  exit 0
fi
VEYRA_BUILD_DIR="$build" NO_AT_BRIDGE=1 exec node "$here/photos-window.mjs"
