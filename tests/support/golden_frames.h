// The golden moments of the shipped show and the thumbnail comparison the
// tests of whole frames share (golden frames, the browser, the GL layer,
// jumps): 640 x 480 frames shrunk to 80 x 60 and compared tile by tile.
#pragma once
#include <cstdint>
#include <vector>

// Moments on the 60 fps grid (floor(k * 1000 / 60) ms), about 6.3 s apart,
// each at least 300 ms from the start or end of any script line.
inline constexpr uint32_t kGoldenMoments[] = {
    2500,   8800,   14300,  21400,  27700,  33000,  40300,  46200,  52900,  60000,
    65500,  71800,  78100,  85400,  89700,  97000,  103300, 109600, 115900, 121200,
    128500, 134800, 142100, 147400, 153700, 159000, 166300, 172600, 178900, 185200,
    191500, 196800, 204100, 210400, 216700, 223000, 230300, 235600, 241900, 248200,
};

constexpr int kFrameW = 640, kFrameH = 480;
constexpr int kShrink = 8;  // 8 x 8 frame pixels make one thumbnail pixel
constexpr int kThumbW = kFrameW / kShrink, kThumbH = kFrameH / kShrink;
// A tile of 4 x 4 thumbnail pixels (32 x 32 frame pixels) for local changes.
constexpr int kTile = 4;

using Thumb = std::vector<uint8_t>;  // kThumbW x kThumbH RGB, rows top first

// A 640 x 480 RGB frame, each 8 x 8 block averaged (rounded).
Thumb shrinkFrame(const std::vector<uint8_t>& frame);

struct ThumbDifference {
  double mean = 0;  // over the whole thumbnail, 0..255 per channel
  double tile = 0;  // the worst tile's mean
};
ThumbDifference compareThumbs(const Thumb& a, const Thumb& b);
