// Encodes a canvas as a baseline colour JPEG file.
#include <cstdio>
#include <cstdint>
#include <vector>

#include "tools/media/jpeg_write.h"
#include "tools/picturegen/picturegen.h"

namespace pg {

// Converts the float canvas to packed 8-bit RGB, encodes it in memory and writes the result to a
// file. Encoding comes before the file is opened, and success is reported only if both the write
// and the close succeed.
bool writeJpeg(const std::string& path, const Image& img, int quality) {
  std::vector<uint8_t> rgb(size_t(img.w) * img.h * 3);
  for (size_t i = 0; i < size_t(img.w) * img.h; ++i) {
    const Rgb& p = img.px[i];
    // Adding 0.5 rounds to nearest instead of truncating: 0.5 becomes 128.
    rgb[i * 3 + 0] = uint8_t(clamp01(p.r) * 255.0f + 0.5f);
    rgb[i * 3 + 1] = uint8_t(clamp01(p.g) * 255.0f + 0.5f);
    rgb[i * 3 + 2] = uint8_t(clamp01(p.b) * 255.0f + 0.5f);
  }
  media::JpegSettings settings;
  settings.quality = quality;
  const std::string bytes = media::encodeJpeg(rgb.data(), img.w, img.h, 3, settings);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first in the condition so the file is closed even after a short write.
  return std::fclose(file) == 0 && ok;
}

}  // namespace pg
