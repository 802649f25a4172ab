// The view target on the headless context: the viewport and projection it
// gives, that every scene call carries it, and that the captures, render
// targets, line widths and output sinks take their sizes from it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "assets/precalc.h"
#include "assets/texture.h"
#include "output/output.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "tests/support/test_support.h"
#include "timeline/timeline.h"

namespace {

// Column-major perspective matrix as gluPerspective makes it.
std::vector<double> perspective(double fovDegrees, double aspect, double zNear, double zFar) {
  // Dividing by 360 turns the full vertical angle into half of it in radians, and f is the
  // cotangent of that half. For 80 degrees f is about 1.19, and an aspect of 2 makes m[0] about
  // 0.596.
  const double f = 1.0 / std::tan(fovDegrees * std::numbers::pi / 360.0);
  std::vector<double> m(16, 0.0);
  m[0] = f / aspect;
  m[5] = f;
  m[10] = (zFar + zNear) / (zNear - zFar);
  // Puts the negated eye-space depth into w, which gives the perspective division. Being
  // column-major, m[11] is the bottom row of the third column.
  m[11] = -1.0;
  m[14] = 2.0 * zFar * zNear / (zNear - zFar);
  return m;
}

TEST(View, SetViewportGivesTheViewsBandAndProjection) {
  useHeadlessContext();
  ViewTarget narrow;
  narrow.view = {40, 60, 320, 240};
  narrow.fieldOfView = 60.0;
  struct Case {
    const char* name;
    ViewTarget view;
    GLint viewport[4];
    double fov, aspect;
  };
  // The default is the show's own: the 640 x 320 band in the 640 x 480 frame.
  for (const Case& c : {Case{"default", kDefaultView, {0, 80, 640, 320}, 80.0, 2.0},
                        Case{"narrow", narrow, {40, 60, 320, 240}, 60.0, 4.0 / 3.0}}) {
    SCOPED_TRACE(c.name);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    // Leaves a shifted modelview matrix behind, so the identity found below must come from
    // setViewport itself.
    glTranslatef(1, 2, 3);
    setViewport(c.view);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Copied into vectors because comparing the arrays directly would compare addresses.
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), std::vector<GLint>(c.viewport, c.viewport + 4));
    GLfloat projection[16], modelview[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    const std::vector<double> want = perspective(c.fov, c.aspect, 0.1, 170.0);
    for (int i = 0; i < 16; ++i) {
      // The allowance grows with elements larger than 1 and stays at 1e-5 for the rest, as GLfloat
      // keeps about seven digits.
      EXPECT_NEAR(projection[i], want[i], 1e-5 * std::max(1.0, std::fabs(want[i]))) << "element " << i;
      EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0f : 0.0f) << "modelview element " << i;
    }
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
  }
  // The viewport and matrices outlive this test in the context, so the show's own are put back.
  setViewport(gView);
}

