// Pixels of the flat overlays: darkening, lightening and inverting what the
// earlier lines drew, and the additive zoom-blur copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "scenes/scenes.h"
#include "platform/gl.h"
#include "tests/support/test_support.h"

namespace {

// The state the scenes carry from frame to frame, as the timeline hands it to them.
ShowState gState;

// Start-up state plus a fresh timeline frame.
void startFrame() {
  glDisable(GL_BLEND);
  glDisable(GL_FOG);
  glDepthFunc(GL_LEQUAL);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glDisable(GL_TEXTURE_2D);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(80.0, 2.0, 0.1, 170.0);
  glMatrixMode(GL_MODELVIEW);
  gState.brightness = 1.0f;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  gState.timeOffsetEnabled = 0;
}

// Smooth gradient over the whole view: red rises left to right, green bottom
// to top, blue a constant 0.2.
void drawGradient() {
  glBegin(GL_QUADS);
  glColor3f(0, 1, 0.2f);
  glVertex3f(-2, 1, -1);
  glColor3f(1, 1, 0.2f);
  glVertex3f(2, 1, -1);
  glColor3f(1, 0, 0.2f);
  glVertex3f(2, -1, -1);
  glColor3f(0, 0, 0.2f);
  glVertex3f(-2, -1, -1);
  glEnd();
}

// Eight vertical stripes of saturated colours: every channel is 0 or 255.
void drawStripes() {
  const float colours[8][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1},
                               {0, 0, 0}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
  glBegin(GL_QUADS);
  for (int i = 0; i < 8; ++i) {
    float x0 = -2.0f + 0.5f * i, x1 = x0 + 0.5f;
    glColor3fv(colours[i]);
    glVertex3f(x0, 1, -1);
    glVertex3f(x1, 1, -1);
    glVertex3f(x1, -1, -1);
    glVertex3f(x0, -1, -1);
  }
  glEnd();
}

// Sample points spread over the 640 x 320 view (frame rows 80 to 399).
std::vector<std::pair<int, int>> samplePoints() {
  std::vector<std::pair<int, int>> points;
  for (int x = 10; x < 640; x += 70) {
    for (int y = 90; y < 400; y += 50) points.push_back({x, y});
  }
  return points;
}

enum class Effect { Black, Flash, Invert };

// What one 0..255 channel becomes under the effect at strength s (0..1).
double expectedChannel(Effect effect, double s, int d) {
  switch (effect) {
    case Effect::Black:
      return d * (1 - s);
    case Effect::Flash:
      return d * (1 - s) + 255 * s;
    case Effect::Invert:
      return s * (255 - d) + d * (1 - s);
  }
  return d;
}

class OverlayScenes : public ::testing::Test {
 protected:
  void SetUp() override { useSceneContext(); }
  void TearDown() override { gState.brightness = 1.0f; }
};

TEST_F(OverlayScenes, StrengthFollowsParamFadeAndBrightness) {
  struct Case {
    const char* name;
    SceneHandler handler;
    Effect effect;
    int32_t param;
    double strength;       // what the pixels must show
    bool halfFade = false;  // local time halfway through the fade-in
    float brightness = 1.0f;
  };
  const Case cases[] = {
      {"BLACK off", sceneBlack, Effect::Black, 0, 0.0},
      {"BLACK half", sceneBlack, Effect::Black, 128, 0.5},
      {"BLACK full", sceneBlack, Effect::Black, 256, 1.0},
      {"BLACK saturates", sceneBlack, Effect::Black, 600, 1.0},
      {"BLACK negative clamps", sceneBlack, Effect::Black, -256, 0.0},
      {"BLACK faded in halfway", sceneBlack, Effect::Black, 256, 0.5, true},
      {"BLACK under ALPHA 64", sceneBlack, Effect::Black, 256, 0.25, false, 0.25f},
      {"FLASH off", sceneFlash, Effect::Flash, 0, 0.0},
      {"FLASH half", sceneFlash, Effect::Flash, 128, 0.5},
      {"FLASH full", sceneFlash, Effect::Flash, 256, 1.0},
      {"INVERT off", sceneInvert, Effect::Invert, 0, 0.0},
      {"INVERT quarter", sceneInvert, Effect::Invert, 64, 0.25},
      {"INVERT full", sceneInvert, Effect::Invert, 256, 1.0},
      {"INVERT saturates", sceneInvert, Effect::Invert, 512, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startFrame();
    drawGradient();
    std::vector<uint8_t> before = readFrame();
    gState.brightness = c.brightness;
    // Span 1000 to 5000; the fade-in runs to 3000 in the half-fade case.
    SceneCall call{.scene = c.handler, .end = 5000, .fadeInEnd = c.halfFade ? 3000u : 1000u,
                   .fadeOutStart = 5000, .param = c.param, .firstTime = 1000};
    callScene(call, 2000, gState);
    std::vector<uint8_t> after = readFrame();
    for (auto [x, y] : samplePoints()) {
      Rgb d = pixelAt(before, x, y), got = pixelAt(after, x, y);
      SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
      EXPECT_NEAR(got.r, expectedChannel(c.effect, c.strength, d.r), 3.0);
      EXPECT_NEAR(got.g, expectedChannel(c.effect, c.strength, d.g), 3.0);
      EXPECT_NEAR(got.b, expectedChannel(c.effect, c.strength, d.b), 3.0);
    }
  }
}

TEST_F(OverlayScenes, HalfInvertTurnsAnyPictureFlatGrey) {
  startFrame();
  drawStripes();
  std::vector<uint8_t> before = readFrame();
  int lowest = 255, highest = 0;
  for (int y = 80; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      Rgb p = pixelAt(before, x, y);
      for (int v : {p.r, p.g, p.b}) {
        ASSERT_TRUE(v == 0 || v == 255) << x << "," << y;
        lowest = std::min(lowest, v), highest = std::max(highest, v);
      }
    }
  }
  ASSERT_EQ(highest - lowest, 255);

  SceneCall invert{.scene = sceneInvert, .end = 5000, .fadeOutStart = 5000, .param = 128};
  callScene(invert, 2000, gState);
  std::vector<uint8_t> after = readFrame();
  int off = 0;
  for (int y = 80; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      Rgb p = pixelAt(after, x, y);
      for (int v : {p.r, p.g, p.b}) off += std::abs(v - 128) > 2;
    }
  }
  EXPECT_EQ(off, 0);
}

