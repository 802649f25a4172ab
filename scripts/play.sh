#!/usr/bin/env bash
# Installs what is missing, builds the engine and the show's archive, and plays
# it. Extra arguments go to the player (for instance --window or --mute).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what playing needs: the player and the show's archive.
cmake --build build --target orvelle content -j"$(nproc)"
cd build
exec ./orvelle --pak orla.pak "$@"
