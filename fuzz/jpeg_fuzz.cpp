// Fuzz target: a JPEG member decoded as `orvelle check` validates a texture.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "assets/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodedImage image;
  char error[256] = "";
  if (decodeJpeg(data, static_cast<uint32_t>(size), &image, error)) {
    if (!image.pixels || image.width == 0 || image.height == 0) std::abort();
    if (image.components != 1 && image.components != 3) std::abort();
    // Touch the last pixel so a short buffer shows up.
    size_t bytes = size_t(image.width) * image.height * (image.components == 3 ? 4 : 1);
    volatile uint8_t last = image.pixels[bytes - 1];
    (void)last;
    std::free(image.pixels);
  } else if (image.pixels || std::strlen(error) == 0) {
    std::abort();
  }
  return 0;
}
