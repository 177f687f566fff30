#!/usr/bin/env bash
# Set-up, then the node.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec "${BUILD_DIR:-build}/src/quorvelled" "$@"
