#!/usr/bin/env bash
# Writing in a long journal, in the real window: editing one entry, a search with three
# operators, the month view and typing while autosave runs, with 10,000 and 100,000 entries, each
# beside the same with 100 entries taken in the same run. Seeded vaults are kept in
# $build/bench-cache (VEYRA_BENCH_CACHE) between runs; SIZES="100 10000" leaves 100,000 out.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for bin in veyra veyra-host; do
  if [ ! -x "$build/bin/$bin" ]; then
    echo "writing: $build/bin/$bin is not built; skipped"
    exit 0
  fi
done
if [ ! -d "$here/../e2e/node_modules/selenium-webdriver" ]; then
  echo "writing: e2e/node_modules is missing (npm ci in e2e/); skipped"
  exit 0
fi
VEYRA_BUILD_DIR="$build" NO_AT_BRIDGE=1 exec node "$here/writing.mjs"
