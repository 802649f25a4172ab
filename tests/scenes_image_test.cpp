// Capture, post-processing, picture and liquify scenes on the headless context:
// the GL state each leaves behind, and the pixels people would notice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/precalc.h"
#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"
#include "support/test_support.h"
#include "timeline/timeline.h"

namespace {

// The state the scenes carry from frame to frame, as the timeline hands it to them.
ShowState gState;

// Test pictures loaded by useSceneContext.
constexpr int kChecker = 1;   // red / yellow, 8-pixel squares, 64 x 64
constexpr int kGradient = 2;  // red rises to the right, green rises upwards
constexpr int kBars = 4;      // blue / black vertical bars

// The view occupies window rows 80 to 399 counted from the top as well.
constexpr int kViewTop = 80;
constexpr int kViewBottom = 399;

// A known state that the scenes must overwrite (or, where they promise to,
// keep): a pre-translated modelview, odd blend function, LEQUAL, both units
// textured with coordinate generation on, unit 1 active.
void dirtyState() {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_FOG);
  glDisable(GL_BLEND);
  glBlendFunc(GL_DST_COLOR, GL_ZERO);
  glDepthFunc(GL_LEQUAL);
  glColor4f(0.3f, 0.4f, 0.5f, 0.6f);
  for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE0_ARB}) {
    glActiveTextureARB(unit);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
  }
  glActiveTextureARB(GL_TEXTURE1_ARB);
}

// A clean state for pixel checks: nothing textured, no generation, unit 0.
void cleanState() {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_FOG);
  glDisable(GL_BLEND);
  glDepthFunc(GL_LEQUAL);
  glColor4f(1, 1, 1, 1);
  for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE0_ARB}) {
    glActiveTextureARB(unit);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
  }
  // Liquify scenes clamp their texture for good; start each case repeating.
  for (int id = 1; id <= 4; ++id) {
    glBindTexture(GL_TEXTURE_2D, gTextures.names[id]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  gState.brightness = 1.0f;
}

// Start of a timeline frame.
void beginFrame() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  gState.timeOffsetEnabled = 0;
}

// One call of a scene as the timeline makes it. The entry spans 1000 to 4000
// with a one-second fade at each end; `local` is the time since its first frame.
struct Call {
  SceneHandler handler;
  int32_t param;
  const TextureRef* textures;
  uint32_t local;
};

void runScene(const Call& c) {
  SceneCall call{.scene = c.handler, .end = 4000, .fadeInEnd = 2000, .fadeOutStart = 3000,
                 .param = c.param, .textures = c.textures, .firstTime = 1000};
  callScene(call, 1000 + c.local, gState);
}

// An entry with no fades: full strength for its whole span.
void runFull(SceneHandler handler, int32_t param, const TextureRef* textures, uint32_t local) {
  SceneCall call{.scene = handler, .end = 1000000, .fadeOutStart = 1000000, .param = param,
                 .textures = textures, .firstTime = 1000};
  callScene(call, 1000 + local, gState);
}

void clearScreen4() {
  std::vector<uint8_t> zero(8 * 256 * 4, 0);
  glBindTexture(GL_TEXTURE_2D, gScreen4Tex);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 256, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
}

