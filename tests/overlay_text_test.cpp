// The text overlay on the headless context: where it draws, what it leaves of
// the caller's GL and ImGui state, its glyph atlas and its font errors.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "overlay/overlay.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "tests/support/test_support.h"

namespace {

// Two textures a caller may have bound: 16 x 16 dark blue and 8 x 4 grey.
GLuint callerTexture(int which) {
  static GLuint names[2] = {0, 0};
  if (!names[0]) {
    glGenTextures(2, names);
    const int sizes[2][2] = {{16, 16}, {8, 4}};
    const uint8_t colours[2][3] = {{0, 0, 60}, {128, 128, 128}};
    for (int i = 0; i < 2; ++i) {
      std::vector<uint8_t> px(size_t(sizes[i][0]) * sizes[i][1] * 3);
      for (size_t p = 0; p < px.size(); p += 3)
        for (int c = 0; c < 3; ++c) px[p + c] = colours[i][c];
      glBindTexture(GL_TEXTURE_2D, names[i]);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, sizes[i][0], sizes[i][1], 0, GL_RGB,
                   GL_UNSIGNED_BYTE, px.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  return names[which];
}

// A caller's GL state, set in full by applyState so that either setup undoes
// whatever the other left.
struct CallerState {
  const char* name;
  bool blend;
  GLenum blendSrc, blendDst;
  bool depthTest;
  GLenum depthFunc;
  bool depthMask;
  bool fog, lighting, cullFace, scissor, normalize, alphaTest;
  GLenum polygonMode;
  bool alphaWrites;
  int activeUnit;
  GLenum matrixMode;
  bool texture2d[2];
  bool texGen[2];
  int boundTexture[2];  // -1 none, else callerTexture(n)
  GLint texEnv[2];
  float textureTurn[2];  // degrees about z in the texture matrix
  bool letterbox;        // else a small odd viewport and an orthographic projection
  float colour[4];
  int unpackAlignment, unpackRowLength;
  bool pushedModelview;  // one modelview matrix left on the stack
};

const CallerState kPlain = {
    .name = "plain", .blend = false, .blendSrc = GL_ONE, .blendDst = GL_ZERO,
    .depthTest = true, .depthFunc = GL_LEQUAL, .depthMask = true,
    .fog = false, .lighting = false, .cullFace = false, .scissor = false, .normalize = false,
    .alphaTest = false, .polygonMode = GL_FILL, .alphaWrites = true,
    .activeUnit = 0, .matrixMode = GL_MODELVIEW,
    .texture2d = {true, false}, .texGen = {false, false}, .boundTexture = {-1, -1},
    .texEnv = {GL_MODULATE, GL_MODULATE}, .textureTurn = {0, 0},
    .letterbox = true, .colour = {1, 1, 1, 1},
    .unpackAlignment = 4, .unpackRowLength = 0, .pushedModelview = false};

// Each of these alone would spoil or hide the overlay if it were left in force.
const CallerState kHostile = {
    .name = "hostile", .blend = true, .blendSrc = GL_ONE, .blendDst = GL_ONE,
    .depthTest = true, .depthFunc = GL_NEVER, .depthMask = false,
    .fog = true, .lighting = true, .cullFace = true, .scissor = true, .normalize = true,
    .alphaTest = true, .polygonMode = GL_LINE, .alphaWrites = false,
    .activeUnit = 1, .matrixMode = GL_TEXTURE,
    .texture2d = {true, true}, .texGen = {true, true}, .boundTexture = {1, 0},
    .texEnv = {GL_ADD, GL_MODULATE}, .textureTurn = {30, -45},
    .letterbox = false, .colour = {0.2f, 0.3f, 0.4f, 0.5f},
    .unpackAlignment = 1, .unpackRowLength = 7, .pushedModelview = true};

void applyState(const CallerState& s) {
  auto toggle = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
  toggle(GL_BLEND, s.blend);
  glBlendFunc(s.blendSrc, s.blendDst);
  toggle(GL_DEPTH_TEST, s.depthTest);
  glDepthFunc(s.depthFunc);
  glDepthMask(s.depthMask);
  toggle(GL_FOG, s.fog);
  const GLfloat red[4] = {1, 0, 0, 1}, black[4] = {0, 0, 0, 0};
  glFogfv(GL_FOG_COLOR, s.fog ? red : black);
  toggle(GL_LIGHTING, s.lighting);
  toggle(GL_CULL_FACE, s.cullFace);
  glCullFace(s.cullFace ? GL_FRONT_AND_BACK : GL_BACK);
  toggle(GL_SCISSOR_TEST, s.scissor);
  glScissor(s.scissor ? 600 : 0, 0, s.scissor ? 10 : 640, s.scissor ? 10 : 480);
  toggle(GL_NORMALIZE, s.normalize);
  toggle(GL_ALPHA_TEST, s.alphaTest);
  glAlphaFunc(s.alphaTest ? GL_GREATER : GL_ALWAYS, s.alphaTest ? 0.99f : 0.0f);
  glPolygonMode(GL_FRONT_AND_BACK, s.polygonMode);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, s.alphaWrites);

  for (int unit = 1; unit >= 0; --unit) {
    glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
    toggle(GL_TEXTURE_2D, s.texture2d[unit]);
    for (GLenum coord : {GL_S, GL_T}) glTexGeni(coord, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    toggle(GL_TEXTURE_GEN_S, s.texGen[unit]);
    toggle(GL_TEXTURE_GEN_T, s.texGen[unit]);
    int bound = s.boundTexture[unit];
    glBindTexture(GL_TEXTURE_2D, bound < 0 ? 0 : callerTexture(bound));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, s.texEnv[unit]);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    if (s.textureTurn[unit] != 0) {
      glTranslatef(0.25f, 0.5f, 0);
      glRotatef(s.textureTurn[unit], 0, 0, 1);
    }
    glTexCoord2f(0.25f * float(unit + 1), 0.75f);
  }

  glMatrixMode(GL_MODELVIEW);
  GLint depth = 1;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  for (; depth > 1; --depth) glPopMatrix();
  glLoadIdentity();
  if (s.pushedModelview) {
    glTranslatef(1, 2, 3);
    glPushMatrix();
    glRotatef(20, 0, 1, 0);
  }
  if (s.letterbox) {
    setViewport(gView);
  } else {
    glViewport(10, 20, 300, 200);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-3, 5, -2, 7, 0.5, 40);
  }
  glMatrixMode(s.matrixMode);
  glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + s.activeUnit));
  glColor4fv(s.colour);
  glPixelStorei(GL_UNPACK_ALIGNMENT, s.unpackAlignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, s.unpackRowLength);
  while (glGetError() != GL_NO_ERROR) {
  }
}

