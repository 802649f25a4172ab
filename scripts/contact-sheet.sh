#!/usr/bin/env bash
# Renders the show every 8 seconds and builds one contact sheet of thumbnails,
# docs/show/contact-sheet.png. Usage: scripts/contact-sheet.sh [BUILD_DIR]
# (default: build). Needs a built orvelle and orla.pak in that folder and
# ImageMagick's montage.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$root/docs/show/contact-sheet.png

for need in "$build/orvelle" "$build/orla.pak"; do
  if [ ! -e "$need" ]; then
    echo "contact-sheet: $need is missing; build first (cmake --build $build)" >&2
    exit 1
  fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Scenes keep clocks that start at their first rendered frame, and some lines
# act only briefly (a squeeze set back to normal), so the show is rendered as
# one run with a frame every half second; one frame every 8 seconds goes on the
# sheet, starting at 3.5 s so that no thumbnail lands on a downbeat flash.
times=()
at=""
for ((t = 0; t <= 252000; t += 500)); do
  at+="${at:+,}$t"
  if (( t % 8000 == 3500 )); then times+=("$t"); fi
done
(cd "$tmp" && "$build/orvelle" render --out "$tmp" --at "$at" --pak "$build/orla.pak" >/dev/null)

# Thumbnails of the 640 x 320 letterbox, labelled with the music time.
frames=()
for t in "${times[@]}"; do
  label=$(printf '%d:%02d' $((t / 60000)) $((t / 1000 % 60)))
  thumb=$(printf '%s/thumb-%06d.png' "$tmp" "$t")
  convert "$tmp/t$t.png" -crop 640x320+0+80 +repage -resize 216x108 "$thumb"
  frames+=(-label "$label" "$thumb")
done

mkdir -p "$(dirname "$out")"
# Labels need a font; fall back to a sheet without them where none is installed.
if ! montage -font DejaVu-Sans -pointsize 11 -fill '#cccccc' -background '#111111' \
    -tile 8x -geometry 216x108+3+3 "${frames[@]}" "$out" 2>/dev/null; then
  montage -background '#111111' -tile 8x -geometry 216x108+3+3 "$tmp"/thumb-*.png "$out"
fi
# 256 colours keep the sheet small enough to live in the repository.
convert "$out" -dither None -colors 256 "PNG8:$out"
echo "contact-sheet: wrote $out ($(stat -c %s "$out") bytes)"