int maxDiff(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

std::string str(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Number of view pixels that differ by more than `tolerance` in any channel.
int viewPixelsDiffering(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                        int tolerance) {
  int count = 0;
  for (int y = kViewTop; y <= kViewBottom; ++y)
    for (int x = 0; x < 640; ++x)
      if (maxDiff(pixelAt(a, x, y), pixelAt(b, x, y)) > tolerance) ++count;
  return count;
}

class ImageScenes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { useSceneContext(); }
  void SetUp() override {
    cleanState();
    while (glGetError() != GL_NO_ERROR) {
    }
  }
};

// What a scene leaves for the entries after it. Unnamed fields are what most
// of the scenes leave.
struct StateCase {
  const char* name;
  SceneHandler scene;
  int32_t param = 0;
  const TextureRef* textures = nullptr;
  uint32_t local;                 // ms since the entry's first frame
  bool blend = false;
  GLenum src, dst;                // blend function left behind
  GLenum depthFunc = GL_ALWAYS;
  bool unitsReleased = true;      // unit 1 off, no coordinate generation, unit 0 active
  bool texturing = false;         // GL_TEXTURE_2D on the unit the scene worked on
  GLuint bound;                   // texture bound there
  GLint wrap = GL_REPEAT;         // its wrap mode in s and t
  float tx = 0, tz = 0;           // modelview translation; the frame starts translated by x 0.05
  float grey, alpha;              // current colour
};

TEST_F(ImageScenes, EachSceneLeavesItsStateBehind) {
  const TextureRef* one = textureList({kGradient});
  const TextureRef* two = textureList({kChecker, kBars});
  const GLuint checker = gTextures.names[kChecker], bars = gTextures.names[kBars],
               gradient = gTextures.names[kGradient];
  // The grey of the glow stack's last layer.
  const float glow = 0.22f - (23 * 0.041666668f) * 0.22f;
  // s of the last liquify vertex when undistorted.
  const float edge = 63.0f / 64.0f;
  const GLenum SA = GL_SRC_ALPHA, OMSA = GL_ONE_MINUS_SRC_ALPHA, OMSC = GL_ONE_MINUS_SRC_COLOR;
  const GLint C = GL_CLAMP_TO_EDGE;

  // Local 500 ms into the 1 s fade-in gives f = 0.5, local 200 gives 0.2,
  // local 1500 full strength.
  const StateCase cases[] = {
      {.name = "GETSCREEN 0", .scene = sceneGetScreen, .local = 500, .src = GL_DST_COLOR,
       .dst = GL_ZERO, .depthFunc = GL_LEQUAL, .bound = gScreenTex, .tx = 0.05f, .grey = 0.3f,
       .alpha = 0.6f},
      {.name = "GETSCREEN 2", .scene = sceneGetScreen, .param = 2, .local = 500,
       .src = GL_DST_COLOR, .dst = GL_ZERO, .depthFunc = GL_LEQUAL, .bound = gScreen4Tex,
       .tx = 0.05f, .grey = 0.3f, .alpha = 0.6f},
      {.name = "BLUR 1", .scene = sceneBlur, .param = 1, .local = 500, .blend = true,
       .src = GL_ONE, .dst = GL_ONE, .unitsReleased = false, .texturing = true,
       .bound = gScreen4Tex, .grey = 0.5f, .alpha = 0.5f},
      {.name = "BLUR 2", .scene = sceneBlur, .param = 2, .local = 500, .blend = true,
       .src = GL_ZERO, .dst = OMSC, .unitsReleased = false, .texturing = true,
       .bound = gScreen4Tex, .grey = 0.5f, .alpha = 0.5f},
      {.name = "BLUR 4", .scene = sceneBlur, .param = 4, .local = 500, .src = GL_ONE,
       .dst = GL_ONE, .unitsReleased = false, .texturing = true, .bound = gScreen4Tex,
       .grey = 0.5f, .alpha = 0.5f},
      {.name = "PIXELIZE 0", .scene = scenePixelize, .local = 500, .blend = true, .src = SA,
       .dst = OMSA, .unitsReleased = false, .texturing = true, .bound = gSmallTex, .grey = 0.5f,
       .alpha = 0.5f},
      {.name = "PIXELIZE 3", .scene = scenePixelize, .param = 3, .local = 1500, .blend = true,
       .src = SA, .dst = OMSA, .unitsReleased = false, .texturing = true, .bound = gSmallTex,
       .grey = 1.0f, .alpha = 1.0f},
      {.name = "VOLUMETRIC", .scene = sceneVolumetric, .local = 500, .blend = true,
       .src = GL_ONE, .dst = GL_ONE, .bound = gScreenTex, .tz = -1.9f, .grey = glow,
       .alpha = 1.0f},
      {.name = "PICTURE 1", .scene = scenePicture, .param = 1, .textures = one, .local = 500,
       .src = GL_ONE, .dst = GL_ONE, .bound = gradient, .tx = 0.05f, .grey = 0.5f, .alpha = 0.5f},
      {.name = "PICTURE 2", .scene = scenePicture, .param = 2, .textures = one, .local = 500,
       .src = GL_ZERO, .dst = OMSC, .bound = gradient, .tx = 0.05f, .grey = 0.5f, .alpha = 0.5f},
      {.name = "PICTURE 3 two textures", .scene = scenePicture, .param = 3, .textures = two,
       .local = 500, .src = GL_ONE, .dst = GL_ONE, .bound = bars, .tx = 0.05f, .grey = 0.5f,
       .alpha = 0.5f},
      {.name = "PICTURE 4 keeps blend", .scene = scenePicture, .param = 4, .textures = one,
       .local = 500, .src = GL_DST_COLOR, .dst = GL_ZERO, .bound = gradient, .tx = 0.05f,
       .grey = 0.5f, .alpha = 0.5f},
      {.name = "PICTURE 21 tiled", .scene = scenePicture, .param = 21, .textures = two,
       .local = 500, .src = GL_ONE, .dst = GL_ONE, .bound = checker, .tx = 0.05f, .grey = 0.5f,
       .alpha = 0.5f},
      {.name = "PICTURE 23 tiled, no second pass", .scene = scenePicture, .param = 23,
       .textures = two, .local = 500, .src = GL_ZERO, .dst = OMSC, .bound = checker,
       .tx = 0.05f, .grey = 0.5f, .alpha = 0.5f},
      {.name = "PICTURE 30", .scene = scenePicture, .param = 30, .textures = one, .local = 500,
       .src = SA, .dst = OMSA, .bound = gradient, .tx = 0.05f, .grey = 0.5f, .alpha = 0.5f},
      {.name = "PICTURE -1", .scene = scenePicture, .param = -1, .textures = one, .local = 500,
       .src = SA, .dst = OMSA, .bound = gradient, .tx = 0.05f, .grey = 0.5f, .alpha = 0.5f},
      {.name = "PICTZOOMFADE half way", .scene = scenePictZoomFade, .textures = one,
       .local = 500, .src = SA, .dst = OMSA, .bound = gradient, .tz = 0.5f * 0.03f,
       .grey = 0.25f, .alpha = 0.25f},
      {.name = "PICTZOOMFADE full", .scene = scenePictZoomFade, .param = 1, .textures = one,
       .local = 1500, .src = GL_ONE, .dst = GL_ONE, .bound = gradient, .grey = 0.5f,
       .alpha = 0.5f},
      {.name = "PICTZOOMFADE 3 one texture", .scene = scenePictZoomFade, .param = 3,
       .textures = one, .local = 1500, .src = GL_ONE, .dst = GL_ONE, .bound = gradient,
       .grey = 0.5f, .alpha = 0.5f},
      {.name = "PICTZOOMFADE 21", .scene = scenePictZoomFade, .param = 21, .textures = one,
       .local = 1500, .src = SA, .dst = OMSA, .bound = gradient, .grey = 0.5f, .alpha = 0.5f},
      {.name = "PICTZOOM 21", .scene = scenePictZoom, .param = 21, .textures = one, .local = 500,
       .src = GL_ONE, .dst = GL_ONE, .bound = gradient, .grey = 0.5f, .alpha = 0.5f},
      {.name = "PICTZOOM 22", .scene = scenePictZoom, .param = 22, .textures = one, .local = 500,
       .src = SA, .dst = OMSA, .bound = gradient, .grey = 0.5f, .alpha = 0.5f},
      {.name = "PICTZOOM 3 two textures", .scene = scenePictZoom, .param = 3, .textures = two,
       .local = 500, .src = GL_ONE, .dst = GL_ONE, .bound = bars, .grey = 0.5f, .alpha = 0.5f},
      {.name = "LIQUIFY01 1", .scene = sceneLiquify01, .param = 1, .textures = two, .local = 500,
       .src = GL_ONE, .dst = GL_ONE, .bound = checker, .wrap = C, .grey = 0.5f, .alpha = 0.5f},
      {.name = "LIQUIFY02 3", .scene = sceneLiquify02, .param = 3, .textures = one, .local = 500,
       .src = GL_ZERO, .dst = OMSC, .bound = gradient, .wrap = C, .grey = 0.5f, .alpha = 0.5f},
      {.name = "LIQUIFY03 at fade 0.2", .scene = sceneLiquify03, .textures = one, .local = 200,
       .src = SA, .dst = OMSA, .bound = gradient, .wrap = C, .grey = edge, .alpha = edge},
      {.name = "LIQUIFY04 0", .scene = sceneLiquify04, .textures = one, .local = 200, .src = SA,
       .dst = OMSA, .bound = gradient, .wrap = C, .grey = 0.2f, .alpha = 0.2f},
  };

  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    cleanState();
    dirtyState();
    beginFrame();
    glTranslatef(0.05f, 0, 0);  // as if an earlier entry had moved the view
    runScene({c.scene, c.param, c.textures, c.local});
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const GlSnapshot after = glState({gTextures.names[kChecker], gTextures.names[kGradient],
                                      gTextures.names[kBars], gScreenTex, gScreen4Tex, gSmallTex});
    EXPECT_EQ(bool(after.blend), c.blend);
    EXPECT_EQ(static_cast<GLenum>(after.blendSrc), c.src);
    EXPECT_EQ(static_cast<GLenum>(after.blendDst), c.dst);
    EXPECT_EQ(static_cast<GLenum>(after.depthFunc), c.depthFunc);
    EXPECT_TRUE(after.depthTest);
    EXPECT_FALSE(after.fog);
    EXPECT_EQ(after.matrixMode, GL_MODELVIEW);

    // dirtyState left unit 1 active with generation on everywhere.
    if (c.unitsReleased) {
      EXPECT_EQ(after.activeUnit, GL_TEXTURE0_ARB);
      EXPECT_FALSE(after.unit[1].texture2d);
      for (int unit = 0; unit < 2; ++unit) {
        EXPECT_FALSE(after.unit[unit].gen[0]) << "unit " << unit;
        EXPECT_FALSE(after.unit[unit].gen[1]) << "unit " << unit;
      }
    } else {
      // BLUR and PIXELIZE work on the active unit and select no other.
      EXPECT_EQ(after.activeUnit, GL_TEXTURE1_ARB);
      EXPECT_TRUE(after.unit[0].gen[0]);
    }
    const GlUnit& worked = after.unit[after.activeUnit - GL_TEXTURE0_ARB];
    EXPECT_EQ(bool(worked.texture2d), c.texturing);
    EXPECT_EQ(static_cast<GLuint>(worked.binding), c.bound);
    bool listed = false;
    for (const GlTextureParams& p : after.textures) {
      if (p.name != c.bound) continue;
      listed = true;
      EXPECT_EQ(p.wrapS, c.wrap);
      EXPECT_EQ(p.wrapT, c.wrap);
      if (c.bound == gSmallTex) {
        EXPECT_EQ(p.magFilter, GL_NEAREST);
      }
    }
    EXPECT_TRUE(listed) << "texture " << c.bound << " is none of the test's";

    const GLfloat expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, c.tx, 0, c.tz, 1};
    for (int k = 0; k < 16; ++k)
      EXPECT_NEAR(after.modelview[k], expected[k], 1e-5) << "matrix element " << k;

    const bool keptColour = c.scene == sceneGetScreen;
    const float want[4] = {c.grey, keptColour ? 0.4f : c.grey, keptColour ? 0.5f : c.grey,
                           c.alpha};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(after.color[k], want[k], 1e-4) << "colour " << k;
  }
  cleanState();
}

