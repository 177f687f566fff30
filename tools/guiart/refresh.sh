#!/usr/bin/env bash
# Redraws the GUI's pictures into src/gui/res after a change to tools/guiart:
# the icons and images as PNG files, the spinner as an MNG movie of its frames
# (ImageMagick's convert). Commit the results.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
res="$root/src/gui/res"
cmake --build "$build" --target guiart
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT
"$build/tools/guiart/guiart" "$res" "$frames"
mkdir -p "$res/movies"
# 100 ms a frame, looping; each frame replaces the last one whole.
convert -background none -delay 10 -dispose Background "$frames"/spinner_*.png "$frames/spinner.mng"
# convert stamps each frame with the time (tIME chunks); without them an
# unchanged drawing gives an unchanged file.
python3 - "$frames/spinner.mng" "$res/movies/update_spinner.mng" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
out, pos = bytearray(data[:8]), 8
while pos < len(data):
    (length,) = struct.unpack(">I", data[pos:pos + 4])
    if data[pos + 4:pos + 8] != b"tIME":
        out += data[pos:pos + 12 + length]
    pos += 12 + length
open(sys.argv[2], "wb").write(out)
PY
