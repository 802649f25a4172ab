// Text overlay: SDL2_ttf renders each line once into an RGBA texture of the
// overlay's own; every frame the lines are drawn as textured quads on a dark
// box in a pixel-exact projection over the whole 640 x 480 frame. The show
// never restores GL state, so the overlay saves and restores all it touches.
#include "overlay/overlay.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/gl.h"

namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr int kFontPixels = 14;
constexpr int kPadding = 4;
constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr SDL_Color kTextColor = {235, 235, 235, 255};
constexpr SDL_Color kErrorColor = {255, 120, 110, 255};
constexpr float kBoxAlpha = 0.75f;

struct LineTexture {
  GLuint texture = 0;  // 0 for a line with nothing to draw
  int width = 0, height = 0;
  int textureWidth = 1, textureHeight = 1;
  bool used = false;
};

TTF_Font* gFont = nullptr;
std::map<std::string, LineTexture> gLines;  // keyed by the line as given
int gLinesRendered = 0;

bool isErrorLine(const std::string& line) { return !line.empty() && line[0] == kOverlayErrorMark; }

std::string visibleText(const std::string& line) {
  return isErrorLine(line) ? line.substr(1) : line;
}

int textWidth(const std::string& text) {
  int w = 0, h = 0;
  if (text.empty() || TTF_SizeUTF8(gFont, text.c_str(), &w, &h) != 0) return 0;
  return w;
}

