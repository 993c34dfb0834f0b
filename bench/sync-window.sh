#!/usr/bin/env bash
# A change written on device A, visible in B's window: time from Syncthing delivering the file
# into B's folder to the window showing it, against a journal reload timed in the same window.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for bin in veyra veyra-host; do
  if [ ! -x "$build/bin/$bin" ]; then
    echo "sync-window: $build/bin/$bin is not built; skipped"
    exit 0
  fi
done
if ! command -v syncthing >/dev/null; then
  echo "sync-window: syncthing is not installed (scripts/setup installs it); skipped"
  exit 0
fi
if [ ! -d "$here/../e2e/node_modules/selenium-webdriver" ]; then
  echo "sync-window: e2e/node_modules is missing (npm ci in e2e/); skipped"
  exit 0
fi
VEYRA_BUILD_DIR="$build" NO_AT_BRIDGE=1 exec node "$here/sync-window.mjs"
