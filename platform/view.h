// The view target: every size the show is drawn at, as one value. The frame
// (back buffer, window, pbuffer, read-back), the letterbox band the scenes
// draw in, the projection's field of view, the captures the post-processing
// scenes copy and the render targets they copy into, and the scale for sizes
// given in pixels (line widths, point sizes). Nothing else in the engine
// holds a size of its own: another frame size or pixel scale is another value.
#pragma once

struct ViewSize {
  int width = 0, height = 0;
  bool operator==(const ViewSize&) const = default;
};

struct ViewRect {
  int x = 0, y = 0;  // lower left, in GL window coordinates
  int width = 0, height = 0;
  bool operator==(const ViewRect&) const = default;
};

struct ViewTarget {
  ViewSize frame = {640, 480};
  // The middle four sixths of the frame; black bands of a sixth above and below.
  ViewRect view = {0, 80, 640, 320};
  double fieldOfView = 80.0;  // vertical, in degrees
  // GETSCREEN and VOLUMETRIC copy this much of the frame, centred, into the
  // screen target of the same size.
  ViewSize screenCapture = {512, 256};
  // GETSCREEN 2 copies a strip this size into the strip target; BLUR
  // refreshes its left half.
  ViewSize stripCapture = {8, 256};
  // PIXELIZE's blocks: the view is point-sampled into a target this size.
  ViewSize pixelizeTarget = {64, 32};
  // Sizes given in pixels (glLineWidth, glPointSize) are multiplied by this.
  float pixelScale = 1.0f;
  bool operator==(const ViewTarget&) const = default;
};

// The show's own view, the one every run starts with.
inline constexpr ViewTarget kDefaultView{};

// The view the show draws at; set before the context opens, read by everyone.
extern ViewTarget gView;

// The view target for a frame of any size: the view is the largest 2:1
// rectangle that fits, centred (black bands above and below, or beside it);
// the captures, the strip and the pixel scale grow with the view's width over
// 640, so the show keeps its look. PIXELIZE keeps its 64 x 32 blocks, each
// the larger. A 640 x 480 frame gives kDefaultView.
ViewTarget viewForFrame(ViewSize frame);

// Largest side a drawn frame may have (a supersampled one included): well
// within GL's viewport and texture limits, and a frame of 8192 x 4320 already
// takes 100 MB for each copy of its pixels.
inline constexpr int kMaxFrameSide = 8192;

// Reads "WxH" (each 16 to kMaxFrameSide); false when it is not that.
bool parseFrameSize(const char* text, ViewSize* size);

// The frame drawn for frames of `size` supersampled `ssaa` times in each
// direction; false when a side would pass kMaxFrameSide.
bool supersampledFrame(ViewSize size, int ssaa, ViewSize* drawn);
