#!/usr/bin/env bash
# The Legacy tab with 500 queued letters against 5, and a river page change against an idle click,
# in the real window.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for bin in veyra veyra-host; do
  if [ ! -x "$build/bin/$bin" ]; then
    echo "legacy-queue: $build/bin/$bin is not built; skipped"
    exit 0
  fi
done
if [ ! -d "$here/../e2e/node_modules/selenium-webdriver" ]; then
  echo "legacy-queue: e2e/node_modules is missing (npm ci in e2e/); skipped"
  exit 0
fi
VEYRA_BUILD_DIR="$build" NO_AT_BRIDGE=1 exec node "$here/legacy-queue.mjs"
