#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test the engine.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libsdl2-dev libx11-dev fonts-dejavu-core libegl-dev libgles-dev libgl-dev libglu1-mesa-dev libegl-mesa0 libgl1-mesa-dri
  libjpeg62-turbo-dev libpng-dev libdeflate-dev libmpg123-dev libmp3lame-dev libaubio-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libcairo2-dev libimgui-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev  # scripts/fuzz.sh: clang and its libFuzzer runtime
  xvfb xfonts-base xdotool x11-utils imagemagick sox libsox-fmt-mp3 mpg123
  emscripten chromium  # scripts/build-web.sh and the browser test
  vim assimp-testmodels appstream lintian  # editor files, exporters' meshes, package metadata
  parallel slurm-wlm munge  # scripts/farm/ and the farm test
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
