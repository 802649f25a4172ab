// Pictures in the browser build: the page decodes every JPEG member before
// the show starts (the browser's decoder, without colour conversion, gives
// the same pixels as libjpeg) and hands the pixels over by content hash; the
// decoder calls of texture.h then take them from there. Sizes and colour
// components come from the picture's own header.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/texture.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

struct FreeBlock {
  void operator()(uint8_t* block) const { std::free(block); }
};
struct PagePicture {
  uint32_t width = 0, height = 0;
  std::unique_ptr<uint8_t[], FreeBlock> rgba;  // rows top first, as the page reads them
  std::string error;                           // why the page could not decode it
};
std::unordered_map<uint64_t, PagePicture> gPagePictures;

struct JpegHeader {
  uint32_t width = 0, height = 0;
  int components = 0;
};

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// Walks the marker segments up to the frame header.
bool readHeader(const uint8_t* data, uint32_t size, JpegHeader* header, char* error) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
    std::snprintf(error, 200, "Not a JPEG file: starts with 0x%02x 0x%02x", size > 0 ? data[0] : 0,
                  size > 1 ? data[1] : 0);
    return false;
  }
  uint32_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) break;
    uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    uint32_t length = be16(data + at + 2);
    if (length < 2 || at + 2 + length > size) break;
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 8) break;
      header->height = be16(data + at + 5);
      header->width = be16(data + at + 7);
      header->components = data[at + 9];
      return header->width > 0 && header->height > 0;
    }
    if (marker == 0xD9 || marker == 0xDA) break;  // end or scan before any frame
    at += 2 + length;
  }
  std::snprintf(error, 200, "the picture has no readable frame header");
  return false;
}

uint32_t maxPictureSide() {
  GLint glMax = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glMax);
  return glMax > 0 && static_cast<uint32_t>(glMax) < kMaxPictureSide ? static_cast<uint32_t>(glMax)
                                                                     : kMaxPictureSide;
}

}  // namespace

// Called by the page for each picture it decoded (`rgba` null and `error`
// set when it could not). The pixels are the page's malloc block, taken over
// as they are: a second copy of a large picture may not fit.
extern "C" EMSCRIPTEN_KEEPALIVE void webPutPicture(uint32_t hashLo, uint32_t hashHi, uint32_t width,
                                                   uint32_t height, uint8_t* rgba,
                                                   const char* error) {
  PagePicture& picture = gPagePictures[uint64_t(hashHi) << 32 | hashLo];
  picture = PagePicture{};
  if (!rgba) {
    picture.error = error && error[0] ? error : "the browser cannot decode it";
    return;
  }
  picture.width = width;
  picture.height = height;
  picture.rgba.reset(rgba);
}

bool decodeJpeg(const uint8_t* data, uint32_t size, DecodedImage* image, char* error, char* warning) {
  *image = DecodedImage{0, 0, 0, nullptr};
  if (warning) warning[0] = '\0';
  if (size == 0) {
    std::snprintf(error, 200, "the file is empty");
    return false;
  }
  JpegHeader header;
  if (!readHeader(data, size, &header, error)) return false;
  const uint32_t maxSide = maxPictureSide();
  if (header.width > maxSide || header.height > maxSide) {
    std::snprintf(error, 200, "picture of %u x %u pixels is larger than the largest texture (%u x %u)",
                  header.width, header.height, maxSide, maxSide);
    return false;
  }
  if (header.components != 1 && header.components != 3) {
    std::snprintf(error, 200, "unsupported picture with %d colour components", header.components);
    return false;
  }
  auto found = gPagePictures.find(hashBytes(data, size));
  if (found == gPagePictures.end()) {
    std::snprintf(error, 200, "the page did not decode this picture");
    return false;
  }
  const PagePicture& picture = found->second;
  if (!picture.error.empty()) {
    std::snprintf(error, 200, "%s", picture.error.c_str());
    return false;
  }
  const int components = header.components;
  const size_t pixelBytes = components == 3 ? 4 : 1;
  image->pixels = static_cast<uint8_t*>(std::calloc(size_t(picture.width) * picture.height, pixelBytes));
  if (!image->pixels) {
    std::snprintf(error, 200, "out of memory for a %ux%u picture", picture.width, picture.height);
    return false;
  }
  image->width = picture.width;
  image->height = picture.height;
  image->components = components;
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.rgba.get() + size_t(y) * picture.width * 4;
    uint8_t* dest = image->pixels + size_t(picture.height - 1 - y) * picture.width * pixelBytes;
    for (uint32_t i = 0; i < picture.width; ++i) {
      if (components == 3) {
        dest[4 * i] = row[4 * i];
        dest[4 * i + 1] = row[4 * i + 1];
        dest[4 * i + 2] = row[4 * i + 2];
        dest[4 * i + 3] = 0;
      } else {
        dest[i] = row[4 * i];
      }
    }
  }
  return true;
}

bool readJpegSize(const uint8_t* data, uint32_t size, uint32_t* width, uint32_t* height) {
  *width = *height = 0;
  JpegHeader header;
  char error[200];
  if (!readHeader(data, size, &header, error)) return false;
  *width = header.width;
  *height = header.height;
  return true;
}
