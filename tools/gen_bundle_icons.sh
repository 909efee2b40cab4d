#!/usr/bin/env bash
# Renders the bundle icons and the 32 x 32 window icon from the logo.
# Run by hand after changing dist/logo-light-dev.svg and commit the results; the build
# only reads icons/32x32.png. Needs rsvg-convert (librsvg2-bin), ImageMagick and
# png2icns (icnsutils).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
logo=$root/dist/logo-light-dev.svg
out=$root/icons
convert=${CONVERT:-/usr/bin/convert}  # ImageMagick, not a stand-in earlier on PATH
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# render <size> <file>: 8-bit RGBA, not interlaced, no ancillary chunks. Every pixel gets
# the logo's exact green, so edges differ from the body only in their alpha.
render() {
  rsvg-convert -w "$1" -h "$1" "$logo" -o "$tmp/raw-$1.png"
  "$convert" "$tmp/raw-$1.png" -channel RGB -fill '#2fbf76' -colorize 100 +channel \
    -strip -interlace none -define png:color-type=6 \
    -define png:bit-depth=8 -define png:exclude-chunks=all "PNG32:$2"
}

mkdir -p "$out"
render 32 "$out/32x32.png"
render 128 "$out/128x128.png"
render 256 "$out/128x128@2x.png"

for s in 16 48 256 512; do render "$s" "$tmp/$s.png"; done
png2icns "$out/icon.icns" "$tmp/16.png" "$out/32x32.png" "$tmp/48.png" "$out/128x128.png" \
  "$tmp/256.png" "$tmp/512.png" >/dev/null
"$convert" "$tmp/16.png" "$out/32x32.png" "$tmp/48.png" "$tmp/256.png" "$out/icon.ico"
