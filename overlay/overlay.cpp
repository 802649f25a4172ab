// Text overlay: Dear ImGui lays the lines out on a dark box with glyphs from
// a font atlas built once at init, in an ImGui context of the overlay's own so
// the workbench's stays as it was. The draw lists go out through a small
// fixed-function renderer here, which the workbench's panels use too. The
// frame (gView) sits at the origin of the bound framebuffer; the show never
// restores GL state, so the renderer sets all it depends on and puts back
// what it changes.
#include "overlay/overlay.h"

#include <imgui.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/gl.h"
#include "platform/platform.h"

namespace {

// The frame, as the view sets it at start-up.
const int& kFrameWidth = gView.frame.width;
const int& kFrameHeight = gView.frame.height;
constexpr float kFontPixels = 14.0f;  // the em, as a point size at 72 dpi
constexpr int kPadding = 4;
constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr ImU32 kTextColor = IM_COL32(235, 235, 235, 255);
constexpr ImU32 kErrorColor = IM_COL32(255, 120, 110, 255);
constexpr ImU32 kBoxColor = IM_COL32(0, 0, 0, 191);  // three quarters opaque

// The overlay's state: its own ImGui context with the font, and the atlas in GL.
struct OverlayState {
  ImGuiContext* context = nullptr;
  ImFont* font = nullptr;
  int lineSkip = 0;
  GLuint atlasTexture = 0;
  int atlasUploads = 0;
};
OverlayState gOverlay;

bool isErrorLine(const std::string& line) { return !line.empty() && line[0] == kOverlayErrorMark; }

const char* visibleText(const std::string& line) { return line.c_str() + (isErrorLine(line) ? 1 : 0); }

// Makes the overlay's context current for its lifetime, then puts back the
// one that was (the workbench's, or none).
struct OwnContext {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  OwnContext() { ImGui::SetCurrentContext(gOverlay.context); }
  ~OwnContext() { ImGui::SetCurrentContext(previous); }
};

int textWidth(const char* text) {
  if (!*text) return 0;
  ImVec2 size = gOverlay.font->CalcTextSizeA(gOverlay.font->FontSize, FLT_MAX, 0.0f, text);
  return int(std::ceil(size.x));
}

// The font file's bytes when stb_truetype can read its first face; ImGui only
// asserts on a file that is not a font.
bool readFont(const std::string& path, std::vector<unsigned char>* bytes, stbtt_fontinfo* info,
              std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot read the file";
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  int offset = bytes->empty() ? -1 : stbtt_GetFontOffsetForIndex(bytes->data(), 0);
  if (offset < 0 || !stbtt_InitFont(info, bytes->data(), offset)) {
    *why = "not a TrueType or OpenType font";
    return false;
  }
  return true;
}

// ImGui sizes a font by ascent to descent; the overlay's size is the em, as
// SDL2_ttf and most text tools take it, so the pixel height is scaled up to
// match. The line skip adds the font's own line gap, rounded up.
bool loadFont(const std::string& path, std::string* why) {
  std::vector<unsigned char> bytes;
  stbtt_fontinfo info;
  if (!readFont(path, &bytes, &info, why)) return false;
  int ascent = 0, descent = 0, lineGap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
  float emScale = stbtt_ScaleForMappingEmToPixels(&info, kFontPixels);
  float pixelHeight = float(ascent - descent) * emScale;
  if (!(pixelHeight > 0.0f)) {
    *why = "the font has no height";
    return false;
  }
  gOverlay.lineSkip = int(std::ceil(float(ascent - descent + lineGap) * emScale));

  ImGuiIO& io = ImGui::GetIO();
  ImFontConfig config;
  // One texel per pixel at whole-pixel positions: crisp and fast to sample.
  config.OversampleH = 1;
  config.OversampleV = 1;
  config.PixelSnapH = true;
  config.FontDataOwnedByAtlas = true;
  void* data = ImGui::MemAlloc(bytes.size());
  std::memcpy(data, bytes.data(), bytes.size());
  gOverlay.font = io.Fonts->AddFontFromMemoryTTF(data, int(bytes.size()), pixelHeight, &config);
  if (!gOverlay.font || !io.Fonts->Build()) {
    *why = "its glyphs cannot be laid out";
    return false;
  }
  return true;
}

// A pixel-exact projection over the drawn area, identity model view.
void setPixelProjection(const ImDrawData* data) {
  const ImVec2 at = data->DisplayPos, size = data->DisplaySize;
  glViewport(0, 0, GLsizei(size.x), GLsizei(size.y));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(at.x, at.x + size.x, at.y + size.y, at.y, -1.0, 1.0);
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
  glShadeModel(GL_SMOOTH);
  glDepthMask(GL_FALSE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_SCISSOR_TEST);  // each draw command's clip rectangle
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

// Only the vertex, colour and unit 0 coordinate arrays, read from client memory.
void setClientArrays() {
  GLint units = 1;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
  for (int unit = units - 1; unit >= 0; --unit) {
    glClientActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_INDEX_ARRAY);
  glDisableClientState(GL_EDGE_FLAG_ARRAY);
  glDisableClientState(GL_FOG_COORD_ARRAY);
  glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Puts the pipeline in a known state for flat 2D drawing; everything changed
// here is inside the pushed attributes or the saved state.
void setOverlayState(const ImDrawData* data) {
  setPixelProjection(data);
  resetTextureUnits();
  setFlatRaster();
  setPlainUnpack();
  setClientArrays();
}

// Buffer objects bound by a caller would turn the client pointers into
// offsets; they are unbound for the draw and bound again after.
struct BufferBindings {
  PFNGLBINDBUFFERARBPROC bind = nullptr;
  GLint array = 0, elements = 0, unpack = 0;
};

void unbindBuffers(BufferBindings* saved) {
  static const bool pixelBuffers = platformHasGlExtension("GL_ARB_pixel_buffer_object");
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &saved->array);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB, &saved->elements);
  if (pixelBuffers) glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING_ARB, &saved->unpack);
  if (!saved->array && !saved->elements && !saved->unpack) return;
  saved->bind = reinterpret_cast<PFNGLBINDBUFFERARBPROC>(platformGetProcAddress("glBindBufferARB"));
  if (!saved->bind) return;
  if (saved->array) saved->bind(GL_ARRAY_BUFFER_ARB, 0);
  if (saved->elements) saved->bind(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  if (saved->unpack) saved->bind(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
}

void rebindBuffers(const BufferBindings& saved) {
  if (!saved.bind) return;
  if (saved.array) saved.bind(GL_ARRAY_BUFFER_ARB, GLuint(saved.array));
  if (saved.elements) saved.bind(GL_ELEMENT_ARRAY_BUFFER_ARB, GLuint(saved.elements));
  if (saved.unpack) saved.bind(GL_PIXEL_UNPACK_BUFFER_ARB, GLuint(saved.unpack));
}

// One ImGui frame holding only the box and the lines, on the foreground list.
const ImDrawData* layOut(const std::vector<std::string>& lines, int x, int y, OverlaySize box) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(float(kFrameWidth), float(kFrameHeight));
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  ImDrawList* list = ImGui::GetForegroundDrawList();
  list->AddRectFilled(ImVec2(float(x), float(y)), ImVec2(float(x + box.width), float(y + box.height)),
                      kBoxColor);
  for (size_t i = 0; i < lines.size(); ++i) {
    const char* text = visibleText(lines[i]);
    if (!*text) continue;
    ImVec2 at(float(x + kPadding), float(y + kPadding + int(i) * gOverlay.lineSkip));
    list->AddText(gOverlay.font, gOverlay.font->FontSize, at, isErrorLine(lines[i]) ? kErrorColor : kTextColor, text);
  }
  ImGui::Render();
  return ImGui::GetDrawData();
}

// Textured, coloured triangles from client memory, each command clipped to
// its rectangle of the drawn area (scissor boxes count from the bottom left)
// and its vertices counted from its own offset, so a list may hold more
// than 16-bit indices reach.
void render(const ImDrawData* data) {
  static_assert(sizeof(ImDrawIdx) == 2, "16-bit indices");
  const ImVec2 at = data->DisplayPos, size = data->DisplaySize;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    const ImDrawVert* vertices = list->VtxBuffer.Data;
    const ImDrawIdx* indices = list->IdxBuffer.Data;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.ElemCount == 0) continue;
      float left = std::max(cmd.ClipRect.x - at.x, 0.0f), top = std::max(cmd.ClipRect.y - at.y, 0.0f);
      float right = std::min(cmd.ClipRect.z - at.x, size.x);
      float bottom = std::min(cmd.ClipRect.w - at.y, size.y);
      if (right <= left || bottom <= top) continue;
      glScissor(GLint(left), GLint(size.y - bottom), GLsizei(right - left), GLsizei(bottom - top));
      glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<uintptr_t>(cmd.GetTexID())));
      const ImDrawVert* base = vertices + cmd.VtxOffset;
      glVertexPointer(2, GL_FLOAT, sizeof(ImDrawVert), &base->pos);
      glTexCoordPointer(2, GL_FLOAT, sizeof(ImDrawVert), &base->uv);
      glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ImDrawVert), &base->col);
      glDrawElements(GL_TRIANGLES, GLsizei(cmd.ElemCount), GL_UNSIGNED_SHORT, indices + cmd.IdxOffset);
    }
  }
}

