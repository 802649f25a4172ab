// Pictures made of lettering: the loading picture, the title card and the
// closing card. The cards are bright on black so the show can add them.
#include <cmath>

#include "tools/picturegen/picturegen.h"

namespace pg {

namespace {

// Chrome lettering: a sky-to-sunset gradient inside the letters, split by a
// dark horizon band, with a soft glow of `glow` around them.
void chromeText(Image& img, const std::string& text, int cx, int y, int scale, Rgb glow,
                float glowStrength) {
  Mask m(img.w, img.h);
  drawTextCentred(m, text, cx, y, scale);
  Mask wide = m, near = m;
  blurMask(wide, scale + 3, false);
  blurMask(near, scale / 3 + 1, false);
  addMask(img, wide, glow * glowStrength);
  addMask(img, near, glow * (0.6f * glowStrength));
  int height = 7 * scale;
  for (int py = y; py < y + height && py < img.h; ++py) {
    float t = float(py - y) / float(height);
    Rgb fill;
    if (t < 0.5f)
      fill = mix(hex(0xffffff), hex(0x6fa8ff), t / 0.5f);
    else if (t < 0.56f)
      fill = hex(0x201030);
    else
      fill = mix(hex(0xff7a1a), hex(0xfff0a0), (t - 0.56f) / 0.44f);
    for (int px = 0; px < img.w; ++px) {
      float a = m.at(px, py);
      if (a > 0) img.at(px, py) = mix(img.at(px, py), fill, a);
    }
  }
}

void glowText(Image& img, const std::string& text, int cx, int y, int scale, Rgb colour) {
  Mask m(img.w, img.h);
  drawTextCentred(m, text, cx, y, scale);
  Mask wide = m;
  blurMask(wide, scale + 2, false);
  addMask(img, wide, colour * 1.2f);
  addMask(img, m, colour);
}

}  // namespace

// The largest scale up to `maxScale` at which the text fits `width` pixels.
int fitScale(const std::string& text, int maxScale, int width) {
  int scale = maxScale;
  while (scale > 1 && textWidth(text, scale) > width) --scale;
  return scale;
}

// At scale 1, what fits `width` pixels.
std::string fitText(std::string text, int width) {
  while (text.size() > 1 && textWidth(text, 1) > width) text.pop_back();
  return text;
}

Image makeLoadingCard(const std::string& title) {
  Image img(512, 256);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      float t = float(y) / float(img.h);
      Rgb sky = ramp({hex(0x05030f), hex(0x1a0933), hex(0x3a0f45), hex(0x05030a)}, t);
      float cloud = fbm(x / 48.0f, y / 24.0f, 4, 0, 7);
      img.at(x, y) = sky + hex(0x301040) * (0.35f * smoothstep(0.45f, 0.9f, cloud));
    }
  // A perspective floor grid below the horizon at y = 176.
  const int horizon = 176;
  for (int y = horizon; y < img.h; ++y) {
    float depth = float(y - horizon + 4) / float(img.h - horizon);
    for (int x = 0; x < img.w; ++x) {
      float u = (x - 256.0f) / (depth * 40.0f);
      float v = 6.0f / depth;
      float lx = 1 - smoothstep(0.0f, 0.08f / depth, std::fabs(u - std::round(u)));
      float ly = 1 - smoothstep(0.0f, 0.05f * depth, std::fabs(v - std::round(v)) / v * 4);
      float line = std::fmax(lx, ly) * depth;
      img.at(x, y) = img.at(x, y) + hex(0xff2fa0) * (0.55f * line);
    }
  }
  chromeText(img, "ORVELLE", 256, 44, 9, hex(0x2fb8ff), 1.1f);
  const std::string shown = fitText(title, 480);
  glowText(img, shown, 256, 132, fitScale(shown, 4, 480), hex(0xff4fc0));
  glowText(img, "LOADING", 256, 222, 2, hex(0x8090b0) * 0.7f);
  return img;
}

Image makeTitleCard(const std::string& title, const std::string& line) {
  Image img(512, 256);
  // The card zooms in as it fades: its lettering keeps within 460 pixels.
  const std::string shown = fitText(title, 460);
  chromeText(img, shown, 256, 70, fitScale(shown, 10, 460), hex(0xff3fb0), 0.9f);
  glowText(img, fitText(line, 460), 256, 172, fitScale(fitText(line, 460), 2, 460), hex(0x4fc8ff));
  return img;
}

Image makeLoading() { return makeLoadingCard("QUORRIN"); }

Image makeTitle() { return makeTitleCard("QUORRIN", "A SHOW BY ORVELLE"); }

Image makeEnd() {
  Image img(512, 256);
  // The card zooms in by up to a seventh as it fades in, so its widest line
  // keeps two thirds of the width and stays whole in the view.
  glowText(img, "THANKS FOR WATCHING", 256, 96, 3, hex(0xffd27a));
  glowText(img, "ORVELLE - QUORRIN", 256, 140, 2, hex(0x6fb8ff));
  return img;
}

}  // namespace pg
