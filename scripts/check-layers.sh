#!/usr/bin/env bash
# Fails when a file of the core includes a header of a layer above its own. The layers, from
# the bottom up: base, platform, link, boot, settings, app (docs/ARCHITECTURE.md).
# Usage: scripts/check-layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(base platform link boot settings app)
rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}
bad=0
for layer in "${layers[@]}"; do
  own=$(rank "$layer")
  while IFS=: read -r file line include; do
    target=${include#*\"}
    target=${target%%/*}
    other=$(rank "$target")
    if [ "$other" -gt "$own" ]; then
      echo "$file:$line: the $layer layer includes \"${include#*\"} from the $target layer above it"
      bad=1
    fi
  done < <(grep -rnE '^#include "[a-z_]+/' "core/$layer" || true)
done
if [ "$bad" = 0 ]; then echo "layers: no upward include"; fi
exit "$bad"