// Draws a picture over the whole view at full strength, replacing the frame.
void drawPicture(int id) {
  runFull(scenePicture, 0, textureList({id}), 0);
}

TEST_F(ImageScenes, ScreenCaptureIsTheCentralRectangle) {
  const TextureRef* screen = textureList({kScreenTexId});
  beginFrame();
  drawPicture(kGradient);
  const std::vector<uint8_t> original = readFrame();
  runFull(sceneGetScreen, 0, nullptr, 0);

  beginFrame();
  runFull(scenePicture, 0, screen, 0);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::vector<uint8_t> shown = readFrame();

  // The 512 x 256 capture starts at window (64, 112) from the bottom left and
  // is stretched by 1.25 over the 640 x 320 view.
  for (int y = kViewTop + 2; y <= kViewBottom - 2; y += 29) {
    for (int x = 2; x < 638; x += 37) {
      const int fromBottom = 479 - y;
      const int sx = 64 + static_cast<int>((x + 0.5) * 0.8);
      const int sy = 112 + static_cast<int>((fromBottom - 80 + 0.5) * 0.8);
      const Rgb want = pixelAt(original, sx, 479 - sy);
      const Rgb got = pixelAt(shown, x, y);
      EXPECT_LE(maxDiff(got, want), 4) << "at " << x << "," << y << " got " << str(got)
                                       << " want " << str(want);
    }
  }
  // The left edge of the view shows window column 64, not column 0.
  EXPECT_GT(pixelAt(shown, 1, 240).r, pixelAt(original, 1, 240).r + 15);

  // GETSCREEN 2 takes an 8-pixel strip around column 160 into "screen4".
  beginFrame();
  drawPicture(kGradient);
  const int stripRed = pixelAt(readFrame(), 160, 240).r;
  runFull(sceneGetScreen, 2, nullptr, 0);
  beginFrame();
  runFull(scenePicture, 0, textureList({kScreen4TexId}), 0);
  const std::vector<uint8_t> strip = readFrame();
  for (int x : {5, 320, 634}) EXPECT_NEAR(pixelAt(strip, x, 240).r, stripRed, 4) << "x " << x;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ImageScenes, PixelizeDrawsTenByTenBlocksOfTheBlockCentres) {
  beginFrame();
  drawPicture(kGradient);
  const std::vector<uint8_t> original = readFrame();
  runFull(scenePixelize, 4, nullptr, 0);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::vector<uint8_t> blocks = readFrame();

  // The view quad overlaps the viewport by under a pixel, which moves the
  // block borders by up to that much near the edges; the inner 8 x 8 pixels of
  // every block are its own.
  int wrongPixels = 0;
  for (int j = 0; j < 32; ++j) {
    for (int i = 0; i < 64; ++i) {
      // Block centre: x = 10 i + 5, y = 10 j + 5 above the bottom of the view.
      const Rgb centre = pixelAt(original, 10 * i + 5, kViewBottom - (10 * j + 5));
      for (int dy = 1; dy < 9; ++dy)
        for (int dx = 1; dx < 9; ++dx)
          if (maxDiff(pixelAt(blocks, 10 * i + dx, kViewBottom - (10 * j + dy)), centre) > 0)
            ++wrongPixels;
    }
  }
  EXPECT_EQ(wrongPixels, 0);
  // Neighbouring blocks of the gradient differ, so the blocks are not one smear.
  EXPECT_NE(pixelAt(blocks, 5, 240).r, pixelAt(blocks, 15, 240).r);
  EXPECT_NE(pixelAt(blocks, 5, 235).g, pixelAt(blocks, 5, 245).g);

  // At fade 0 the blocks weigh nothing when added, and blank the view when
  // they replace it.
  beginFrame();
  drawPicture(kGradient);
  runScene({scenePixelize, 1, nullptr, 0});
  EXPECT_EQ(viewPixelsDiffering(readFrame(), original, 0), 0);
  runScene({scenePixelize, 4, nullptr, 0});
  const std::vector<uint8_t> blank = readFrame();
  EXPECT_EQ(maxDiff(pixelAt(blank, 320, 240), {0, 0, 0}), 0);
  EXPECT_EQ(maxDiff(pixelAt(blank, 600, 100), {0, 0, 0}), 0);
}