TEST_F(OverlayScenes, ZoomBlurAddsFifteenCopiesOfItsFirstTexture) {
  struct Case {
    const char* name;
    std::vector<int> textures;  // 3 is white, 4 blue and black bars
    int32_t param;
    int centreRed;
  };
  // On black, each copy adds param / 255 of the texel.
  const Case cases[] = {
      {"white first", {3, 4}, 8, 120},
      {"bars first", {4, 3}, 8, 0},
      {"saturates", {3}, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startFrame();
    SceneCall call{.scene = sceneCblur, .end = 5000, .fadeOutStart = 5000, .param = c.param,
                   .textures = textureList(c.textures)};
    callScene(call, 2000, gState);
    EXPECT_EQ(call.firstTime, 2000u);
    Rgb centre = pixelAt(readFrame(), 320, 240);
    EXPECT_NEAR(centre.r, c.centreRed, 2);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(OverlayScenes, ZeroStrengthOrNoTextureLeavesTheFrameAlone) {
  struct Case {
    const char* name;
    int32_t param;
    const TextureRef* textures;
  };
  const Case cases[] = {
      {"CBLUR param 0", 0, textureList({3})},
      {"CBLUR without textures", 255, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startFrame();
    drawGradient();
    std::vector<uint8_t> before = readFrame();
    SceneCall call{.scene = sceneCblur, .end = 5000, .fadeOutStart = 5000, .param = c.param,
                   .textures = c.textures};
    callScene(call, 2000, gState);
    EXPECT_EQ(readFrame(), before);
  }
}

}  // namespace
