// The context the scene benchmarks share: what the scenes find when the show
// starts (headless GL with the start-up defaults and letterbox, textures 1 to 4,
// render targets, precalculated lists).
#include "bench/bench_context.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "assets/precalc.h"
#include "assets/texture.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "tools/media/jpeg_write.h"

namespace {

std::string encodeRgbJpeg(const std::vector<uint8_t>& rgb, int width, int height) {
  return media::encodeJpeg(rgb.data(), width, height, 3);
}

// Four 64 x 64 pictures: a soft round sprite, a checkerboard, a gradient, white.
std::string benchPicture(int id) {
  std::vector<uint8_t> rgb(64 * 64 * 3);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &rgb[(y * 64 + x) * 3];
      const int dx = x - 32, dy = y - 32;
      const int glow = std::max(0, 255 - 8 * (dx * dx + dy * dy) / 32);
      const uint8_t checker = ((x / 8 + y / 8) & 1) ? 255 : 40;
      switch (id) {
        case 1: p[0] = p[1] = p[2] = static_cast<uint8_t>(glow); break;
        case 2: p[0] = checker, p[1] = checker / 2, p[2] = 60; break;
        case 3: p[0] = static_cast<uint8_t>(4 * x), p[1] = static_cast<uint8_t>(4 * y), p[2] = 90; break;
        default: p[0] = p[1] = p[2] = 255; break;
      }
    }
  return encodeRgbJpeg(rgb, 64, 64);
}

}  // namespace

// What the scenes find when the show starts: headless context with the GL
// defaults and letterbox, textures 1 to 4, render targets, precalculated lists.
// Skips whatever another benchmark of this program already set up.
void useBenchContext() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  if (glGetString(GL_VERSION) == nullptr) {
    gPlatformOptions.backend = BackendKind::Headless;
    platformOpen();
    setViewport(gView);
  }
  if (findLoadedImage(1) == nullptr) {
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/orvelle-bench-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    const std::string pak = dir + "/bench.pak";
    std::vector<std::pair<std::string, std::string>> members;
    for (int id = 1; id <= 4; ++id) members.push_back({"bench" + std::to_string(id) + ".jpg", benchPicture(id)});
    std::string error;
    if (!writePak(pak.c_str(), members, &error) || !gArchive.open(pak.c_str())) std::abort();
    for (int id = 1; id <= 4; ++id) loadTexture(("bench" + std::to_string(id) + ".jpg").c_str(), id);
  }
  if (gPrecalc.spriteQuadList == 0) {
    createScreenTextures();
    precalculate();
  }
}

TextureRef* benchList(std::initializer_list<int> ids) {
  TextureRef* head = nullptr;
  for (auto it = std::rbegin(ids); it != std::rend(ids); ++it) head = new TextureRef{*it, head};
  return head;
}