// Everything read back with glGet, by name, in a fixed order: the show's own
// snapshot, then what it does not keep but the text must not disturb either.
std::vector<GlValue> captureState() {
  std::vector<GlValue> out = glValues(glState());
  auto ints = [&](const std::string& name, GLenum pname, int count) {
    std::vector<GLint> v(16);
    glGetIntegerv(pname, v.data());
    out.push_back({name, std::vector<double>(v.begin(), v.begin() + count)});
  };
  auto floats = [&](const std::string& name, GLenum pname, int count) {
    std::vector<GLfloat> v(16);
    glGetFloatv(pname, v.data());
    out.push_back({name, std::vector<double>(v.begin(), v.begin() + count)});
  };
  auto enabled = [&](const std::string& name, GLenum cap) {
    out.push_back({name, {double(glIsEnabled(cap))}});
  };

  floats("depth range", GL_DEPTH_RANGE, 2);
  ints("projection depth", GL_PROJECTION_STACK_DEPTH, 1);
  ints("modelview depth", GL_MODELVIEW_STACK_DEPTH, 1);
  ints("attrib depth", GL_ATTRIB_STACK_DEPTH, 1);
  ints("client attrib depth", GL_CLIENT_ATTRIB_STACK_DEPTH, 1);
  GLint activeUnit = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &activeUnit);
  for (int unit = 0; unit < 2; ++unit) {
    std::string u = "unit " + std::to_string(unit) + " ";
    glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
    ints(u + "texture depth", GL_TEXTURE_STACK_DEPTH, 1);
    enabled(u + "texture 1d", GL_TEXTURE_1D);
    enabled(u + "texture 3d", GL_TEXTURE_3D);
    enabled(u + "cube map", GL_TEXTURE_CUBE_MAP);
    // The bound texture's own image and parameters: an upload to the wrong
    // texture shows here.
    GLint width = 0, height = 0, minFilter = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    out.push_back({u + "bound image", {double(width), double(height), double(minFilter)}});
  }
  glActiveTextureARB(GLenum(activeUnit));

  const std::pair<const char*, GLenum> caps[] = {
      {"stencil", GL_STENCIL_TEST},  {"stipple", GL_POLYGON_STIPPLE},
      {"logic op", GL_COLOR_LOGIC_OP}, {"clip plane 0", GL_CLIP_PLANE0},
      {"vertex array", GL_VERTEX_ARRAY}, {"texcoord array", GL_TEXTURE_COORD_ARRAY}};
  for (const auto& [name, cap] : caps) enabled(name, cap);
  ints("blend equation", GL_BLEND_EQUATION, 1);
  ints("unpack row length", GL_UNPACK_ROW_LENGTH, 1);
  ints("unpack skip rows", GL_UNPACK_SKIP_ROWS, 1);
  ints("unpack skip pixels", GL_UNPACK_SKIP_PIXELS, 1);
  ints("unpack swap bytes", GL_UNPACK_SWAP_BYTES, 1);
  floats("red scale", GL_RED_SCALE, 1);
  floats("alpha bias", GL_ALPHA_BIAS, 1);
  ints("map colour", GL_MAP_COLOR, 1);
  return out;
}

