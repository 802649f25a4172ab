#!/usr/bin/env bash
# Renews the golden frames (tests/golden/) after an intended change of the
# show: builds the show and the golden test, then lets the test write the
# thumbnails of the current show instead of comparing them.
# Usage: scripts/update-golden.sh [BUILD_DIR] (default: build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target content golden_slow_test -j"$(nproc)"
rm -f "$root"/tests/golden/t*.png
(cd "$build" && ORVELLE_UPDATE_GOLDEN=1 ./golden_slow_test --gtest_filter=GoldenSlow.ShowMatchesItsGoldenFrames)
# The new references must pass the comparison they were made for.
(cd "$build" && ./golden_slow_test --gtest_filter=GoldenSlow.ShowMatchesItsGoldenFrames)
git -C "$root" status --short tests/golden