TEST_F(ImageScenes, BlurSmearsEachRowOfTheStrip) {
  clearScreen4();
  beginFrame();
  drawPicture(kGradient);
  const std::vector<uint8_t> original = readFrame();
  runFull(sceneBlur, 4, nullptr, 0);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::vector<uint8_t> smeared = readFrame();

  // View row (from the bottom) v samples strip row (v + 0.5) * 0.8 of the
  // 4 x 256 capture at window (192, 176).
  for (int v = 5; v < 275; v += 15) {
    const int y = kViewBottom - v;
    const int source = 176 + static_cast<int>((v + 0.5) * 0.8);
    const Rgb want = pixelAt(original, 193, 479 - source);
    const Rgb left = pixelAt(smeared, 10, y);
    EXPECT_LE(maxDiff(left, want), 4) << "row " << v << " " << str(left) << " vs " << str(want);
    // The captured columns are nearly alike, so the left part of the row is one colour.
    for (int x : {60, 150, 230}) EXPECT_LE(maxDiff(pixelAt(smeared, x, y), left), 3) << x;
    // The right half comes from the never-written columns: black.
    EXPECT_EQ(maxDiff(pixelAt(smeared, 630, y), {0, 0, 0}), 0);
  }
  // The strip's top 32 rows lie in the black band: the top eighth is black.
  for (int x : {10, 200}) EXPECT_EQ(maxDiff(pixelAt(smeared, x, kViewTop + 5), {0, 0, 0}), 0);
}