int powerOfTwo(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

// Rasterises one line into a new texture, bound on the active unit. GL 1.x
// wants power-of-two sizes, so the text sits in the top-left of a larger one.
LineTexture renderLine(const std::string& line) {
  LineTexture out;
  std::string text = visibleText(line);
  if (text.empty()) return out;
  ++gLinesRendered;
  SDL_Surface* rendered =
      TTF_RenderUTF8_Blended(gFont, text.c_str(), isErrorLine(line) ? kErrorColor : kTextColor);
  if (!rendered) return out;
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(rendered);
  if (!rgba) return out;

  out.width = rgba->w;
  out.height = rgba->h;
  out.textureWidth = powerOfTwo(out.width);
  out.textureHeight = powerOfTwo(out.height);
  std::vector<uint8_t> pixels(size_t(out.textureWidth) * out.textureHeight * 4, 0);
  SDL_LockSurface(rgba);
  for (int row = 0; row < out.height; ++row)
    std::memcpy(&pixels[size_t(row) * out.textureWidth * 4],
                static_cast<const uint8_t*>(rgba->pixels) + size_t(row) * rgba->pitch,
                size_t(out.width) * 4);
  SDL_UnlockSurface(rgba);
  SDL_FreeSurface(rgba);

  glGenTextures(1, &out.texture);
  glBindTexture(GL_TEXTURE_2D, out.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, out.textureWidth, out.textureHeight, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, pixels.data());
  return out;
}

// A pixel-exact projection over the whole frame, identity model view.
void setPixelProjection() {
  glViewport(0, 0, kFrameWidth, kFrameHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, kFrameWidth, kFrameHeight, 0.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// Every unit's texturing off, leaving unit 0 active with an identity texture
// matrix and a modulating environment.
void resetTextureUnits() {
  GLint units = 1;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
  for (int unit = units - 1; unit >= 0; --unit) {
    glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_3D);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_TEXTURE_GEN_Q);
  }
  // Unit 0 is active from here on.
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// Filled polygons straight to the colour buffer, blended by alpha.
void setFlatRaster() {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glDisable(GL_COLOR_LOGIC_OP);
  glDisable(GL_POLYGON_STIPPLE);
  glDisable(GL_POLYGON_SMOOTH);
  glDisable(GL_COLOR_SUM);
  GLint clipPlanes = 0;
  glGetIntegerv(GL_MAX_CLIP_PLANES, &clipPlanes);
  for (int i = 0; i < clipPlanes; ++i) glDisable(GLenum(GL_CLIP_PLANE0 + i));
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDepthMask(GL_FALSE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Uploads read client memory through the pixel store and transfer state.
void setPlainUnpack() {
  glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
  const GLenum scales[] = {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE};
  const GLenum biases[] = {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS};
  for (GLenum s : scales) glPixelTransferf(s, 1.0f);
  for (GLenum b : biases) glPixelTransferf(b, 0.0f);
}

// Puts the pipeline in a known state for flat 2D drawing; everything changed
// here is inside the pushed attributes or the saved matrices.
void setOverlayState() {
  setPixelProjection();
  resetTextureUnits();
  setFlatRaster();
  setPlainUnpack();
}

void drawQuad(int x0, int y0, int x1, int y1, float s1, float t1) {
  glTexCoord2f(0.0f, 0.0f);
  glVertex2i(x0, y0);
  glTexCoord2f(0.0f, t1);
  glVertex2i(x0, y1);
  glTexCoord2f(s1, t1);
  glVertex2i(x1, y1);
  glTexCoord2f(s1, 0.0f);
  glVertex2i(x1, y0);
}

}  // namespace

bool overlayInit(std::string* error) {
  if (gFont) return true;
  const char* env = std::getenv("ORVELLE_FONT");
  std::string path = env && *env ? env : kDefaultFont;
  if (TTF_Init() != 0) {
    if (error) *error = std::string("cannot start SDL2_ttf: ") + TTF_GetError();
    return false;
  }
  gFont = TTF_OpenFont(path.c_str(), kFontPixels);
  if (!gFont) {
    if (error) *error = "cannot open the overlay font " + path + ": " + TTF_GetError();
    TTF_Quit();
    return false;
  }
  gLinesRendered = 0;
  return true;
}

OverlaySize overlayMeasure(const std::vector<std::string>& lines) {
  OverlaySize size;
  if (lines.empty() || !gFont) return size;
  int widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, textWidth(visibleText(line)));
  size.width = widest + 2 * kPadding;
  size.height = int(lines.size()) * TTF_FontLineSkip(gFont) + 2 * kPadding;
  return size;
}

namespace {

// Matrices are not attributes: read them back and load them again after,
// which needs no room on the caller's matrix stacks.
struct SavedState {
  GLint unit = GL_TEXTURE0_ARB, matrixMode = GL_MODELVIEW;
  GLfloat projection[16], modelview[16], texture0[16];
};

void saveState(SavedState* saved) {
  glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &saved->unit);
  glGetIntegerv(GL_MATRIX_MODE, &saved->matrixMode);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glGetFloatv(GL_PROJECTION_MATRIX, saved->projection);
  glGetFloatv(GL_MODELVIEW_MATRIX, saved->modelview);
  glGetFloatv(GL_TEXTURE_MATRIX, saved->texture0);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
}

void restoreState(const SavedState& saved) {
  glPopClientAttrib();
  glPopAttrib();
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(saved.texture0);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(saved.projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(saved.modelview);
  glMatrixMode(GLenum(saved.matrixMode));
  glActiveTextureARB(GLenum(saved.unit));
}

// Marks the lines of this frame, rendering the ones not cached yet.
void cacheLines(const std::vector<std::string>& lines) {
  for (auto& [text, cached] : gLines) cached.used = false;
  for (const std::string& line : lines) {
    auto found = gLines.find(line);
    if (found == gLines.end()) found = gLines.emplace(line, renderLine(line)).first;
    found->second.used = true;
  }
}

void drawLines(const std::vector<std::string>& lines, int x, int y, OverlaySize box) {
  glColor4f(0.0f, 0.0f, 0.0f, kBoxAlpha);
  glBegin(GL_QUADS);
  drawQuad(x, y, x + box.width, y + box.height, 0.0f, 0.0f);
  glEnd();

  glEnable(GL_TEXTURE_2D);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  int lineSkip = TTF_FontLineSkip(gFont);
  for (size_t i = 0; i < lines.size(); ++i) {
    const LineTexture& line = gLines[lines[i]];
    if (!line.texture) continue;
    int left = x + kPadding, top = y + kPadding + int(i) * lineSkip;
    glBindTexture(GL_TEXTURE_2D, line.texture);
    glBegin(GL_QUADS);
    drawQuad(left, top, left + line.width, top + line.height,
             float(line.width) / float(line.textureWidth),
             float(line.height) / float(line.textureHeight));
    glEnd();
  }
}

// Lines gone from this frame are dropped; none of them is bound any more.
void dropUnusedLines() {
  for (auto it = gLines.begin(); it != gLines.end();) {
    if (it->second.used) {
      ++it;
      continue;
    }
    if (it->second.texture) glDeleteTextures(1, &it->second.texture);
    it = gLines.erase(it);
  }
}

}  // namespace

void overlayDraw(const std::vector<std::string>& lines, int x, int y) {
  if (lines.empty() || !gFont) return;
  OverlaySize box = overlayMeasure(lines);
  SavedState saved;
  saveState(&saved);
  setOverlayState();
  cacheLines(lines);
  drawLines(lines, x, y, box);
  restoreState(saved);
  dropUnusedLines();
}

int overlayLinesRendered() { return gLinesRendered; }

void overlayShutdown() {
  for (auto& [text, cached] : gLines)
    if (cached.texture) glDeleteTextures(1, &cached.texture);
  gLines.clear();
  if (gFont) {
    TTF_CloseFont(gFont);
    gFont = nullptr;
    TTF_Quit();
  }
}
