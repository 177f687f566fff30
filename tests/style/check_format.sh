#!/usr/bin/env bash
# Fails when a C++ source of the tree is not formatted as .clang-format says.
set -euo pipefail
root="$1"
formatter="${2:-clang-format}"
cd "$root"
mapfile -d '' files < <(find src tests bench tools \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
"$formatter" --dry-run -Werror "${files[@]}"
