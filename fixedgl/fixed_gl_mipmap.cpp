// The mipmap chain gluBuild2DMipmaps makes: scaling to powers of two, then a
// rounded 2 x 2 box filter per level. Plain CPU code so every build can check it.
#include <algorithm>

#include "fixedgl/fixed_gl.h"

namespace {

// The power of two nearest to value, three rounding up to four as GLU does.
int nearestPower(int value) {
  int power = 1;
  if (value <= 0) return -1;
  for (;;) {
    if (value == 1) return power;
    if (value == 3) return power * 4;
    value >>= 1;
    power *= 2;
  }
}

// One level down: halves each side that is over one texel.
FixedGlLevel halve(const FixedGlLevel& from, int components) {
  FixedGlLevel to;
  to.width = std::max(1, from.width / 2);
  to.height = std::max(1, from.height / 2);
  to.pixels.resize(size_t(to.width) * size_t(to.height) * size_t(components));
  const int stepX = from.width > 1 ? components : 0;
  const size_t stepY = from.height > 1 ? size_t(from.width) * size_t(components) : 0;
  const bool twoByTwo = stepX != 0 && stepY != 0;
  for (int y = 0; y < to.height; ++y) {
    for (int x = 0; x < to.width; ++x) {
      const size_t src = (size_t(y) * 2 * (stepY ? size_t(from.width) : 0) + size_t(x) * 2 * (stepX ? 1 : 0)) *
                         size_t(components);
      uint8_t* dst = &to.pixels[(size_t(y) * size_t(to.width) + size_t(x)) * size_t(components)];
      for (int c = 0; c < components; ++c) {
        const uint8_t* p = &from.pixels[src + size_t(c)];
        if (twoByTwo) {
          dst[c] = uint8_t((p[0] + p[stepX] + p[stepY] + p[stepY + size_t(stepX)] + 2) / 4);
        } else {
          const size_t step = stepX ? size_t(stepX) : stepY;
          dst[c] = uint8_t((p[0] + p[step]) / 2);
        }
      }
    }
  }
  return to;
}

}  // namespace

std::vector<uint8_t> fixedGlScaleImage(const uint8_t* pixels, int width, int height, int components,
                                       int newWidth, int newHeight) {
  // Each output texel averages the input box it covers, texels weighted by
  // their overlap, in single precision and truncated, growing and shrinking alike.
  std::vector<uint8_t> out(size_t(newWidth) * size_t(newHeight) * size_t(components));
  const float sx = float(width) / float(newWidth), sy = float(height) / float(newHeight);
  const float area = sx * sy;
  for (int y = 0; y < newHeight; ++y) {
    const float y0 = float(y) * sy, y1 = y0 + sy;
    for (int x = 0; x < newWidth; ++x) {
      const float x0 = float(x) * sx, x1 = x0 + sx;
      float sum[4] = {0, 0, 0, 0};
      for (int j = int(y0); j < height && float(j) < y1; ++j) {
        const float wy = std::min(y1, float(j + 1)) - std::max(y0, float(j));
        if (wy <= 0) continue;
        for (int i = int(x0); i < width && float(i) < x1; ++i) {
          const float wx = std::min(x1, float(i + 1)) - std::max(x0, float(i));
          if (wx <= 0) continue;
          const uint8_t* p = pixels + (size_t(j) * size_t(width) + size_t(i)) * size_t(components);
          for (int c = 0; c < components; ++c) sum[c] += float(p[c]) * wx * wy;
        }
      }
      uint8_t* dst = &out[(size_t(y) * size_t(newWidth) + size_t(x)) * size_t(components)];
      for (int c = 0; c < components; ++c) dst[c] = uint8_t(std::min(255.0f, sum[c] / area));
    }
  }
  return out;
}

std::vector<FixedGlLevel> fixedGlBuildMipmaps(const uint8_t* pixels, int width, int height,
                                              int components, int maxSide) {
  std::vector<FixedGlLevel> levels;
  if (width < 1 || height < 1 || components < 1 || components > 4) return levels;
  int w = std::min(nearestPower(width), maxSide), h = std::min(nearestPower(height), maxSide);
  FixedGlLevel base;
  base.width = w;
  base.height = h;
  if (w == width && h == height)
    base.pixels.assign(pixels, pixels + size_t(w) * size_t(h) * size_t(components));
  else
    base.pixels = fixedGlScaleImage(pixels, width, height, components, w, h);
  levels.push_back(std::move(base));
  while (levels.back().width > 1 || levels.back().height > 1)
    levels.push_back(halve(levels.back(), components));
  return levels;
}
