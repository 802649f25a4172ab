#!/usr/bin/env bash
# Output pipeline benchmark: times `profile` (drawing only), `render` to PNG
# and `render --video` over the same range of the shipped show, and reports
# the ratios to drawing alone and the sizes written.
# Usage: bench/pipeline.sh [BUILD_DIR] [FROM_MS] [TO_MS] [FPS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
from=${2:-60000}
to=${3:-90000}
fps=${4:-30}
orvelle="$build/orvelle"
pak="$build/orla.pak"
[ -x "$orvelle" ] || { echo "no $orvelle: build first" >&2; exit 1; }
[ -f "$pak" ] || { echo "no $pak: build with ORVELLE_CONTENT=ON" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wall-clock seconds of one command, its output thrown away.
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

# Arithmetic on decimals: calc EXPRESSION
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }

range=(--pak "$pak" --fps "$fps" --from "$from" --to "$to")
echo "range $from to $to ms at $fps fps, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
profile=$(timed "$orvelle" profile "${range[@]}")
png=$(timed "$orvelle" render --out "$work/png" "${range[@]}")
video=$(timed "$orvelle" render --video "$work/clip.mp4" "${range[@]}")

frames=$(find "$work/png" -name 'frame-*.png' | wc -l)
pngBytes=$(du -cb "$work"/png/frame-*.png | tail -1 | cut -f1)
videoBytes=$(stat -c %s "$work/clip.mp4")
printf 'profile        %7.2f s\n' "$profile"
printf 'render PNG     %7.2f s  %.2f x profile  %d frames, %.0f KB a frame\n' "$png" \
  "$(calc "$png / $profile")" "$frames" "$(calc "$pngBytes / $frames / 1024")"
printf 'render --video %7.2f s  %.2f x profile  %.1f MB, %.2f Mbit/s\n' "$video" \
  "$(calc "$video / $profile")" "$(calc "$videoBytes / 1048576")" \
  "$(calc "$videoBytes * 8 * $fps / $frames / 1000000")"