TEST_F(ImageScenes, LiquifyAtFadePointTwoIsUndistorted) {
  const TextureRef* checker = textureList({kChecker});
  beginFrame();
  runScene({scenePicture, 1, checker, 200});
  const std::vector<uint8_t> repeating = readFrame();
  // Local 200 ms into a 1 s fade-in: f = 0.2, so a = 0. The reference is drawn
  // after the liquify scene, which has clamped the texture for good.
  for (SceneHandler liquify : {sceneLiquify01, sceneLiquify02, sceneLiquify04}) {
    cleanState();
    beginFrame();
    runScene({liquify, 1, checker, 200});
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<uint8_t> liquid = readFrame();
    beginFrame();
    runScene({scenePicture, 1, checker, 200});
    const std::vector<uint8_t> clamped = readFrame();
    EXPECT_LT(viewPixelsDiffering(liquid, clamped, 6), 640);  // edge rounding only
    // Clamping shows along the view's borders, where the repeating picture
    // filtered in texels from the opposite side.
    EXPECT_GT(viewPixelsDiffering(repeating, clamped, 6), 1000);
  }
  // The same comparison catches a ripple at full fade.
  for (SceneHandler liquify : {sceneLiquify01, sceneLiquify02}) {
    cleanState();
    beginFrame();
    runScene({liquify, 1, checker, 1500});
    const std::vector<uint8_t> rippled = readFrame();
    cleanState();
    beginFrame();
    runScene({scenePicture, 1, checker, 1500});
    EXPECT_GT(viewPixelsDiffering(rippled, readFrame(), 6), 6400);
  }

  // LIQUIFY03 shades from nothing on the left to full on the right whatever
  // the fade; added to black each pixel is the picture times its s.
  cleanState();
  beginFrame();
  runFull(scenePicture, 1, checker, 0);
  const std::vector<uint8_t> full = readFrame();
  cleanState();
  beginFrame();
  runScene({sceneLiquify03, 1, checker, 200});
  const std::vector<uint8_t> shaded = readFrame();
  for (int x = 3; x < 640; x += 41) {
    for (int y : {100, 243, 390}) {
      const double s = (x + 0.5) / 640.0;
      const Rgb p = pixelAt(full, x, y), q = pixelAt(shaded, x, y);
      EXPECT_NEAR(q.r, p.r * s, 4) << x << "," << y;
      EXPECT_NEAR(q.g, p.g * s, 4) << x << "," << y;
    }
  }
}

