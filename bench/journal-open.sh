#!/usr/bin/env bash
# A lifetime in the vault, in the real window: unlock to journal open, memory, the Vault tab, a
# search keystroke and saving one entry with 10,000 and 100,000 entries, each beside its baseline
# (10 entries; an empty vault for memory) taken in the same run, with the opening's breakdown.
# Seeded vaults are kept in $build/bench-cache (VEYRA_BENCH_CACHE) between runs; SIZES="10 10000"
# leaves the 100,000-entry journal out.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for bin in veyra veyra-host; do
  if [ ! -x "$build/bin/$bin" ]; then
    echo "journal-open: $build/bin/$bin is not built; skipped"
    exit 0
  fi
done
if [ ! -d "$here/../e2e/node_modules/selenium-webdriver" ]; then
  echo "journal-open: e2e/node_modules is missing (npm ci in e2e/); skipped"
  exit 0
fi
VEYRA_BUILD_DIR="$build" NO_AT_BRIDGE=1 exec node "$here/journal-open.mjs"
