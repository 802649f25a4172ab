// Full-view pictures for the picture, zoom and liquify scenes (512 x 256 fills
// the 2:1 view). They wrap left to right, and the plasma and kaleidoscope also
// top to bottom, so tiled and zoomed copies join without seams.
#include <cmath>

#include "tools/picturegen/picturegen.h"

namespace pg {

namespace {
// Computes each picture per pixel from noise, sines and hashes, then lays shapes and stars over it
// in painter's order, so moving a step changes what covers what. Horizontal noise scales are
// paired with periods that span the width, such as x / 64 with a period of 8 for 512 pixels. The
// star routine is shared by the landscape, city and nebula pictures and adds light to what is
// already there, so it runs after the sky has been filled.
const float kTwoPi = 6.28318531f;

// Stars: hashed positions on a grid of `cell`-pixel cells, one candidate each.
void addStars(Image& img, int cell, float density, uint32_t seed, float maxY) {
  for (int cy = 0; cy * cell < img.h; ++cy)
    for (int cx = 0; cx * cell < img.w; ++cx) {
      // Density is the share of cells that hold a star. The position and brightness use seed + 1
      // to seed + 3, so two star fields need seeds at least 4 apart to stay unrelated.
      if (hash01(cx, cy, seed) > density) continue;
      float sx = cx * cell + hash01(cx, cy, seed + 1) * cell;
      float sy = cy * cell + hash01(cx, cy, seed + 2) * cell;
      if (sy > maxY) continue;
      float b = 0.3f + 0.7f * hash01(cx, cy, seed + 3);
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
          int px = int(sx) + dx, py = int(sy) + dy;
          // A star near the left or right edge continues on the other side through wrap, while
          // rows above or below the picture are dropped.
          if (py < 0 || py >= img.h) continue;
          // Measured from pixel centres, so stars keep their sub-pixel position. The falloff
          // leaves 0.2 of the brightness at one pixel and next to nothing at three, where the
          // loops stop.
          float d2 = (px + 0.5f - sx) * (px + 0.5f - sx) + (py + 0.5f - sy) * (py + 0.5f - sy);
          img.wrap(px, py) = img.wrap(px, py) + hex(0xf0f4ff) * (b * std::exp(-d2 * 1.6f));
        }
    }
}
}  // namespace

Image makePicLandscape() {
  Image img(512, 256);
  const float horizon = 170;
  const float sunX = 300, sunY = 112, sunR = 30;
  // Mountain ridges, back to front: a height per column from periodic noise.
  struct Ridge {
    float base, height;
    uint32_t seed;
    Rgb colour;
  };
  const Ridge ridges[] = {{150, 70, 91, hex(0x5a2a6a)}, {162, 50, 93, hex(0x3a1848)}, {172, 34, 95, hex(0x1c0a26)}};
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 512; ++x) {
      Rgb c;
      // Rows from 170 down read the scene at 340 - y, so row 255 shows what row 85 shows. Sky,
      // sun, clouds and ridges below use sy and are reflected without further code.
      float sy = float(y) < horizon ? float(y) : 2 * horizon - float(y);  // mirrored for the lake
      float t = sy / horizon;
      c = ramp({hex(0x120a3a), hex(0x4a1a6a), hex(0xc03a6a), hex(0xff9a4a), hex(0xffe0a0)}, t);
      float dx = x - sunX, dy = sy - sunY;
      float d = std::sqrt(dx * dx + dy * dy);
      // Sun with horizontal stripes cut into its lower half.
      bool stripe = sy > sunY + 4 && std::fmod(sy - sunY, 7.0f) < 2.0f + (sy - sunY) * 0.08f;
      // The sun's gradient runs from sy = 82 to 142. The gaps repeat every 7 pixels and widen
      // downwards, from about 2.6 pixels at sy = 119 to 4.4 at the bottom.
      if (d < sunR && !stripe) c = mix(hex(0xfff6a0), hex(0xff6a3a), clamp01((sy - sunY + sunR) / (2 * sunR)));
      // The halo does not wrap, but by the nearer side edge, 211 pixels away, it has faded to
      // about 0.00005, so the sides still join.
      c = c + hex(0xff8040) * (0.45f * std::exp(-d * d / (70.0f * 70.0f)));
      float cloud = fbm(x / 64.0f, sy / 12.0f, 4, 8, 97);
      c = mix(c, hex(0x2a1040), smoothstep(0.6f, 0.8f, cloud) * 0.5f * (1 - t));
      for (const Ridge& r : ridges) {
        // The noise row is fixed by the seed, so the height depends on x alone. For the first
        // ridge, noise 0 puts the crest at 150 and noise 1 at 80. Later ridges overwrite earlier
        // ones, which is why the array runs back to front.
        float h = r.base - r.height * std::pow(fbm(x / 64.0f, float(r.seed), 5, 8, r.seed), 1.5f);
        if (sy > h) c = mix(r.colour, hex(0x000000), clamp01((sy - h) / 80.0f) * 0.5f);
      }
      if (float(y) >= horizon) {
        // The lake: a darker, rippled reflection.
        float ripple = valueNoiseXY(x / 8.0f, y * 1.2f, 64, 0, 99);
        c = c * (0.55f + 0.25f * ripple) + hex(0x000010) * 0.2f;
      }
      img.at(x, y) = c;
    }
  addStars(img, 16, 0.35f, 101, 90);
  return img;
}

