// Thumbnails of whole frames and their difference.
#include "tests/support/golden_frames.h"

#include <algorithm>
#include <cstdlib>

// Reduces frames to block averages and measures how far two such thumbnails differ. A frame must
// hold kFrameW * kFrameH * 3 bytes, and compareThumbs needs both inputs at the size shrinkFrame
// returns.
Thumb shrinkFrame(const std::vector<uint8_t>& frame) {
  Thumb thumb(size_t(kThumbW) * kThumbH * 3);
  for (int ty = 0; ty < kThumbH; ++ty)
    for (int tx = 0; tx < kThumbW; ++tx)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int y = 0; y < kShrink; ++y)
          for (int x = 0; x < kShrink; ++x)
            sum += frame[(size_t(ty * kShrink + y) * kFrameW + tx * kShrink + x) * 3 + c];
        thumb[(size_t(ty) * kThumbW + tx) * 3 + c] = uint8_t((sum + kShrink * kShrink / 2) / (kShrink * kShrink));
      }
  return thumb;
}

ThumbDifference compareThumbs(const Thumb& a, const Thumb& b) {
  ThumbDifference d;
  double total = 0;
  for (int ty = 0; ty < kThumbH; ty += kTile)
    for (int tx = 0; tx < kThumbW; tx += kTile) {
      double sum = 0;
      for (int y = ty; y < ty + kTile; ++y)
        for (int x = tx; x < tx + kTile; ++x)
          for (int c = 0; c < 3; ++c) {
            size_t i = (size_t(y) * kThumbW + x) * 3 + c;
            sum += std::abs(int(a[i]) - int(b[i]));
          }
      total += sum;
      // A tile off by 30 throughout gives 30 here but adds only 0.1 to the mean over 300 tiles, so
      // a small local change still shows.
      d.tile = std::max(d.tile, sum / (kTile * kTile * 3));
    }
  d.mean = total / (kThumbW * kThumbH * 3);
  return d;
}
