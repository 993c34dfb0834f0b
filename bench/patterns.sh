#!/usr/bin/env bash
# Patterns tab with 10,000 entries in the real window: open to fully drawn, first and later opens,
# and one tooltip hover, each against the same measurement with 100 entries.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for bin in veyra veyra-host; do
  if [ ! -x "$build/bin/$bin" ]; then
    echo "patterns: $build/bin/$bin is not built; skipped"
    exit 0
  fi
done
if [ ! -d "$here/../e2e/node_modules/selenium-webdriver" ]; then
  echo "patterns: e2e/node_modules is missing (npm ci in e2e/); skipped"
  exit 0
fi
VEYRA_BUILD_DIR="$build" NO_AT_BRIDGE=1 exec node "$here/patterns.mjs"
