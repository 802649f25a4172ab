// On-screen text overlay: lines of text on a translucent dark box, drawn over
// a finished frame with Dear ImGui's text layout in a context of its own, from
// a font atlas built once. It leaves every piece of GL state as it found it,
// so it can run between any frames. Its fixed-function renderer of Dear
// ImGui's draw lists serves other panels too.
// Floor 1: may use Dear ImGui, stb_truetype and platform, nothing else of the engine.
#pragma once
#include <string>
#include <vector>

struct ImDrawData;
struct ImFontAtlas;

// A line whose first character is this mark is drawn in red, without the mark.
constexpr char kOverlayErrorMark = '!';

// Opens the font: $ORVELLE_FONT when set, else DejaVu Sans Mono, and builds
// its glyph atlas. Returns false with a message in *error when the font cannot
// be opened. Safe to call again. Needs no GL context.
bool overlayInit(std::string* error);

// Pixel size of the box overlayDraw would draw for these lines (0 x 0 when empty).
struct OverlaySize {
  int width = 0;
  int height = 0;
};
OverlaySize overlayMeasure(const std::vector<std::string>& lines);

// Draws the lines top-down on their box, its top-left corner at (x, y) pixels
// from the top-left of the frame (gView), which lies at the origin of the
// framebuffer bound (the window or an off-screen frame), whatever viewport the
// caller left. Needs the GL context current. Draws nothing for an empty list
// or before overlayInit.
void overlayDraw(const std::vector<std::string>& lines, int x, int y);

// How many times the glyph atlas went to GL since overlayInit: once, at the
// first draw; the lines' text never adds to it, whatever it is.
int overlayAtlasUploads();

// Draws Dear ImGui's draw data into the bound framebuffer: the area from
// DisplayPos, DisplaySize big, over the viewport from the framebuffer's
// origin, each command clipped to its rectangle, textured with its texture id
// (a GL texture name) and read from its own vertex offset. Sets all it
// depends on and puts back the state it changed. Needs the GL context current.
void overlayRenderDrawData(const ImDrawData* data);
// Sends a font atlas's pixels to a new GL texture (filtered linearly when
// `smooth`, else nearest), names it as the atlas's texture id and returns it;
// the caller deletes it. Leaves the GL state as it was.
unsigned overlayUploadFontAtlas(ImFontAtlas* atlas, bool smooth);

// Frees the atlas texture (with the context still current) and the overlay's
// ImGui context, leaving whatever ImGui context was current.
void overlayShutdown();