// The attribute groups the renderer changes: the current colour and texture
// coordinates (the arrays leave them undefined), enables (every unit's
// texturing too), blending and masks, depth mask, viewport, scissor, matrix
// mode, polygon mode and pixel transfer; the client's arrays and unpacking.
constexpr GLbitfield kChangedAttributes = GL_CURRENT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT |
                                          GL_DEPTH_BUFFER_BIT | GL_VIEWPORT_BIT | GL_SCISSOR_BIT |
                                          GL_TRANSFORM_BIT | GL_POLYGON_BIT | GL_PIXEL_MODE_BIT;
constexpr GLbitfield kChangedClientAttributes = GL_CLIENT_VERTEX_ARRAY_BIT | GL_CLIENT_PIXEL_STORE_BIT;

// What lies outside those groups is read back and set again after: the
// matrices (which then need no room on the caller's stacks), the shade model
// and unit 0's texture and environment, rather than every light and every
// unit's textures.
struct SavedState {
  GLint unit = GL_TEXTURE0_ARB, clientUnit = GL_TEXTURE0_ARB, matrixMode = GL_MODELVIEW;
  GLfloat projection[16], modelview[16], texture0[16];
  GLint shadeModel = GL_SMOOTH, texture0Binding = 0, texture0EnvMode = GL_MODULATE;
  BufferBindings buffers;
};

