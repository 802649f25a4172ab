// On-screen text overlay: lines of text on a translucent dark box, drawn over
// a finished frame with SDL2_ttf glyphs in GL textures of its own. It leaves
// every piece of GL state as it found it, so it can run between any frames.
// Floor 1: may use SDL2_ttf and platform, nothing else of the engine.
#pragma once
#include <string>
#include <vector>

// A line whose first character is this mark is drawn in red, without the mark.
constexpr char kOverlayErrorMark = '!';

// Opens the font: $ORVELLE_FONT when set, else DejaVu Sans Mono. Returns false
// with a message in *error when the font cannot be opened. Safe to call again.
bool overlayInit(std::string* error);

// Pixel size of the box overlayDraw would draw for these lines (0 x 0 when empty).
struct OverlaySize {
  int width = 0;
  int height = 0;
};
OverlaySize overlayMeasure(const std::vector<std::string>& lines);

// Draws the lines top-down on their box, its top-left corner at (x, y) pixels
// from the top-left of the 640 x 480 frame. Needs the GL context current.
// Draws nothing for an empty list or before overlayInit.
void overlayDraw(const std::vector<std::string>& lines, int x, int y);

// How many lines have been rasterised since overlayInit: unchanged lines are
// kept as textures, so drawing the same lines again does not raise it.
int overlayLinesRendered();

// Frees the textures (with the context still current) and closes the font.
void overlayShutdown();
