#!/usr/bin/env bash
# Set-up, then every test: the plain tree's, then the same suite built and run with the
# address and undefined-behaviour sanitizers (<build>-asan) and with the thread
# sanitizer (<build>-tsan, without the GUI). A test that fails in any tree, or a
# sanitizer report left by any process a test started, fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
JOBS=$(nproc)
failed=0

(cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS") || failed=1

# Configures (once), builds and tests the sanitizer tree in $1 with the CMake options
# after it.
sanitized_tree() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null || return 1
  fi
  # Called in a condition, where set -e does not hold: each step says it failed.
  cmake --build "$dir" -- --quiet || return 1
  local reports="$dir/sanitizer-reports"
  rm -rf "$reports"
  local status=0
  (cd "$dir" && ctest --output-on-failure -j "$JOBS") || status=1
  # Node processes' reports are not in any test's output: they are in files.
  if [ -n "$(ls -A "$reports" 2>/dev/null)" ]; then
    for report in "$reports"/*; do
      echo "=== sanitizer report $report"
      head -c 20000 "$report"
    done
    echo "test: sanitizer reports in $reports"
    status=1
  fi
  return $status
}

sanitized_tree "$BUILD_DIR-asan" -DQUORVELLE_SANITIZE=address,undefined || failed=1
sanitized_tree "$BUILD_DIR-tsan" -DQUORVELLE_SANITIZE=thread -DQUORVELLE_BUILD_GUI=OFF || failed=1

exit $failed
