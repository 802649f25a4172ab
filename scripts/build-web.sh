#!/usr/bin/env bash
# Builds the player for the browser into web/ (or the folder given):
# index.html, orvelle.js and orvelle.wasm, from the same sources as the
# program with emcc. The browser decodes the pictures and the track and plays
# the sound (Web Audio), so neither SDL, libjpeg, libmpg123 nor aubio is
# needed; the fixed-function GL calls go to the engine's own layer over WebGL.
# Objects are kept in build-web/ so a second build recompiles only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-web}
objdir=${ORVELLE_WEB_OBJDIR:-build-web}
jobs=${ORVELLE_WEB_JOBS:-2}
command -v emcc >/dev/null || { echo "build-web.sh: emcc not found (apt-get install emscripten)" >&2; exit 1; }
# Debian's emscripten finds its node modules here at -O1 and above.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
export EM_CACHE=${EM_CACHE:-}
[ -n "$EM_CACHE" ] || unset EM_CACHE

version=$(sed -n 's/^project(orvelle VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# Everything of the engine but the desktop's windows, sound devices, folder
# watching, decoders and tempo detection.
sources=(
  platform/platform.cpp platform/present.cpp platform/gl_state.cpp platform/gl_snapshot.cpp
  platform/printable.cpp platform/text.cpp platform/platform_web.cpp
  fixedgl/fixed_gl*.cpp
  archive/archive.cpp archive/pak_file.cpp
  assets/blob.cpp assets/geometry.cpp assets/objmesh.cpp assets/precalc.cpp assets/store.cpp
  assets/texture.cpp assets/texture_web.cpp
  timeline/music.cpp timeline/music_web.cpp timeline/script.cpp timeline/script_tokens.cpp timeline/document.cpp
  timeline/timeline.cpp timeline/tempo.cpp timeline/compose.cpp
  scenes/*.cpp
  player/show.cpp player/jump.cpp player/cli.cpp player/install_paths.cpp player/frame_loop.cpp player/keys.cpp player/core.cpp
  app/main_web.cpp
)
flags=(-std=c++20 -O2 -Wall -Wextra -I. -DORVELLE_VERSION="\"$version\"" -DORVELLE_FIXED_GL)

mkdir -p "$objdir" "$out"
objects=()
pids=()
for src in "${sources[@]}"; do
  obj="$objdir/${src//\//_}.o"
  objects+=("$obj")
  # Rebuilt when the source or any header of the engine is newer.
  if [ -f "$obj" ] && [ -z "$(find "$src" platform fixedgl archive assets overlay timeline scenes player app -name '*.h' -newer "$obj" -print -quit 2>/dev/null)" ] \
     && [ ! "$src" -nt "$obj" ]; then
    continue
  fi
  em++ "${flags[@]}" -c "$src" -o "$obj" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done

em++ -O2 "${objects[@]}" -o "$out/orvelle.js" \
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728 -sMAXIMUM_MEMORY=2147483648 \
  -sMODULARIZE=0 -sEXIT_RUNTIME=0 -sINVOKE_RUN=0 -sFORCE_FILESYSTEM=1 \
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free,_webPrepare,_webPlay,_webStartSilent,_webRenderAt,_webShowEndMs,_webPutPicture,_webPutTrack \
  -sEXPORTED_RUNTIME_METHODS=ccall,FS,UTF8ToString,allocateUTF8 \
  -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=1
cp web/src/index.html "$out/index.html"
echo "build-web.sh: wrote $out/index.html, $out/orvelle.js, $out/orvelle.wasm" >&2
