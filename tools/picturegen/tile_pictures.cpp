// Seamless tiles for floors, the tunnel, the box and the object surfaces. Every
// pattern is built from periodic noise, whole-period sines or a grid that
// divides the size, and blurs wrap, so the right edge continues into the left
// and the bottom into the top.
#include <cmath>

#include "tools/picturegen/picturegen.h"

namespace pg {

namespace {
// Paints each tile pixel by pixel in a function of its own that takes no input and returns a
// finished image, so the calls need no order. Most colour comes from layered noise, where the
// divisor times the period has to equal the picture size: x / 32 with a period of 8 spans 256
// pixels. Change one without the other and a seam appears. The circuit and tech tiles also collect
// shapes in masks, add a blurred copy as glow and then paint the sharp shapes over it.
const float kTwoPi = 6.28318531f;
}

Image makeTileMetal() {
  Image img(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      int u = x % 128, v = y % 128;
      // The plates are numbered 0 to 3, and plate % 3 below turns that into three brightness
      // steps, so plates 0 and 3 share one.
      int plate = (x / 128) + 2 * (y / 128);
      // Brushing runs along x: long cells in x, short in y, periodic in both.
      float grain = valueNoiseXY(x / 64.0f, y / 2.0f, 4, 128, 11) * 0.5f +
                    valueNoiseXY(x / 16.0f, y / 1.0f, 16, 256, 12) * 0.5f;
      float base = 0.42f + 0.05f * float(plate % 3) + 0.16f * (grain - 0.5f);
      float lum = base;
      // Distance to the nearest plate edge: 0 and 1 form the dark seam, 2 to 6 the bevel. The
      // bevel is lit on the left and top and shaded on the right and bottom, and shade wins where
      // they meet: u = 3, v = 124 is dark.
      int d = std::min(std::min(u, 127 - u), std::min(v, 127 - v));
      if (d < 2)
        lum = 0.08f;
      else if (d < 7)
        lum = (u < 7 || v < 7) && u <= 127 - 7 && v <= 127 - 7 ? base + 0.22f : base - 0.16f;
      // Rivets near the corners of each plate.
      const int rivets[4][2] = {{13, 13}, {114, 13}, {13, 114}, {114, 114}};
      // Lit from the upper left: at dx = dy = -2 the clamp gives 1 and lum is 0.85, at dx = dy = 2
      // it gives 0 and lum is 0.35. The shadow ring starts at u = 7, just inside the bevel.
      for (auto& r : rivets) {
        float dx = float(u - r[0]), dy = float(v - r[1]);
        float dist = std::sqrt(dx * dx + dy * dy);
        if (dist < 5) lum = 0.35f + 0.5f * clamp01((-dx - dy) / 7.0f + 0.5f);
        else if (dist < 6.5f) lum *= 0.5f;
      }
      img.at(x, y) = Rgb{lum * 0.95f, lum, lum * 1.08f};
    }
  return img;
}

Image makeTileCircuit() {
  Image img(256, 256);
  Mask traces(256, 256), pads(256, 256);
  const int cell = 16;
  for (int cy = 0; cy < 16; ++cy)
    for (int cx = 0; cx < 16; ++cx) {
      float h = hash01(cx, cy, 31);
      int x0 = cx * cell, y0 = cy * cell, mid = cell / 2;
      // One hash picks the cell's content: below 0.35 a horizontal trace, below 0.7 a vertical
      // one, below 0.85 a crossing with a pad, and above that a pad alone.
      bool horizontal = h < 0.35f || (h >= 0.7f && h < 0.85f);
      bool vertical = (h >= 0.35f && h < 0.7f) || (h >= 0.7f && h < 0.85f);
      // Traces run the full cell on its middle two pixels, so they meet those of the neighbouring
      // cell, also across the tile's edge.
      for (int k = 0; k < cell; ++k)
        for (int t = -1; t <= 0; ++t) {
          if (horizontal) traces.at(x0 + k, y0 + mid + t) = 1;
          if (vertical) traces.at(x0 + mid + t, y0 + k) = 1;
        }
      if (h >= 0.7f) {
        for (int dy = -3; dy <= 3; ++dy)
          for (int dx = -3; dx <= 3; ++dx)
            if (dx * dx + dy * dy <= 9) pads.at(x0 + mid + dx, y0 + mid + dy) = 1;
      }
    }
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      float n = fbm(x / 32.0f, y / 32.0f, 4, 8, 33);
      img.at(x, y) = mix(hex(0x02140f), hex(0x06302a), n);
    }
  Mask glow = traces;
  // The glow merges both masks before the blur, while the originals stay sharp for painting.
  for (size_t i = 0; i < glow.v.size(); ++i) glow.v[i] = std::fmax(glow.v[i], pads.v[i]);
  blurMask(glow, 3, true);
  addMask(img, glow, hex(0x20ffb0) * 0.9f);
  paintMask(img, traces, hex(0x9ffff0));
  paintMask(img, pads, hex(0xfff6c0));
  return img;
}

