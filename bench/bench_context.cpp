// The context the scene benchmarks share: what the scenes find when the show
// starts (headless GL with the start-up defaults and letterbox, textures 1 to 4,
// render targets, precalculated lists).
#include "bench/bench_context.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "archive/archive.h"
#include "assets/precalc.h"
#include "assets/texture.h"
#include "platform/gl.h"
#include "platform/platform.h"

namespace {

std::string encodeRgbJpeg(const std::vector<uint8_t>& rgb, int width, int height) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&rgb[info.next_scanline * width * 3]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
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
    setViewport();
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
  if (gSpriteQuadList == 0) {
    createScreenTextures();
    precalculate();
  }
}

TextureRef* benchList(std::initializer_list<int> ids) {
  TextureRef* head = nullptr;
  for (auto it = std::rbegin(ids); it != std::rend(ids); ++it) head = new TextureRef{*it, head};
  return head;
}
