// Canvas helpers: colour arithmetic, hashed value noise, ramps, mask blur and
// compositing.
#include <algorithm>
#include <cmath>

#include "tools/picturegen/picturegen.h"

namespace pg {

// Supplies the arithmetic that picture recipes build on: colours are plain float triples that may
// exceed 1, noise comes from hashing lattice corners and blending between them, and masks are
// blurred and then laid over an image. Nothing here keeps state between calls, so equal arguments
// and seeds give equal results.
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
Rgb mix(Rgb a, Rgb b, float t) { return a * (1 - t) + b * t; }
Rgb hex(uint32_t rgb) {
  return {float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f,
          float(rgb & 255) / 255.0f};
}

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

float smoothstep(float e0, float e1, float x) {
  float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

float hash01(int x, int y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  h *= 0x27d4eb2du;
  h ^= h >> 16;
  // Keeps 24 bits because a float holds integers of that size exactly; both 0 and 1 can occur.
  return float(h & 0xffffff) / float(0xffffff);
}

float valueNoise(float x, float y, int period, uint32_t seed) {
  return valueNoiseXY(x, y, period, period, seed);
}

float valueNoiseXY(float x, float y, int periodX, int periodY, uint32_t seed) {
  float fx = std::floor(x), fy = std::floor(y);
  int ix = int(fx), iy = int(fy);
  float tx = x - fx, ty = y - fy;
  // Eases the cell fraction so the slope is zero at lattice lines and cell borders don't show as
  // creases.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  auto corner = [&](int cx, int cy) {
    // The second modulo handles negative cells, where % gives a negative result: with period 4,
    // cell -1 becomes 3.
    if (periodX > 0) cx = ((cx % periodX) + periodX) % periodX;
    if (periodY > 0) cy = ((cy % periodY) + periodY) % periodY;
    return hash01(cx, cy, seed);
  };
  float a = corner(ix, iy), b = corner(ix + 1, iy);
  float c = corner(ix, iy + 1), d = corner(ix + 1, iy + 1);
  return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

float fbm(float x, float y, int octaves, int period, uint32_t seed) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * valueNoise(x, y, period, seed + uint32_t(o) * 101u);
    norm += amp;
    x *= 2;
    y *= 2;
    // The period counts lattice cells, so it must double along with the coordinates for each
    // octave to repeat at the same place.
    if (period > 0) period *= 2;
    amp *= 0.5f;
  }
  // Dividing by the summed weights keeps the result in 0..1; three octaves weigh 0.5 + 0.25 +
  // 0.125 = 0.875.
  return sum / norm;
}

Rgb ramp(const std::vector<Rgb>& stops, float t) {
  t = clamp01(t) * float(stops.size() - 1);
  // Needs at least two stops. With three, t = 0.75 scales to 1.5 and blends stops 1 and 2 equally;
  // the min keeps t = 1 on the last pair, giving the last stop.
  size_t i = std::min(stops.size() - 2, size_t(t));
  return mix(stops[i], stops[i + 1], t - float(i));
}

namespace {

void blurLine(float* data, int count, int stride, int radius, bool wrap, std::vector<float>& tmp) {
  tmp.resize(size_t(count));
  float norm = 1.0f / float(2 * radius + 1);
  for (int i = 0; i < count; ++i) {
    float sum = 0;
    for (int k = -radius; k <= radius; ++k) {
      int j = i + k;
      if (wrap)
        j = ((j % count) + count) % count;
      else
        j = std::clamp(j, 0, count - 1);
      sum += data[size_t(j) * stride];
    }
    // Results wait in `tmp` because later sums still read the original neighbours.
    tmp[size_t(i)] = sum * norm;
  }
  for (int i = 0; i < count; ++i) data[size_t(i) * stride] = tmp[size_t(i)];
}

}  // namespace

void blurMask(Mask& m, int radius, bool wrap) {
  if (radius <= 0) return;
  std::vector<float> tmp;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < m.h; ++y) blurLine(&m.at(0, y), m.w, 1, radius, wrap, tmp);
    // A column is a line whose neighbouring values lie one row width apart, hence the stride m.w.
    for (int x = 0; x < m.w; ++x) blurLine(&m.at(x, 0), m.h, m.w, radius, wrap, tmp);
  }
}

void addMask(Image& img, const Mask& m, Rgb colour) {
  // Indexes both arrays alike, so the mask must match the image's size. Sums aren't clamped here.
  for (size_t i = 0; i < img.px.size(); ++i) img.px[i] = img.px[i] + colour * m.v[i];
}

void paintMask(Image& img, const Mask& m, Rgb colour) {
  for (size_t i = 0; i < img.px.size(); ++i) img.px[i] = mix(img.px[i], colour, clamp01(m.v[i]));
}

}  // namespace pg