TEST(View, AnyFrameSizeGetsTheLargestCentredTwoToOneView) {
  struct Case {
    ViewSize frame;
    ViewRect view;
    float scale;
    ViewSize screen, strip;
  };
  // Worked through for 1919 x 1080: the width drops to 1918, the height is 959, and the 121 spare
  // rows leave 60 below. The scale is 1918 / 640, and 512 times that is 1534.4, rounded to 1534.
  // The strip width stays even, so it has two equal halves: at scale 1.6 it is 12 and not 13, and
  // at 3.375 the exact 27 becomes 28.
  const Case cases[] = {
      // The show's own size gives the show's own view.
      {{640, 480}, {0, 80, 640, 320}, 1.0f, {512, 256}, {8, 256}},
      {{1280, 960}, {0, 160, 1280, 640}, 2.0f, {1024, 512}, {16, 512}},
      {{1920, 1080}, {0, 60, 1920, 960}, 3.0f, {1536, 768}, {24, 768}},
      {{3840, 2160}, {0, 120, 3840, 1920}, 6.0f, {3072, 1536}, {48, 1536}},
      {{1920, 960}, {0, 0, 1920, 960}, 3.0f, {1536, 768}, {24, 768}},
      // Wider than 2:1: bands beside the view.
      {{2560, 1080}, {200, 0, 2160, 1080}, 3.375f, {1728, 864}, {28, 864}},
      // An odd width gives up a column; the 4:3 modes keep their ratio.
      {{1919, 1080}, {0, 60, 1918, 959}, 1918 / 640.0f, {1534, 767}, {24, 767}},
      {{1024, 768}, {0, 128, 1024, 512}, 1.6f, {819, 410}, {12, 410}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame.width) + "x" + std::to_string(c.frame.height));
    ViewTarget t = viewForFrame(c.frame);
    EXPECT_EQ(t.frame, c.frame);
    EXPECT_EQ(t.view, c.view);
    EXPECT_FLOAT_EQ(t.pixelScale, c.scale);
    EXPECT_EQ(t.screenCapture, c.screen);
    EXPECT_EQ(t.stripCapture, c.strip);
    // PIXELIZE keeps its blocks: each grows with the view.
    EXPECT_EQ(t.pixelizeTarget, kDefaultView.pixelizeTarget);
    EXPECT_EQ(t.fieldOfView, kDefaultView.fieldOfView);
  }
  // Compares the whole target, so a field added to ViewTarget and included in its comparison must
  // also come out at its default for 640 x 480.
  EXPECT_EQ(viewForFrame({640, 480}), kDefaultView);
}

TEST(View, FrameSizesAreReadAsWidthByHeight) {
  struct Case {
    const char* text;
    bool ok;
    ViewSize size;
  };
  // Each side may be 16 to 8192, and the rows just outside, 15 and 8193, are refused. Either case
  // of the x is accepted; signs, spaces and trailing text are not.
  for (const Case& c : {Case{"1920x1080", true, {1920, 1080}}, Case{"3840X2160", true, {3840, 2160}},
                        Case{"16x16", true, {16, 16}}, Case{"8192x8192", true, {8192, 8192}},
                        Case{"8193x100", false, {}}, Case{"15x100", false, {}}, Case{"1920x", false, {}},
                        Case{"x1080", false, {}}, Case{"1920", false, {}}, Case{"-640x480", false, {}},
                        Case{"640x480x2", false, {}}, Case{"640 x480", false, {}}, Case{"99999999999x1", false, {}}}) {
    SCOPED_TRACE(c.text);
    ViewSize got{1, 1};
    EXPECT_EQ(parseFrameSize(c.text, &got), c.ok);
    // On refusal the output must keep its old value, which is why it starts at 1 x 1 and not at
    // zero.
    EXPECT_EQ(got, (c.ok ? c.size : ViewSize{1, 1}));
  }
  ViewSize drawn;
  EXPECT_TRUE(supersampledFrame({1920, 1080}, 4, &drawn));
  EXPECT_EQ(drawn, (ViewSize{7680, 4320}));
  // Three times 3840 is 11520, more than the 8192 that a frame size may have, although the height
  // of 6480 would fit.
  EXPECT_FALSE(supersampledFrame({3840, 2160}, 3, &drawn));
}

// Holds an address, not a copy, so the test can tell whether the scene was given gView itself or
// an equal target.
const ViewTarget* gSeenView = nullptr;
ORVELLE_SCENE(recordView) { gSeenView = &ctx.view; }

TEST(View, EveryEntryIsCalledWithTheShowsView) {
  useHeadlessContext();
  SceneEntry entry{recordView, 0, 5000, 0, 5000, 0, nullptr};
  ShowState state;
  // Goes through the timeline, where runWithView below calls the scene directly and so can pass
  // any view.
  timelineFrame(&entry, 1, state, 1000);
  EXPECT_EQ(gSeenView, &gView);
}

// The frame split down column `split`: red to its left, green from it on.
void drawSplitFrame(int split) {
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // glClear ignores the viewport but obeys the scissor box, so two clears make the picture without
  // geometry or matrices. The first one needs the scissor test to be off. A split of 0 gives an
  // all-green frame.
  glEnable(GL_SCISSOR_TEST);
  glScissor(split, 0, gView.frame.width - split, gView.frame.height);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
}

