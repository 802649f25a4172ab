// Sphere-map environment pictures: each pixel is the colour reflected by a
// mirror ball at that point, from a sky, a bright horizon, a gridded ground
// and a few light sources, so mapped objects look chrome-like.
#include <cmath>

#include "tools/picturegen/picturegen.h"

namespace pg {

namespace {

struct Vec {
  float x, y, z;
};
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec normalised(Vec v) {
  float l = std::sqrt(dot(v, v));
  return {v.x / l, v.y / l, v.z / l};
}

struct Light {
  Vec dir;
  Rgb colour;
  float sharpness;  // exponent of the highlight
};

struct World {
  Rgb zenith, horizon, groundFar, groundNear, gridColour, haze;
  std::vector<Light> lights;
  float gridSpacing;
};

Rgb environment(const World& w, Vec r) {
  Rgb c;
  float e = r.y;
  if (e >= 0) {
    c = mix(w.horizon, w.zenith, std::pow(e, 0.55f));
  } else {
    // The ground is a plane one unit below; grid lines fade out with distance.
    float d = -1.0f / e;
    float gx = r.x * d / w.gridSpacing, gz = r.z * d / w.gridSpacing;
    float fx = std::fabs(gx - std::round(gx)), fz = std::fabs(gz - std::round(gz));
    float width = 0.04f + 0.02f * d;
    float line = (1 - smoothstep(0, width, fx)) + (1 - smoothstep(0, width, fz));
    // Far lines crowd together; so do all directions near the rim of the map.
    float fade = std::exp(-d * 0.25f) * smoothstep(-0.9f, -0.2f, r.z);
    c = mix(w.groundFar, w.groundNear, std::pow(-e, 0.5f)) + w.gridColour * (clamp01(line) * fade);
  }
  c = c + w.haze * std::exp(-std::fabs(e) * 18.0f);
  for (const Light& l : w.lights) {
    float k = std::fmax(0.0f, dot(r, normalised(l.dir)));
    c = c + l.colour * (std::pow(k, l.sharpness) * 2.5f + std::pow(k, l.sharpness * 0.05f) * 0.25f);
  }
  return c;
}

Image sphereMap(const World& w) {
  // Near the rim of the ball a pixel covers a wide range of directions, so
  // each pixel averages 4 x 4 samples; otherwise fine detail turns into rings.
  Image img(256, 256);
  const int n = 4;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      Rgb sum;
      for (int sy = 0; sy < n; ++sy)
        for (int sx = 0; sx < n; ++sx) {
          float nx = (x + (sx + 0.5f) / n) / 128.0f - 1, ny = 1 - (y + (sy + 0.5f) / n) / 128.0f;
          float r2 = nx * nx + ny * ny;
          if (r2 > 0.998f) {
            // Outside the ball: continue with the rim colour.
            float k = std::sqrt(0.998f / r2);
            nx *= k, ny *= k, r2 = 0.998f;
          }
          float nz = std::sqrt(1 - r2);
          Vec r{2 * nz * nx, 2 * nz * ny, 2 * nz * nz - 1};
          sum = sum + environment(w, r);
        }
      img.at(x, y) = sum * (1.0f / (n * n));
    }
  return img;
}

}  // namespace

Image makeEnvChrome() {
  World w{hex(0x173a80), hex(0xd8ecff), hex(0x3a3c46), hex(0x0c0c12), hex(0x7090c0), hex(0xffffff) * 0.5f,
          {{{0.5f, 0.6f, 0.6f}, hex(0xfff4e0), 300}, {{-0.7f, 0.3f, 0.4f}, hex(0x9fc8ff) * 0.6f, 80}},
          1.5f};
  return sphereMap(w);
}

Image makeEnvGold() {
  World w{hex(0x401400), hex(0xffcf70), hex(0x5a3208), hex(0x140800), hex(0xffa040) * 0.6f, hex(0xffe0a0) * 0.6f,
          {{{0.3f, 0.5f, 0.8f}, hex(0xffffff), 400}, {{-0.6f, 0.1f, 0.6f}, hex(0xff9020) * 0.7f, 40}},
          2.0f};
  return sphereMap(w);
}

Image makeEnvIce() {
  World w{hex(0x002a48), hex(0xa8fff4), hex(0x1a2060), hex(0x04081a), hex(0x40e0ff) * 0.7f, hex(0xe0ffff) * 0.5f,
          {{{0.6f, 0.4f, 0.5f}, hex(0xe8ffff), 250},
           {{-0.5f, 0.7f, 0.3f}, hex(0x80c0ff) * 0.7f, 120},
           {{0.0f, -0.2f, 1.0f}, hex(0x6040ff) * 0.5f, 30}},
          1.2f};
  return sphereMap(w);
}

Image makeEnvNeon() {
  World w{hex(0x12002e), hex(0xff3fb8), hex(0x0a0022), hex(0x020008), hex(0x20f0ff), hex(0xff80e0) * 0.6f,
          {{{0.4f, 0.3f, 0.7f}, hex(0xffd0ff), 200}, {{-0.6f, 0.5f, 0.5f}, hex(0x30ffff) * 0.8f, 90}},
          1.0f};
  return sphereMap(w);
}

}  // namespace pg