void expectSameState(const std::vector<GlValue>& before, const std::vector<GlValue>& after) {
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(before[i].name, after[i].name);
    EXPECT_EQ(before[i].numbers, after[i].numbers) << before[i].name;
  }
}

const std::vector<std::string> kLines = {"time 12.345 s", "fps 60.0",
                                         "!reload failed: veskar.demo:12"};

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useHeadlessContext();
    std::string error;
    ASSERT_TRUE(overlayInit(&error)) << error;
  }
};

// Clears the frame with the plain state, then draws the lines from `setup`.
std::vector<uint8_t> drawOver(const CallerState& setup, const std::vector<std::string>& lines, int x,
                              int y) {
  applyState(kPlain);
  glClearColor(100 / 255.0f, 150 / 255.0f, 200 / 255.0f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  applyState(setup);
  overlayDraw(lines, x, y);
  return readFrame();
}

bool isClearColour(Rgb p) { return p.r == 100 && p.g == 150 && p.b == 200; }

TEST_F(OverlayTest, DrawsTheBoxAndTheTextOnlyInsideTheMeasuredBox) {
  const int x = 20, y = 30;
  std::vector<uint8_t> frame = drawOver(kPlain, kLines, x, y);
  OverlaySize box = overlayMeasure(kLines);
  OverlaySize one = overlayMeasure({kLines[0]});
  int lineSkip = (box.height - one.height) / 2;
  int pad = (one.height - lineSkip) / 2;
  ASSERT_GE(lineSkip, 12);
  ASSERT_LE(lineSkip, 20);
  ASSERT_GT(pad, 0);
  EXPECT_GT(box.width, overlayMeasure({kLines[1]}).width);  // the widest line sets it

  int outsideChanged = 0, insideUnchanged = 0;
  for (int py = 0; py < 480; ++py)
    for (int px = 0; px < 640; ++px) {
      bool inside = px >= x && px < x + box.width && py >= y && py < y + box.height;
      bool clear = isClearColour(pixelAt(frame, px, py));
      if (inside && clear) ++insideUnchanged;
      if (!inside && !clear) ++outsideChanged;
    }
  EXPECT_EQ(outsideChanged, 0);
  EXPECT_EQ(insideUnchanged, 0);

  // The box darkens what is under it without hiding it: one factor for all
  // three channels, well below one and above zero.
  Rgb corner = pixelAt(frame, x + box.width - 1, y + box.height - 1);
  double factor = corner.b / 200.0;
  EXPECT_GT(factor, 0.1);
  EXPECT_LT(factor, 0.6);
  EXPECT_NEAR(corner.r, 100 * factor, 2);
  EXPECT_NEAR(corner.g, 150 * factor, 2);

  // Light text on the first two lines, red text on the error line only.
  for (int line = 0; line < 3; ++line) {
    int light = 0, red = 0;
    for (int py = y + pad + line * lineSkip; py < y + pad + (line + 1) * lineSkip; ++py)
      for (int px = x; px < x + box.width; ++px) {
        Rgb p = pixelAt(frame, px, py);
        if (p.r > 200 && p.g > 200 && p.b > 200) ++light;
        if (p.r > 200 && p.g < 140 && p.b < 140) ++red;
      }
    bool error = line == 2;
    EXPECT_EQ(light > 20, !error) << "line " << line << ": " << light << " light pixels";
    EXPECT_EQ(red > 20, error) << "line " << line << ": " << red << " red pixels";
  }
}

TEST_F(OverlayTest, DrawsTheSamePixelsWhateverStateTheCallerLeft) {
  std::vector<uint8_t> plain = drawOver(kPlain, kLines, 100, 200);
  std::vector<uint8_t> hostile = drawOver(kHostile, kLines, 100, 200);
  EXPECT_TRUE(plain == hostile);
}

TEST_F(OverlayTest, LeavesEveryPieceOfStateAsItFoundIt) {
  for (const CallerState* setup : {&kPlain, &kHostile, &kPlain}) {
    SCOPED_TRACE(setup->name);
    applyState(*setup);
    std::vector<GlValue> before = captureState();
    overlayDraw(kLines, 8, 8);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    expectSameState(before, captureState());
  }
  // The two setups really differ in what is compared, so the check can fail.
  applyState(kPlain);
  std::vector<GlValue> plain = captureState();
  applyState(kHostile);
  std::vector<GlValue> hostile = captureState();
  int differing = 0;
  for (size_t i = 0; i < plain.size(); ++i) differing += plain[i].numbers != hostile[i].numbers;
  EXPECT_GE(differing, 30);
}

TEST_F(OverlayTest, DrawsFromClientMemoryWhateverBuffersTheCallerBound) {
  // Bound buffers would turn the overlay's vertex and index pointers into
  // offsets into the caller's data.
  auto gen = reinterpret_cast<PFNGLGENBUFFERSARBPROC>(platformGetProcAddress("glGenBuffersARB"));
  auto bind = reinterpret_cast<PFNGLBINDBUFFERARBPROC>(platformGetProcAddress("glBindBufferARB"));
  auto data = reinterpret_cast<PFNGLBUFFERDATAARBPROC>(platformGetProcAddress("glBufferDataARB"));
  auto remove = reinterpret_cast<PFNGLDELETEBUFFERSARBPROC>(platformGetProcAddress("glDeleteBuffersARB"));
  ASSERT_TRUE(gen && bind && data && remove);
  std::vector<uint8_t> plain = drawOver(kPlain, kLines, 40, 50);

  applyState(kPlain);
  glClearColor(100 / 255.0f, 150 / 255.0f, 200 / 255.0f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  GLuint buffers[2] = {0, 0};
  gen(2, buffers);
  std::vector<uint8_t> junk(1 << 20, 0xA5);
  bind(GL_ARRAY_BUFFER_ARB, buffers[0]);
  data(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(junk.size()), junk.data(), GL_STATIC_DRAW_ARB);
  bind(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers[1]);
  data(GL_ELEMENT_ARRAY_BUFFER_ARB, GLsizeiptrARB(junk.size()), junk.data(), GL_STATIC_DRAW_ARB);
  overlayDraw(kLines, 40, 50);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(readFrame() == plain);
  GLint array = 0, elements = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &array);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB, &elements);
  EXPECT_EQ(array, GLint(buffers[0]));
  EXPECT_EQ(elements, GLint(buffers[1]));
  bind(GL_ARRAY_BUFFER_ARB, 0);
  bind(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  remove(2, buffers);
}

TEST_F(OverlayTest, AnEmptyListDrawsNothingAndMeasuresNothing) {
  std::vector<uint8_t> frame = drawOver(kPlain, {}, 20, 30);
  for (int py = 0; py < 480; py += 7)
    for (int px = 0; px < 640; px += 3)
      ASSERT_TRUE(isClearColour(pixelAt(frame, px, py))) << px << "," << py;
  OverlaySize size = overlayMeasure({});
  EXPECT_EQ(size.width, 0);
  EXPECT_EQ(size.height, 0);
}

// The bounds of the pixels that differ from the clear colour: x0, y0, x1, y1
// (exclusive), or all -1 when none does.
std::array<int, 4> changedBounds(const std::vector<uint8_t>& frame) {
  std::array<int, 4> b = {-1, -1, -1, -1};
  for (int py = 0; py < 480; ++py)
    for (int px = 0; px < 640; ++px) {
      if (isClearColour(pixelAt(frame, px, py))) continue;
      if (b[0] < 0) b = {px, py, px + 1, py + 1};
      b = {std::min(b[0], px), std::min(b[1], py), std::max(b[2], px + 1), std::max(b[3], py + 1)};
    }
  return b;
}

TEST_F(OverlayTest, LandsOnTheFramesPixelsWhateverViewportIsCurrent) {
  // The show's letterbox band, the whole frame, and two that start elsewhere;
  // the places put the box in the top band, across the band and in the corner.
  const std::array<int, 4> viewports[] = {
      {0, 80, 640, 320}, {0, 0, 640, 480}, {10, 20, 300, 200}, {600, 400, 40, 80}};
  const std::pair<int, int> places[] = {{8, 8}, {250, 150}, {0, 0}};
  OverlaySize box = overlayMeasure(kLines);
  for (auto [x, y] : places) {
    std::vector<uint8_t> first;
    for (const auto& v : viewports) {
      SCOPED_TRACE(::testing::Message() << "at " << x << "," << y << " viewport " << v[0] << ","
                                        << v[1] << " " << v[2] << "x" << v[3]);
      applyState(kPlain);
      glClearColor(100 / 255.0f, 150 / 255.0f, 200 / 255.0f, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glViewport(v[0], v[1], v[2], v[3]);
      overlayDraw(kLines, x, y);
      std::vector<uint8_t> frame = readFrame();
      std::array<int, 4> expected = {x, y, x + box.width, y + box.height};
      EXPECT_EQ(changedBounds(frame), expected);
      if (first.empty()) first = frame;
      EXPECT_TRUE(frame == first);
    }
  }
  // A box reaching past the frame's bottom-right corner is cut there.
  std::vector<uint8_t> frame = drawOver(kPlain, kLines, 640 - box.width / 2, 480 - box.height / 2);
  std::array<int, 4> cut = {640 - box.width / 2, 480 - box.height / 2, 640, 480};
  EXPECT_EQ(changedBounds(frame), cut);
}

TEST_F(OverlayTest, BuildsTheGlyphAtlasOnceWhateverTheLinesSay) {
  applyState(kPlain);
  overlayShutdown();
  std::string error;
  ASSERT_TRUE(overlayInit(&error)) << error;
  EXPECT_EQ(overlayAtlasUploads(), 0);  // init needs no GL
  // Every printable character, changing numbers, text outside the atlas's
  // alphabet: all from the one atlas, sent to GL once.
  std::string printable;
  for (char c = ' '; c <= '~'; ++c) printable += c;
  std::vector<std::string> lines = {printable, "\xc3\xa9t\xc3\xa9 \xe2\x82\xac 5", "!" + printable};
  for (int frame = 0; frame < 200; ++frame) {
    lines.push_back("frame " + std::to_string(frame) + " time " + std::to_string(frame * 16.667));
    overlayDraw(lines, frame % 50, frame % 30);
    lines.pop_back();
  }
  EXPECT_EQ(overlayAtlasUploads(), 1);
  // A new init, as after a font change, starts over.
  overlayShutdown();
  ASSERT_TRUE(overlayInit(&error)) << error;
  overlayDraw(kLines, 0, 0);
  EXPECT_EQ(overlayAtlasUploads(), 1);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(OverlayTest, KeepsToItsOwnImGuiContext) {
  // A caller's context (as the workbench has) and none at all: either is
  // current again after each call, and the caller's own frame still works.
  ImGuiContext* caller = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  for (ImGuiContext* current : {caller, static_cast<ImGuiContext*>(nullptr)}) {
    ImGui::SetCurrentContext(current);
    overlayShutdown();
    std::string error;
    ASSERT_TRUE(overlayInit(&error)) << error;
    EXPECT_EQ(ImGui::GetCurrentContext(), current);
    overlayDraw(kLines, 8, 8);
    EXPECT_EQ(ImGui::GetCurrentContext(), current);
    EXPECT_GT(overlayMeasure(kLines).width, 0);
    EXPECT_EQ(ImGui::GetCurrentContext(), current);
    overlayShutdown();
    EXPECT_EQ(ImGui::GetCurrentContext(), current);
  }
  ImGui::SetCurrentContext(caller);
  ImGuiIO& io = ImGui::GetIO();
  EXPECT_EQ(io.Fonts->Fonts.Size, 0);  // the overlay's font went to its own atlas
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  io.DisplaySize = ImVec2(640, 480);
  ImGui::NewFrame();
  ImGui::Text("the caller's own frame");
  ImGui::Render();
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
  ImGui::DestroyContext(caller);
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

TEST_F(OverlayTest, TheFontComesFromTheEnvironmentOrIsAClearError) {
  // The default font is monospaced.
  EXPECT_EQ(overlayMeasure({"iiiiiiii"}).width, overlayMeasure({"MMMMMMMM"}).width);

  std::string dir = makeTempDir();
  writeFile(dir + "/notafont.ttf", "this is not a font\n");
  const std::string badPaths[] = {dir + "/missing/nofont.ttf", dir + "/notafont.ttf"};
  for (const std::string& path : badPaths) {
    overlayShutdown();
    setenv("ORVELLE_FONT", path.c_str(), 1);
    std::string error;
    EXPECT_FALSE(overlayInit(&error)) << path;
    EXPECT_NE(error.find("cannot open the overlay font " + path), std::string::npos) << error;
    // Without a font there is nothing to draw, and no crash.
    EXPECT_EQ(overlayMeasure(kLines).width, 0);
    overlayDraw(kLines, 0, 0);
  }

  overlayShutdown();
  setenv("ORVELLE_FONT", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 1);
  std::string error;
  ASSERT_TRUE(overlayInit(&error)) << error;
  EXPECT_LT(overlayMeasure({"iiiiiiii"}).width, overlayMeasure({"MMMMMMMM"}).width);

  overlayShutdown();
  unsetenv("ORVELLE_FONT");
  ASSERT_TRUE(overlayInit(&error)) << error;
}


// Another ImGui context's draw data through the shared renderer: a list far
// past 65536 vertices (its commands then start at vertex offsets), a clip
// rectangle, and that context's own atlas uploaded for it. Every one of the
// 1-pixel squares lands where it was laid out, the last ones too, and
// nothing is drawn outside the clip rectangle; the GL state is as before.
TEST_F(OverlayTest, RendersAnotherContextsListsPastSixteenBitIndicesAndClipped) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* panels = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  const GLuint atlas = overlayUploadFontAtlas(io.Fonts, true);
  ASSERT_NE(atlas, 0u);
  io.DisplaySize = ImVec2(640, 480);
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  ImDrawList* list = ImGui::GetForegroundDrawList();
  constexpr int kSquares = 20000, kRow = 200;  // 80000 vertices in 100 rows
  auto colourOf = [](int i) { return IM_COL32(i % 2 ? 250 : 10, (i / kRow) * 2, 240, 255); };
  for (int i = 0; i < kSquares; ++i) {
    const float x = float(10 + i % kRow), y = float(10 + i / kRow);
    list->AddRectFilled(ImVec2(x, y), ImVec2(x + 1, y + 1), colourOf(i));
  }
  list->PushClipRect(ImVec2(300, 200), ImVec2(340, 230));
  list->AddRectFilled(ImVec2(250, 150), ImVec2(400, 300), IM_COL32(0, 255, 0, 255));
  list->PopClipRect();
  ImGui::Render();
  const ImDrawData* data = ImGui::GetDrawData();
  bool offsets = false;
  for (const ImDrawCmd& cmd : data->CmdLists[0]->CmdBuffer) offsets |= cmd.VtxOffset != 0;
  ASSERT_TRUE(offsets) << "the list should need vertex offsets";

  applyState(kPlain);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  applyState(kHostile);
  std::vector<GlValue> before = captureState();
  overlayRenderDrawData(data);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  expectSameState(before, captureState());
  std::vector<uint8_t> frame = readFrame();

  int misplaced = 0;
  for (int i = 0; i < kSquares; ++i) {
    const Rgb p = pixelAt(frame, 10 + i % kRow, 10 + i / kRow);
    const ImU32 c = colourOf(i);
    misplaced += std::abs(int(p.r) - int(c & 0xFF)) > 2 || std::abs(int(p.g) - int((c >> 8) & 0xFF)) > 2;
  }
  EXPECT_EQ(misplaced, 0);
  int greenIn = 0, greenOut = 0;
  for (int y = 140; y < 310; ++y)
    for (int x = 240; x < 410; ++x) {
      const Rgb p = pixelAt(frame, x, y);
      const bool green = p.g == 255 && p.r == 0 && p.b == 0;
      (x >= 300 && x < 340 && y >= 200 && y < 230 ? greenIn : greenOut) += green;
    }
  EXPECT_EQ(greenIn, 40 * 30);
  EXPECT_EQ(greenOut, 0);

  glDeleteTextures(1, &atlas);
  ImGui::DestroyContext(panels);
  ImGui::SetCurrentContext(previous);
}

}  // namespace