Image makePicPlasma() {
  Image img(512, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 512; ++x) {
      float u = x / 512.0f, v = y / 256.0f;
      // The sines below use whole turns across the picture, so this warp has to repeat over the
      // same size.
      float w = fbm(x / 64.0f, y / 32.0f, 4, 8, 111);  // periods 512 x 256
      float p = std::sin(kTwoPi * 3 * u + 4 * w) + std::sin(kTwoPi * 2 * v + 2 * w) +
                std::sin(kTwoPi * (2 * u + 2 * v)) + std::sin(kTwoPi * (5 * u - v) + 3 * w);
      float t = p * 1.1f;
      Rgb c{0.5f + 0.5f * std::sin(t + 0.3f), 0.5f + 0.5f * std::sin(t * 1.3f + 2.4f),
            0.5f + 0.5f * std::sin(t * 0.9f + 4.4f)};
      // Scales the colour by 0.7 + 0.4 * red, so areas strong in red come out brighter: 1.1 at
      // full red, 0.7 at none.
      img.at(x, y) = c * c.r * 0.4f + c * 0.7f;
    }
  return img;
}

Image makePicCity() {
  Image img(512, 256);
  const int ground = 200;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 512; ++x) {
      float t = float(y) / ground;
      img.at(x, y) = y < ground ? ramp({hex(0x02020c), hex(0x0a0a2e), hex(0x3a1050), hex(0xa02a6a)}, t)
                                : hex(0x050208);
    }
  addStars(img, 12, 0.4f, 121, 110);
  // Buildings: columns of random widths and heights, wrapping at 512.
  int x = 0;
  // The building's number feeds its hashes for width, height, wall, windows and gap, so the same
  // skyline comes out on each run.
  int b = 0;
  while (x < 512) {
    int width = 14 + int(hash01(b, 0, 123) * 30);
    // The last building is cut at the right edge, which also keeps the pixel writes below inside
    // the image.
    if (x + width > 512) width = 512 - x;
    int top = 80 + int(hash01(b, 1, 123) * 100);
    Rgb wall = mix(hex(0x07061a), hex(0x140c2a), hash01(b, 2, 123));
    for (int yy = top; yy < ground; ++yy)
      for (int xx = x; xx < x + width; ++xx) {
        Rgb c = wall;
        int wx = xx - x - 3, wy = yy - top - 4;
        // Windows are 2 wide every 5 pixels and 3 high every 7, with a margin of 3 at both sides.
        // A building 20 wide at x = 0 has them at 3-4, 8-9 and 13-14.
        if (wx >= 0 && wy >= 0 && xx < x + width - 3 && wx % 5 < 2 && wy % 7 < 3) {
          // A building has fewer than 64 window columns, so b * 64 keeps neighbours from sharing a
          // pattern. The hash decides whether a window is lit and also how brightly, while the
          // tint is shared along a floor.
          float lit = hash01(b * 64 + wx / 5, wy / 7, 127);
          if (lit < 0.45f) c = mix(hex(0xffd070), hex(0x70e0ff), hash01(b, wy / 7, 129)) * (0.6f + lit);
        }
        img.at(xx, yy) = c;
      }
    // A neon edge on some roofs.
    if (hash01(b, 3, 123) < 0.4f)
      for (int xx = x; xx < x + width; ++xx) img.at(xx, top) = hex(0xff40d0);
    x += width + int(hash01(b, 4, 123) * 4);
    ++b;
  }
  // Reflections in the wet street, and a glow along the skyline.
  for (int y = ground; y < 256; ++y)
    for (int xx = 0; xx < 512; ++xx) {
      // Row 200 mirrors row 199 and row 255 mirrors row 144, so the loop reads rows it never
      // writes. It runs before the skyline glow, which therefore is not reflected.
      int my = 2 * ground - y - 1;
      float ripple = valueNoiseXY(xx / 6.0f, y * 0.8f, 85, 0, 131);
      img.at(xx, y) = img.at(xx, y) + img.at(xx, my) * (0.45f * (0.6f + 0.4f * ripple));
    }
  for (int y = 120; y < ground; ++y)
    for (int xx = 0; xx < 512; ++xx)
      img.at(xx, y) = img.at(xx, y) + hex(0xff3080) * (0.25f * std::exp(-(ground - y) / 25.0f));
  return img;
}

