#!/usr/bin/env bash
# Settings in the real window: the tab's opening time, a 10,000-message mailbox imported from
# the picker to the confirmation and to the last entry saved (and the window's peak memory), and a
# 5,000-page PDF to the confirmation, each against a baseline measured in the same run.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for bin in veyra veyra-host; do
  if [ ! -x "$build/bin/$bin" ]; then
    echo "settings-import: $build/bin/$bin is not built; skipped"
    exit 0
  fi
done
if [ ! -d "$here/../e2e/node_modules/selenium-webdriver" ]; then
  echo "settings-import: e2e/node_modules is missing (npm ci in e2e/); skipped"
  exit 0
fi
VEYRA_BUILD_DIR="$build" NO_AT_BRIDGE=1 exec node "$here/settings-import.mjs"
