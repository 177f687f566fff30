#!/usr/bin/env bash
# Set-up, then the node: the main network in the default data directory
# unless the arguments say otherwise (they go to the node as they are, for
# example -testnet), with the node's log followed on the console. When a
# display answers (DISPLAY set and xdpyinfo reaching it) the desktop program
# quorvelle-qt runs, else the headless quorvelled.
set -euo pipefail
# The arguments' relative paths (-datadir, -conf, -loadblock) stay relative
# to the caller's directory, so only the set-up runs in the repository.
root="$(cd "$(dirname "$0")/.." && pwd)"
(cd "$root" && bash scripts/setup.sh)

# Where the node writes debug.log: "-datadir" or the per-user data folder's
# "Quorvelle", with "testnet" inside on the test network.
if [[ "${XDG_DATA_HOME:-}" == /* ]]; then
  datadir="$XDG_DATA_HOME/Quorvelle"
else
  datadir="$HOME/.local/share/Quorvelle"
fi
testnet=0
for arg in "$@"; do
  case "$arg" in
    -datadir=*|--datadir=*) datadir="${arg#*=}" ;;
    -testnet|--testnet) testnet=1 ;;
    -notestnet|--notestnet) testnet=0 ;;
    -testnet=*|--testnet=*)
      # A flag value counts as on when it reads as a non-zero integer.
      value="${arg#*=}"
      if [[ -z "$value" || "$value" =~ ^[[:space:]]*[+-]?0*[1-9] ]]; then testnet=1; else testnet=0; fi ;;
  esac
done
log="$datadir"
[ "$testnet" = 1 ] && log="$log/testnet"
log="$log/debug.log"

# The node takes over this shell's process (exec), so the follower stops by
# itself once the node has ended. SIGINT and SIGTERM reach the node, which
# shuts down cleanly. The follower starts at the log's end as measured before
# the node starts, so it misses none of this run's lines however late it
# gets going itself.
start=0
[ -f "$log" ] && start=$(stat -c %s "$log")
tail -c +$((start + 1)) -F --pid=$$ "$log" 2>/dev/null &
build="${BUILD_DIR:-build}"
[[ "$build" == /* ]] || build="$root/$build"
program=quorvelled
if [ -n "${DISPLAY:-}" ] && [ -x "$build/src/quorvelle-qt" ] && xdpyinfo >/dev/null 2>&1; then
  program=quorvelle-qt
fi
exec "$build/src/$program" "$@"
