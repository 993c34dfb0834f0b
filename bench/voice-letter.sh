#!/usr/bin/env bash
# A five-minute voice letter sealed and sent against a text capsule, in the real window.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for bin in veyra veyra-host; do
  if [ ! -x "$build/bin/$bin" ]; then
    echo "voice-letter: $build/bin/$bin is not built; skipped"
    exit 0
  fi
done
if [ ! -d "$here/../e2e/node_modules/selenium-webdriver" ]; then
  echo "voice-letter: e2e/node_modules is missing (npm ci in e2e/); skipped"
  exit 0
fi
VEYRA_BUILD_DIR="$build" NO_AT_BRIDGE=1 exec node "$here/voice-letter.mjs"