// Texel (x, y) of level 0 of a texture, as RGB.
Rgb texel(GLuint name, int x, int y) {
  GlTexturePixels pixels;
  captureTexturePixels(name, &pixels);
  // Reads the whole texture back and picks one texel, four bytes each. The caller must keep x and
  // y inside the texture.
  const uint8_t* p = &pixels.rgba[(size_t(y) * pixels.width + x) * 4];
  return Rgb{p[0], p[1], p[2]};
}

bool same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

void runWithView(SceneHandler scene, int32_t param, const ViewTarget& view) {
  // Calls the handler without the timeline, so a scene can be tried with a view other than gView.
  // The entry and state are locals that last until the handler returns.
  SceneEntry entry{scene, 0, 100000, 0, 100000, param, nullptr};
  uint32_t firstTime = 1000;
  ShowState state;
  scene(FrameContext{2000, entry, firstTime, state, view});
}

TEST(View, CapturesTakeTheirRectanglesFromTheView) {
  useSceneContext();
  const Rgb red{255, 0, 0}, green{0, 255, 0}, black{0, 0, 0};
  ViewTarget small;
  small.screenCapture = {64, 32};  // centred: columns 288 to 351 of the frame
  small.view = {300, 200, 64, 32};  // PIXELIZE reads columns 300 to 363, one a block

  // Starts from black, so a texel the capture wrote can be told from one it left alone.
  clearScreenTextures();
  drawSplitFrame(320);
  runWithView(sceneGetScreen, 0, small);
  // The capture begins at column (640 - 64) / 2 = 288, so the colour change at 320 lands at texel
  // 320 - 288 = 32.
  EXPECT_TRUE(same(texel(gScreenTex, 31, 5), red));
  EXPECT_TRUE(same(texel(gScreenTex, 32, 5), green));
  // Nothing past the capture is written.
  EXPECT_TRUE(same(texel(gScreenTex, 100, 5), black));
  EXPECT_TRUE(same(texel(gScreenTex, 5, 40), black));

  drawSplitFrame(320);
  runWithView(scenePixelize, 4, small);
  // PIXELIZE reads from the view's left edge, not from the centre: 320 - 300 = 20 is the first
  // green block.
  EXPECT_TRUE(same(texel(gSmallTex, 19, 10), red));
  EXPECT_TRUE(same(texel(gSmallTex, 20, 10), green));

  // A narrower strip lands around a quarter of the width, and BLUR refreshes
  // its left half only.
  ViewTarget strip;
  strip.stripCapture = {4, 16};
  clearScreenTextures();
  drawSplitFrame(160);
  // Parameter 2 fills the strip texture where 0 filled the screen one. Four columns around 160 are
  // 158 to 161, so a split at 160 gives two red texels and two green.
  runWithView(sceneGetScreen, 2, strip);
  for (int x = 0; x < 4; ++x) EXPECT_TRUE(same(texel(gScreen4Tex, x, 3), x < 2 ? red : green)) << x;
  EXPECT_TRUE(same(texel(gScreen4Tex, 4, 3), black));
  EXPECT_TRUE(same(texel(gScreen4Tex, 0, 16), black));
  // Wiped again so that the black texel 2 shows BLUR stopped after the left half of the four
  // columns.
  clearScreenTextures();
  drawSplitFrame(0);
  runWithView(sceneBlur, 4, strip);
  EXPECT_TRUE(same(texel(gScreen4Tex, 1, 3), green));
  EXPECT_TRUE(same(texel(gScreen4Tex, 2, 3), black));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  clearScreenTextures();
  setViewport(gView);
}

// Leaves the texture bound, so a test that uses this has to unbind it at the end.
GLint levelSize(GLuint name, GLenum which) {
  GLint value = 0;
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, which, &value);
  return value;
}

