// Supersampled frames filtered down: a box filter over K x K pixels, averaged
// in linear light so a thin bright line on black keeps its brightness instead
// of turning dim as it would when the stored (sRGB) values are averaged.
#include <cmath>

#include "output/output.h"

namespace {

struct LightTables {
  uint16_t toLinear[256];  // sRGB byte to linear light, 0 to 65535
  uint8_t toStored[65536];  // linear light back to the nearest sRGB byte
};

double srgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double linearToSrgb(double l) { return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055; }

const LightTables& lightTables() {
  static const LightTables* tables = [] {
    LightTables* t = new LightTables;
    for (int i = 0; i < 256; ++i) t->toLinear[i] = uint16_t(std::lround(srgbToLinear(i / 255.0) * 65535.0));
    for (int i = 0; i < 65536; ++i) t->toStored[i] = uint8_t(std::lround(linearToSrgb(i / 65535.0) * 255.0));
    return t;
  }();
  return *tables;
}

}  // namespace

void downsampleFrame(const uint8_t* rgb, int width, int height, int factor, uint8_t* out) {
  const LightTables& t = lightTables();
  const int outWidth = width / factor, outHeight = height / factor;
  const uint32_t count = uint32_t(factor) * uint32_t(factor);
  for (int y = 0; y < outHeight; ++y) {
    for (int x = 0; x < outWidth; ++x) {
      uint32_t sum[3] = {0, 0, 0};
      for (int dy = 0; dy < factor; ++dy) {
        const uint8_t* p = rgb + (size_t(y * factor + dy) * width + size_t(x) * factor) * 3;
        for (int dx = 0; dx < factor; ++dx, p += 3) {
          sum[0] += t.toLinear[p[0]];
          sum[1] += t.toLinear[p[1]];
          sum[2] += t.toLinear[p[2]];
        }
      }
      uint8_t* o = out + (size_t(y) * outWidth + x) * 3;
      for (int c = 0; c < 3; ++c) o[c] = t.toStored[(sum[c] + count / 2) / count];
    }
  }
}