void saveState(SavedState* saved) {
  glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &saved->unit);
  glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &saved->clientUnit);
  glGetIntegerv(GL_MATRIX_MODE, &saved->matrixMode);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glGetFloatv(GL_PROJECTION_MATRIX, saved->projection);
  glGetFloatv(GL_MODELVIEW_MATRIX, saved->modelview);
  glGetFloatv(GL_TEXTURE_MATRIX, saved->texture0);
  glGetIntegerv(GL_SHADE_MODEL, &saved->shadeModel);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved->texture0Binding);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &saved->texture0EnvMode);
  glPushAttrib(kChangedAttributes);
  glPushClientAttrib(kChangedClientAttributes);
  unbindBuffers(&saved->buffers);
}

void restoreState(const SavedState& saved) {
  rebindBuffers(saved.buffers);
  glPopClientAttrib();
  glPopAttrib();
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glShadeModel(GLenum(saved.shadeModel));
  glBindTexture(GL_TEXTURE_2D, GLuint(saved.texture0Binding));
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, saved.texture0EnvMode);
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(saved.texture0);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(saved.projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(saved.modelview);
  glMatrixMode(GLenum(saved.matrixMode));
  glActiveTextureARB(GLenum(saved.unit));
  glClientActiveTextureARB(GLenum(saved.clientUnit));
}

}  // namespace

bool overlayInit(std::string* error) {
  if (gOverlay.context) return true;
  const char* env = std::getenv("ORVELLE_FONT");
  std::string path = env && *env ? env : kDefaultFont;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  gOverlay.context = ImGui::CreateContext();
  ImGui::SetCurrentContext(gOverlay.context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no settings file, no log
  io.LogFilename = nullptr;
  std::string why;
  bool loaded = loadFont(path, &why);
  ImGui::SetCurrentContext(previous);
  if (!loaded) {
    if (error) *error = "cannot open the overlay font " + path + ": " + why;
    overlayShutdown();
    return false;
  }
  gOverlay.atlasUploads = 0;
  return true;
}

OverlaySize overlayMeasure(const std::vector<std::string>& lines) {
  OverlaySize size;
  if (lines.empty() || !gOverlay.font) return size;
  int widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, textWidth(visibleText(line)));
  size.width = widest + 2 * kPadding;
  size.height = int(lines.size()) * gOverlay.lineSkip + 2 * kPadding;
  return size;
}

void overlayDraw(const std::vector<std::string>& lines, int x, int y) {
  if (lines.empty() || !gOverlay.font) return;
  OwnContext own;
  OverlaySize box = overlayMeasure(lines);
  // The atlas goes to GL once.
  if (!gOverlay.atlasTexture) {
    gOverlay.atlasTexture = overlayUploadFontAtlas(ImGui::GetIO().Fonts, false);
    ++gOverlay.atlasUploads;
  }
  overlayRenderDrawData(layOut(lines, x, y, box));
}

GLuint overlayUploadFontAtlas(ImFontAtlas* atlas, bool smooth) {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
  SavedState saved;
  saveState(&saved);
  setPlainUnpack();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  restoreState(saved);
  atlas->SetTexID(reinterpret_cast<ImTextureID>(uintptr_t(texture)));
  return texture;
}

void overlayRenderDrawData(const ImDrawData* data) {
  if (!data || data->CmdListsCount == 0 || data->DisplaySize.x <= 0 || data->DisplaySize.y <= 0) return;
  SavedState saved;
  saveState(&saved);
  setOverlayState(data);
  glEnable(GL_TEXTURE_2D);
  render(data);
  restoreState(saved);
}

int overlayAtlasUploads() { return gOverlay.atlasUploads; }

void overlayShutdown() {
  if (gOverlay.atlasTexture) glDeleteTextures(1, &gOverlay.atlasTexture);
  gOverlay.atlasTexture = 0;
  gOverlay.font = nullptr;
  if (gOverlay.context) ImGui::DestroyContext(gOverlay.context);  // puts back the context that was current
  gOverlay.context = nullptr;
}
