// JPEG encoding for the tools, tests, benchmarks and fuzz seeds: pixels in
// memory to JPEG bytes in memory, with libjpeg. Uses nothing of the engine.
#pragma once

#include <cstdint>
#include <string>

namespace media {

struct JpegSettings {
  int quality = 75;  // libjpeg's own default
  bool progressive = false;
  int restartRows = 0;  // a restart marker every so many MCU rows; 0 for none
};

// `pixels`: rows top first, `components` 1 (grey) or 3 (RGB) bytes per pixel.
std::string encodeJpeg(const uint8_t* pixels, int width, int height, int components,
                       const JpegSettings& settings = {});

}  // namespace media
