// Sprites, bright on pure black: textures carry no alpha, so sprite scenes add
// them (black adds nothing) or darken with them (black darkens nothing). Every
// shape reaches exact black before the border so no square edge shows.
#include <cmath>

#include "tools/picturegen/picturegen.h"

namespace pg {

namespace {

// Radius 0 at the centre, 1 at the middle of an edge.
template <typename F>
Image radial(int size, F shade) {
  Image img(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float dx = (x + 0.5f) / (size * 0.5f) - 1, dy = (y + 0.5f) / (size * 0.5f) - 1;
      float r = std::sqrt(dx * dx + dy * dy);
      float edge = 1 - smoothstep(0.82f, 0.97f, r);
      img.at(x, y) = shade(dx, dy, r) * edge;
    }
  return img;
}

}  // namespace

Image makeSprGlow() {
  return radial(64, [](float, float, float r) {
    float core = std::exp(-r * r * 14.0f), halo = std::exp(-r * r * 3.5f);
    return hex(0xfff4d8) * core + hex(0xff9a40) * (halo * 0.55f);
  });
}

Image makeSprStar() {
  return radial(128, [](float dx, float dy, float r) {
    float core = std::exp(-r * r * 40.0f) * 1.5f, halo = std::exp(-r * r * 6.0f) * 0.35f;
    // Four long rays and four short diagonal ones.
    float ray = std::exp(-std::fabs(dx) * 60.0f) * std::exp(-std::fabs(dy) * 2.2f) +
                std::exp(-std::fabs(dy) * 60.0f) * std::exp(-std::fabs(dx) * 2.2f);
    float u = (dx + dy) * 0.7071f, v = (dx - dy) * 0.7071f;
    float diag = std::exp(-std::fabs(u) * 70.0f) * std::exp(-std::fabs(v) * 5.0f) +
                 std::exp(-std::fabs(v) * 70.0f) * std::exp(-std::fabs(u) * 5.0f);
    return hex(0xffffff) * core + hex(0x9fd0ff) * (halo + ray * 0.9f + diag * 0.4f);
  });
}

Image makeSprRing() {
  return radial(64, [](float, float, float r) {
    float ring = std::exp(-(r - 0.55f) * (r - 0.55f) * 180.0f);
    float inner = std::exp(-r * r * 20.0f) * 0.25f;
    return hex(0xffb040) * ring + hex(0xff4080) * (ring * 0.3f) + hex(0xffe0b0) * inner;
  });
}

Image makeSprFlare() {
  return radial(128, [](float dx, float dy, float r) {
    // A soft hexagon with a rainbow rim.
    float a = std::atan2(dy, dx);
    float sector = std::fmod(a + 3.14159265f * 7, 3.14159265f / 3) - 3.14159265f / 6;
    float hexR = r * std::cos(sector) / 0.866f;
    float body = (1 - smoothstep(0.55f, 0.62f, hexR)) * 0.25f;
    float rim = std::exp(-(hexR - 0.6f) * (hexR - 0.6f) * 400.0f);
    float t = clamp01((hexR - 0.5f) / 0.2f);
    Rgb rainbow{0.5f + 0.5f * std::sin(t * 6 + 0), 0.5f + 0.5f * std::sin(t * 6 + 2.1f),
                0.5f + 0.5f * std::sin(t * 6 + 4.2f)};
    return hex(0x60a0ff) * body + rainbow * (rim * 0.8f) + hex(0xffffff) * std::exp(-r * r * 30.0f);
  });
}

Image makeSprSpark() {
  return radial(32, [](float, float, float r) {
    return hex(0xe0ffff) * std::exp(-r * r * 25.0f) + hex(0x20c0ff) * (std::exp(-r * r * 6.0f) * 0.5f);
  });
}

Image makeRibbon() {
  // Along s a rainbow with bright bars; across t bright at the curve edge
  // (t = 1, the top row) fading to nothing at the far edge.
  Image img(256, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 256; ++x) {
      float s = x / 256.0f, t = 1 - y / 63.0f;
      Rgb hue{0.5f + 0.5f * std::sin(s * 12.566f), 0.5f + 0.5f * std::sin(s * 12.566f + 2.1f),
              0.5f + 0.5f * std::sin(s * 12.566f + 4.2f)};
      float across = std::pow(t, 2.2f) + std::exp(-(1 - t) * (1 - t) * 300.0f) * 0.8f;
      float bars = 0.75f + 0.25f * std::cos(s * 6.28318f * 16);
      img.at(x, y) = (hue * 0.8f + hex(0xffffff) * 0.2f) * (across * bars);
    }
  return img;
}

}  // namespace pg