Image makeTileMarble() {
  Image img(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      float n = fbm(x / 32.0f, y / 32.0f, 5, 8, 41);
      float phase = kTwoPi * (2 * x / 256.0f + y / 256.0f) + 7.0f * n;
      // The seventh power keeps veins thin: they are full where the sine crosses zero, but at a
      // sine of 0.5 only 0.008 is left.
      float vein = std::pow(1 - std::fabs(std::sin(phase)), 7.0f);
      float cloud = fbm(x / 64.0f, y / 64.0f, 3, 4, 43);
      Rgb base = mix(hex(0xdfe6f2), hex(0xb8c4dc), cloud);
      img.at(x, y) = mix(base, hex(0x1c2440), vein * 0.85f);
    }
  return img;
}

Image makeTilePlasma() {
  Image img(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      float u = x / 256.0f, v = y / 256.0f;
      float warp = fbm(x / 64.0f, y / 64.0f, 3, 4, 51);
      float p = std::sin(kTwoPi * 2 * u + 3 * warp) + std::sin(kTwoPi * 3 * v) +
                std::sin(kTwoPi * (2 * u + v) + 2 * warp) + std::sin(kTwoPi * (u - 2 * v));
      // The four sines sum to -4..4, so t spans -3.2..3.2, about one full turn of the colour
      // wheel.
      float t = p * 0.8f;
      img.at(x, y) = Rgb{0.5f + 0.5f * std::sin(t), 0.5f + 0.5f * std::sin(t + 2.1f),
                         0.5f + 0.5f * std::sin(t + 4.2f)} * 0.9f + Rgb{0.08f, 0.04f, 0.1f};
    }
  return img;
}

Image makeTileChecker() {
  Image img(128, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      int u = x % 32, v = y % 32;
      bool dark = ((x / 32) + (y / 32)) % 2 == 0;
      Rgb c = dark ? hex(0x1a1f4a) : hex(0x6a84d8);
      int d = std::min(std::min(u, 31 - u), std::min(v, 31 - v));
      if (d < 2) c = c * 1.35f;
      float n = fbm(x / 16.0f, y / 16.0f, 3, 8, 61);
      img.at(x, y) = c * (0.85f + 0.3f * n);
    }
  return img;
}

Image makeTileLava() {
  Image img(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      float n = fbm(x / 32.0f, y / 32.0f, 6, 8, 71);
      // Ridges peak where the noise passes 0.5: a value of 0.8 gives 0.4, which the cube below
      // cuts to 0.064.
      float ridge = 1 - std::fabs(2 * fbm(x / 64.0f, y / 64.0f, 4, 4, 73) - 1);
      float heat = clamp01(std::pow(ridge, 3.0f) * 1.2f + (n - 0.5f) * 0.6f);
      img.at(x, y) = ramp({hex(0x100000), hex(0x601000), hex(0xe04000), hex(0xffb020), hex(0xfff8c0)}, heat);
    }
  return img;
}

Image makeTileTech() {
  // A glowing grid: bold lines every 128 pixels, fine ones every 32.
  Image img(256, 256);
  Mask bold(256, 256), fine(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      if (x % 128 < 3 || y % 128 < 3) bold.at(x, y) = 1;
      if (x % 32 == 0 || y % 32 == 0) fine.at(x, y) = 1;
      float n = fbm(x / 32.0f, y / 32.0f, 3, 8, 81);
      img.at(x, y) = mix(hex(0x050218), hex(0x1a0838), n);
    }
  Mask glow = bold;
  blurMask(glow, 5, true);
  addMask(img, glow, hex(0xff3fd0) * 1.3f);
  addMask(img, fine, hex(0x40a0ff) * 0.5f);
  paintMask(img, bold, hex(0xffd0ff));
  return img;
}

Image makeTileTint() {
  // Nearly flat and bright: a tint for the second texture unit of blob objects,
  // whose generated coordinates repeat the texture many times per object.
  Image img(128, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      float n = fbm(x / 32.0f, y / 32.0f, 3, 4, 91);
      img.at(x, y) = mix(hex(0xfff0dc), hex(0xdce8ff), n);
    }
  return img;
}

}  // namespace pg
