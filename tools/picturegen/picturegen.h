// Picture generator: a float RGB canvas with noise, glow and text helpers, the
// show's picture recipes and the JPEG writer. Everything is seeded, so two runs
// give the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pg {

struct Rgb {
  float r = 0, g = 0, b = 0;
};
Rgb operator+(Rgb a, Rgb b);
Rgb operator*(Rgb a, float k);
Rgb mix(Rgb a, Rgb b, float t);
Rgb hex(uint32_t rgb);

// Rows top first; values 0..1 (brighter values are clamped when written).
struct Image {
  int w = 0, h = 0;
  std::vector<Rgb> px;
  Image(int width, int height) : w(width), h(height), px(size_t(width) * height) {}
  Rgb& at(int x, int y) { return px[size_t(y) * w + x]; }
  // Wraps coordinates, so drawing across an edge continues on the other side.
  Rgb& wrap(int x, int y) { return at(((x % w) + w) % w, ((y % h) + h) % h); }
};

// A float mask of the same layout, used for text and shapes before colouring.
struct Mask {
  int w = 0, h = 0;
  std::vector<float> v;
  Mask(int width, int height) : w(width), h(height), v(size_t(width) * height) {}
  float& at(int x, int y) { return v[size_t(y) * w + x]; }
};

float clamp01(float v);
float smoothstep(float e0, float e1, float x);
// Integer hash to 0..1.
float hash01(int x, int y, uint32_t seed);
// Value noise on a lattice of unit cells; `period` > 0 makes it repeat every
// `period` cells in x and y.
float valueNoise(float x, float y, int period, uint32_t seed);
// The same with separate periods along x and y.
float valueNoiseXY(float x, float y, int periodX, int periodY, uint32_t seed);
// Fractal sum of `octaves` noise layers, each twice the frequency; result 0..1.
float fbm(float x, float y, int octaves, int period, uint32_t seed);
// Colour ramp through evenly spaced stops.
Rgb ramp(const std::vector<Rgb>& stops, float t);

// Separable box blur, three passes (close to a gaussian); wraps at the edges
// when `wrap` is set, else clamps.
void blurMask(Mask& m, int radius, bool wrap);
// Adds colour * mask to the image.
void addMask(Image& img, const Mask& m, Rgb colour);
// Paints colour over the image with the mask as coverage.
void paintMask(Image& img, const Mask& m, Rgb colour);

// 5 x 7 bitmap text drawn into a mask: each font pixel a scale x scale block.
// Returns the width in pixels. Letters A-Z, digits, space and . - ! :
int textWidth(const std::string& text, int scale);
void drawText(Mask& m, const std::string& text, int x, int y, int scale);
// Centred horizontally on cx.
void drawTextCentred(Mask& m, const std::string& text, int cx, int y, int scale);

bool writeJpeg(const std::string& path, const Image& img, int quality);

// One recipe per picture; `name` is the archive member name.
struct Recipe {
  const char* name;
  Image (*make)();
};
const std::vector<Recipe>& recipes();

// The loading picture and the title card for any title (letters the font
// has, as drawText takes them), the lettering shrunk to fit.
Image makeLoadingCard(const std::string& title);
Image makeTitleCard(const std::string& title, const std::string& line);

// Recipe groups (each in its own file).
Image makeLoading();
Image makeTitle();
Image makeEnd();
Image makeEnvChrome();
Image makeEnvGold();
Image makeEnvIce();
Image makeEnvNeon();
Image makeTileMetal();
Image makeTileCircuit();
Image makeTileMarble();
Image makeTilePlasma();
Image makeTileChecker();
Image makeTileLava();
Image makeTileTech();
Image makeTileTint();
Image makeSprGlow();
Image makeSprStar();
Image makeSprRing();
Image makeSprFlare();
Image makeSprSpark();
Image makeRibbon();
Image makePicLandscape();
Image makePicPlasma();
Image makePicCity();
Image makePicAbstract();
Image makePicNebula();
Image makePicKaleido();

}  // namespace pg
