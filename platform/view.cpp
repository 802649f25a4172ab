// The view target for a frame size: where the 2:1 view lies in the frame and
// how large the captures and pixel-sized strokes are at that size.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/view.h"

namespace {

// A default-view size in pixels times the scale, at least one pixel.
int scaled(int pixels, double scale) { return std::max(1, int(std::lround(pixels * scale))); }

bool parseSide(const std::string& text, int* side) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *side = std::atoi(text.c_str());
  return *side >= 16 && *side <= kMaxFrameSide;
}

}  // namespace

ViewTarget viewForFrame(ViewSize frame) {
  ViewTarget t;
  t.frame = frame;
  int width = frame.width, height = frame.height;
  if (width >= 2 * height) {
    width = 2 * height;
  } else {
    width &= ~1;  // an odd width loses its last column to keep 2:1 exact
    height = width / 2;
  }
  t.view = {(frame.width - width) / 2, (frame.height - height) / 2, width, height};
  const double scale = width / double(kDefaultView.view.width);
  t.screenCapture = {scaled(kDefaultView.screenCapture.width, scale),
                     scaled(kDefaultView.screenCapture.height, scale)};
  // BLUR refreshes the strip's left half: the width stays even.
  t.stripCapture = {2 * scaled(kDefaultView.stripCapture.width / 2, scale),
                    scaled(kDefaultView.stripCapture.height, scale)};
  t.pixelizeTarget = kDefaultView.pixelizeTarget;
  t.pixelScale = float(scale);
  return t;
}

bool parseFrameSize(const char* text, ViewSize* size) {
  if (!text) return false;
  std::string s = text;
  size_t x = s.find_first_of("xX");
  if (x == std::string::npos) return false;
  ViewSize got;
  if (!parseSide(s.substr(0, x), &got.width) || !parseSide(s.substr(x + 1), &got.height)) return false;
  *size = got;
  return true;
}

bool supersampledFrame(ViewSize size, int ssaa, ViewSize* drawn) {
  const long w = long(size.width) * ssaa, h = long(size.height) * ssaa;
  if (ssaa < 1 || w > kMaxFrameSide || h > kMaxFrameSide) return false;
  *drawn = {int(w), int(h)};
  return true;
}