Image makePicAbstract() {
  Image img(512, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 512; ++x) {
      float n = fbm(x / 32.0f, y / 32.0f, 4, 16, 141);
      img.at(x, y) = mix(hex(0xf0e6d0), hex(0xd8c8a8), n);
    }
  struct Disc {
    float x, y, r;
    Rgb c;
  };
  const Disc discs[] = {{130, 110, 80, hex(0xe03a2a)}, {300, 150, 55, hex(0x203a8a)}, {420, 80, 36, hex(0xf0b020)},
                        {220, 60, 22, hex(0x101010)}, {470, 190, 28, hex(0x2a8a6a)}};
  auto fill = [&](auto inside, Rgb colour, float shadowAlpha) {
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 512; ++x) {
        // The shadow is the shape moved 6 pixels right and down, minus the shape itself. It
        // darkens whatever earlier fills left there, so the order of the calls matters.
        if (inside(float(x - 6), float(y - 6)) && !inside(float(x), float(y)))
          img.at(x, y) = img.at(x, y) * (1 - shadowAlpha);
        if (inside(float(x), float(y))) img.at(x, y) = colour;
      }
  };
  // Bars first, discs over them, then thin black lines.
  fill([](float x, float y) { return x > 40 && x < 480 && y > 200 && y < 214; }, hex(0x101010), 0.25f);
  fill([](float x, float y) { return x > 360 && x < 378 && y > 20 && y < 240; }, hex(0x203a8a), 0.25f);
  // A triangle with its tip at y = 28, cut off at y = 40: the half width grows by 0.6 a row, from
  // about 7 to 79.
  fill([](float x, float y) { return y > 28 && y < 160 && x > 250 - (y - 28) * 0.6f && x < 250 + (y - 28) * 0.6f && y > 40; },
       hex(0xf0b020), 0.2f);
  for (const Disc& d : discs)
    fill([&](float x, float y) { return (x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) < d.r * d.r; }, d.c, 0.3f);
  for (int x = 0; x < 512; ++x) img.at(x, 232) = hex(0x101010);
  for (int y = 0; y < 256; ++y) img.at(60, y) = hex(0x101010);
  return img;
}

Image makePicNebula() {
  Image img(512, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 512; ++x) {
      float n1 = fbm(x / 64.0f, y / 64.0f, 6, 8, 151);
      float n2 = fbm(x / 32.0f + 7, y / 32.0f, 5, 16, 153);
      float gas = smoothstep(0.35f, 0.8f, n1);
      float dust = smoothstep(0.5f, 0.75f, n2);
      // Blue needs both gas and dust. The cubed product keeps the warm cores small: 0.5 drops to
      // 0.125.
      Rgb c = hex(0x02010a) + hex(0xb0208a) * (gas * 0.9f) + hex(0x2060ff) * (dust * gas * 0.8f) +
              hex(0xffc080) * (std::pow(gas * dust, 3.0f) * 0.9f);
      img.at(x, y) = c;
    }
  addStars(img, 10, 0.5f, 157, 256);
  return img;
}

Image makePicKaleido() {
  // Mirrored in both directions within each 128-pixel quarter, so all edges
  // meet their mirror images and the picture tiles seamlessly.
  Image img(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      float u = float(x % 128), v = float(y % 128);
      // Folding maps 127 to 0 and 64 to 63. The swap then mirrors across the diagonal, leaving one
      // wedge of 0 to 45 degrees repeated eight times, so the noise below needs no period.
      if (u >= 64) u = 127 - u;
      if (v >= 64) v = 127 - v;
      if (v > u) std::swap(u, v);
      float r = std::sqrt(u * u + v * v) / 64.0f;
      float a = std::atan2(v, u);
      float w = fbm(u / 16.0f, v / 16.0f, 3, 0, 161);
      float p = std::sin(r * 9 + w * 4) + std::cos(a * 8 + r * 5) + std::sin((u - v) / 9.0f);
      Rgb c{0.5f + 0.5f * std::sin(p * 2 + 0.5f), 0.5f + 0.5f * std::sin(p * 2 + 2.6f),
            0.5f + 0.5f * std::sin(p * 2 + 4.6f)};
      // Bright lines where sin(3p) crosses zero: full there, about 0.14 of that at a sine of 0.5.
      float rim = std::exp(-std::pow(std::sin(p * 3), 2.0f) * 8.0f);
      img.at(x, y) = c * 0.8f + hex(0xffffff) * (rim * 0.35f);
    }
  return img;
}

}  // namespace pg
