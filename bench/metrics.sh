#!/usr/bin/env bash
# computeMetrics on a 5,000-word text in node, against a bare tokenise-and-lookup pass over the
# same text measured in the same run. Target: at most 2 ms per call.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ui="$here/../ui"
esbuild="$ui/node_modules/.bin/esbuild"
if [ ! -x "$esbuild" ]; then
  echo "metrics: ui/node_modules is missing (npm ci in ui/); skipped"
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$esbuild" "$ui/insight/metrics.ts" --bundle --format=esm --platform=node --log-level=warning \
  --outfile="$tmp/metrics.mjs"
exec node "$here/metrics.mjs" "$tmp/metrics.mjs"