TEST_F(ImageScenes, PictZoomEndsOnOneFlatColour) {
  const TextureRef* gradient = textureList({kGradient});
  auto isFlat = [](const std::vector<uint8_t>& frame) {
    const Rgb first = pixelAt(frame, 0, kViewTop);
    for (int y = kViewTop; y <= kViewBottom; y += 7)
      for (int x = 0; x < 640; x += 7)
        if (maxDiff(pixelAt(frame, x, y), first) > 1) return false;
    return true;
  };
  for (int32_t param : {0, 1, 22}) {
    SCOPED_TRACE(param);
    cleanState();
    beginFrame();
    runFull(scenePictZoom, param, gradient, 23000);
    const std::vector<uint8_t> late = readFrame();
    EXPECT_TRUE(isFlat(late));
    // The centre of the gradient.
    EXPECT_NEAR(pixelAt(late, 320, 240).r, 128, 6);
    EXPECT_NEAR(pixelAt(late, 320, 240).g, 128, 6);

    cleanState();
    beginFrame();
    runFull(scenePictZoom, param, gradient, 10000);
    EXPECT_FALSE(isFlat(readFrame()));
  }
  // Zooming out never collapses.
  cleanState();
  beginFrame();
  runFull(scenePictZoom, 21, gradient, 60000);
  EXPECT_FALSE(isFlat(readFrame()));

  // The zoom is timed from the first frame: an entry first seen late in the
  // show starts at nine copies, not at the collapsed end.
  cleanState();
  beginFrame();
  SceneCall late{.scene = scenePictZoom, .start = 99000, .end = 200000, .fadeInEnd = 99000,
                 .fadeOutStart = 200000, .textures = gradient};
  callScene(late, 100000, gState);
  EXPECT_EQ(late.firstTime, 100000u);
  EXPECT_FALSE(isFlat(readFrame()));
}

TEST_F(ImageScenes, EmptyTextureListDrawsNothing) {
  for (SceneHandler handler : {scenePicture, scenePictZoomFade, scenePictZoom, sceneLiquify01,
                               sceneLiquify02, sceneLiquify03, sceneLiquify04}) {
    cleanState();
    beginFrame();
    SceneCall call{.scene = handler, .end = 4000, .fadeOutStart = 4000, .param = 3};
    callScene(call, 1500, gState);
    EXPECT_EQ(call.firstTime, 1500u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<uint8_t> frame = readFrame();
    EXPECT_EQ(viewPixelsDiffering(frame, std::vector<uint8_t>(frame.size(), 0), 0), 0);
  }
}

}  // namespace