TEST(View, RenderTargetsAndLineWidthsFollowTheView) {
  useSceneContext();
  // createScreenTextures and precalculate take no view and follow gView, so this test changes the
  // global and must restore it from this copy.
  const ViewTarget saved = gView;
  // Deletes the three targets and makes them again. Sizes must be set in gView before the call,
  // since existing textures do not change with it.
  auto remakeTargets = [] {
    for (int id : {kScreenTexId, kSmallTexId, kScreen4TexId}) glDeleteTextures(1, &gTextures.names[id]);
    createScreenTextures();
  };
  gView.screenCapture = {1024, 512};
  gView.stripCapture = {16, 512};
  gView.pixelizeTarget = {96, 48};
  remakeTargets();
  EXPECT_EQ(levelSize(gScreenTex, GL_TEXTURE_WIDTH), 1024);
  EXPECT_EQ(levelSize(gScreenTex, GL_TEXTURE_HEIGHT), 512);
  EXPECT_EQ(levelSize(gScreen4Tex, GL_TEXTURE_WIDTH), 16);
  EXPECT_EQ(levelSize(gScreen4Tex, GL_TEXTURE_HEIGHT), 512);
  EXPECT_EQ(levelSize(gSmallTex, GL_TEXTURE_WIDTH), 96);
  EXPECT_EQ(levelSize(gSmallTex, GL_TEXTURE_HEIGHT), 48);
  // Clearing covers the largest target, the screen target here.
  drawSplitFrame(0);
  runWithView(sceneGetScreen, 0, gView);
  clearScreenTextures();
  EXPECT_TRUE(same(texel(gScreenTex, 1023, 511), Rgb{0, 0, 0}));

  // The lattice's lines are 2.1 pixels wide at scale 1 (the lists built at
  // start-up), twice that at scale 2.
  for (float scale : {1.0f, 2.0f}) {
    gView.pixelScale = scale;
    // The lists hold the line width from when they were built, so a new scale has no effect until
    // precalculate runs again.
    if (scale != 1.0f) precalculate();
    // Sets a different width first, so the value read back must have come from calling the list:
    // 2.1, then 4.2.
    glLineWidth(1.0f);
    glCallList(gPrecalc.lineLatticeList);
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_FLOAT_EQ(width, 2.1f * scale);
  }
  // The scale goes back before the rebuild, or later tests would draw with the wide lines.
  gView.pixelScale = 1.0f;
  precalculate();
  glLineWidth(1.0f);
  glDisable(GL_LINE_SMOOTH);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Restored before the targets are remade, because their sizes are read from gView.
  gView = saved;
  remakeTargets();
  EXPECT_EQ(levelSize(gScreenTex, GL_TEXTURE_WIDTH), 512);
  glBindTexture(GL_TEXTURE_2D, 0);
}

TEST(View, PngSinkWritesFramesAtTheSettingsSize) {
  namespace fs = std::filesystem;
  // Neither folder of this path exists yet, so opening the sink has to create both levels.
  const std::string dir = makeTempDir() + "/frames/deeper";
  SinkSettings settings;
  settings.who = "view test";
  settings.outDir = dir;
  settings.numbered = true;
  settings.frame = {6, 4};
  PngSink sink;
  // The sink is used in its working order: check, open, frame, finish. The calls share the PngSink
  // object passed to each.
  ASSERT_TRUE(kPngSink.check(&sink, settings));
  std::string error;
  ASSERT_TRUE(kPngSink.open(&sink, settings, &error)) << error;
  std::vector<uint8_t> rgb(6 * 4 * 3);
  // The 72 bytes all differ, even though values wrap past 255, so swapped channels or flipped rows
  // cannot go unnoticed.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
  // The file name below takes its number from the frame index 3, padded to six digits, and not
  // from the time 1500.
  ASSERT_TRUE(kPngSink.frame(3, 1500, rgb.data(), &sink, &error)) << error;
  ASSERT_TRUE(kPngSink.finish(&sink, &error)) << error;
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"frame-000003.png"});
  int width = 0, height = 0;
  // PNG is lossless, so the pixels must match exactly.
  EXPECT_EQ(readPng(dir + "/frame-000003.png", &width, &height), rgb);
  EXPECT_EQ(width, 6);
  EXPECT_EQ(height, 4);
  EXPECT_EQ(kPngSink.kept(&sink, settings, 1), dir + " holds 1 whole frames");
}

}  // namespace
