// GL state that the transform, camera, render-state and overlay scenes leave
// for the lines after them, and the clocks and modifiers they drive.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"
#include "tests/support/test_support.h"

namespace {

// The state the scenes carry from frame to frame, as the timeline hands it to them.
ShowState gState;

using Matrix = std::vector<double>;  // 16 values, column-major as GL keeps them

Matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

Matrix translation(double x, double y, double z) {
  Matrix m = identity();
  m[12] = x, m[13] = y, m[14] = z;
  return m;
}

Matrix scaling(double s) {
  Matrix m = identity();
  m[0] = m[5] = m[10] = s;
  return m;
}

// Rotation by `degrees` about the coordinate axis `axis` (0 x, 1 y, 2 z).
Matrix rotation(int axis, double degrees) {
  double r = degrees * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
  Matrix m = identity();
  int a = (axis + 1) % 3, b = (axis + 2) % 3;
  m[a * 4 + a] = c, m[a * 4 + b] = s;
  m[b * 4 + a] = -s, m[b * 4 + b] = c;
  return m;
}

// gluPerspective(80, 2, near, 170) followed by a scale of (sx, sy, 1).
Matrix perspective(double zNear, double sx = 1.0, double sy = 1.0) {
  double f = 1.0 / std::tan(40.0 * M_PI / 180.0), zFar = 170.0;
  Matrix m(16, 0.0);
  m[0] = f / 2.0 * sx;
  m[5] = f * sy;
  m[10] = (zFar + zNear) / (zNear - zFar);
  m[11] = -1.0;
  m[14] = 2.0 * zFar * zNear / (zNear - zFar);
  return m;
}

struct GlState {
  bool blend = false;
  GLint blendSrc = GL_ONE, blendDst = GL_ZERO;
  GLint depthFunc = GL_LEQUAL;
  bool fog = false;
  GLint fogMode = GL_EXP;
  float fogDensity = 1.0f;
  float fogGrey = 0.0f;  // all four fog colour components
  GLint activeUnit = GL_TEXTURE0_ARB;
  bool texture2d[2] = {true, false};
  bool genS[2] = {false, false}, genT[2] = {false, false};
  GLint binding0 = 0;  // texture bound on unit 0
  GLint matrixMode = GL_MODELVIEW;
  Matrix modelview = identity();
  Matrix projection = perspective(0.1);
  float colour[4] = {1, 1, 1, 1};
  float texCoord[2] = {0.5f, 0.5f};
  float brightness = 1.0f;
  float timeOffset = 0.0f;
  int16_t timeOffsetEnabled = 0;
  GLenum error = GL_NO_ERROR;
};

GlState captureState() {
  GlState s;
  s.error = glGetError();
  s.blend = glIsEnabled(GL_BLEND);
  glGetIntegerv(GL_BLEND_SRC, &s.blendSrc);
  glGetIntegerv(GL_BLEND_DST, &s.blendDst);
  glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
  s.fog = glIsEnabled(GL_FOG);
  glGetIntegerv(GL_FOG_MODE, &s.fogMode);
  glGetFloatv(GL_FOG_DENSITY, &s.fogDensity);
  float fogColour[4];
  glGetFloatv(GL_FOG_COLOR, fogColour);
  s.fogGrey = fogColour[0];
  for (int i = 1; i < 4; ++i) EXPECT_FLOAT_EQ(fogColour[i], fogColour[0]);
  glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &s.activeUnit);
  glGetFloatv(GL_CURRENT_TEXTURE_COORDS, s.texCoord);  // of the active unit
  for (int unit = 0; unit < 2; ++unit) {
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    s.texture2d[unit] = glIsEnabled(GL_TEXTURE_2D);
    s.genS[unit] = glIsEnabled(GL_TEXTURE_GEN_S);
    s.genT[unit] = glIsEnabled(GL_TEXTURE_GEN_T);
    if (unit == 0) glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.binding0);
  }
  glActiveTextureARB(s.activeUnit);
  glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  s.modelview.assign(m, m + 16);
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  s.projection.assign(m, m + 16);
  glGetFloatv(GL_CURRENT_COLOR, s.colour);
  s.brightness = gState.brightness;
  s.timeOffset = gState.timeOffset;
  s.timeOffsetEnabled = gState.timeOffsetEnabled;
  return s;
}

void expectMatrix(const Matrix& want, const Matrix& got, const char* what) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(got[i], want[i], 1e-5 * (1.0 + std::fabs(want[i]))) << what << " element " << i;
  }
}

void expectState(const GlState& want, const GlState& got, bool checkModelview) {
  EXPECT_EQ(got.error, want.error);
  EXPECT_EQ(got.blend, want.blend);
  EXPECT_EQ(got.blendSrc, want.blendSrc);
  EXPECT_EQ(got.blendDst, want.blendDst);
  EXPECT_EQ(got.depthFunc, want.depthFunc);
  EXPECT_EQ(got.fog, want.fog);
  EXPECT_EQ(got.fogMode, want.fogMode);
  EXPECT_NEAR(got.fogDensity, want.fogDensity, 1e-6);
  EXPECT_NEAR(got.fogGrey, want.fogGrey, 1e-6);
  EXPECT_EQ(got.activeUnit, want.activeUnit);
  for (int unit = 0; unit < 2; ++unit) {
    EXPECT_EQ(got.texture2d[unit], want.texture2d[unit]) << "unit " << unit;
    EXPECT_EQ(got.genS[unit], want.genS[unit]) << "unit " << unit;
    EXPECT_EQ(got.genT[unit], want.genT[unit]) << "unit " << unit;
  }
  EXPECT_EQ(got.binding0, want.binding0);
  EXPECT_EQ(got.matrixMode, want.matrixMode);
  if (checkModelview) expectMatrix(want.modelview, got.modelview, "modelview");
  expectMatrix(want.projection, got.projection, "projection");
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got.colour[i], want.colour[i], 1e-6) << "colour " << i;
  EXPECT_FLOAT_EQ(got.texCoord[0], want.texCoord[0]);
  EXPECT_FLOAT_EQ(got.texCoord[1], want.texCoord[1]);
  EXPECT_FLOAT_EQ(got.brightness, want.brightness);
  EXPECT_FLOAT_EQ(got.timeOffset, want.timeOffset);
  EXPECT_EQ(got.timeOffsetEnabled, want.timeOffsetEnabled);
}

// The state every case starts from: the start-up GL defaults, no squeeze, and
// a current texture coordinate that no scene sets.
void resetState() {
  uint32_t word = 0;
  callScene(1, {sceneSquishX, 0, 10, 0, 10, 0, nullptr}, word, gState);  // param 0: factor 1 on both axes
  callScene(1, {sceneSquishY, 0, 10, 0, 10, 0, nullptr}, word, gState);
  while (glGetError() != GL_NO_ERROR) {
  }
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_FOG);
  glFogi(GL_FOG_MODE, GL_EXP);
  glFogf(GL_FOG_DENSITY, 1.0f);
  const GLfloat black[4] = {0, 0, 0, 0};
  glFogfv(GL_FOG_COLOR, black);
  for (int unit = 1; unit >= 0; --unit) {
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (unit == 0) {
      glEnable(GL_TEXTURE_2D);
    } else {
      glDisable(GL_TEXTURE_2D);
    }
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(80.0, 2.0, 0.1, 170.0);
  glMatrixMode(GL_MODELVIEW);
  glColor4f(1, 1, 1, 1);
  glTexCoord2f(0.5f, 0.5f);
  gState = ShowState{};
}

// One frame as the timeline runs it, with a single handler called.
void runFrame(SceneHandler handler, uint32_t now, uint32_t start, uint32_t end, uint32_t fadeInEnd,
              uint32_t fadeOutStart, uint32_t* firstTime, int32_t param,
              const TextureRef* textures) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  gState.timeOffsetEnabled = 0;
  callScene(now, {handler, start, end, fadeInEnd, fadeOutStart, param, textures}, *firstTime, gState);
}

struct StateCase {
  const char* name;
  SceneHandler handler;
  int32_t param;
  std::function<void(GlState&)> expect;
  std::function<void()> setup = [] {};
  uint32_t fadeInEnd = 1000;  // equal to start: no fade-in
  uint32_t fadeOutStart = 5000;  // equal to end: no fade-out
  std::vector<int> textures = {};
  bool checkModelview = true;
};

class SceneState : public ::testing::Test {
 protected:
  void SetUp() override { useSceneContext(); }
};

TEST_F(SceneState, EachSceneLeavesTheStateTheLinesAfterItRelyOn) {
  auto squished = [](GlState& s) {
    s.depthFunc = GL_ALWAYS;
    s.blend = true;
    s.blendSrc = GL_ONE, s.blendDst = GL_ONE;
  };
  auto fogOn = [](float density, float grey) {
    return [=](GlState& s) {
      s.fog = true, s.fogMode = GL_EXP2, s.fogDensity = density, s.fogGrey = grey;
    };
  };
  auto blendFunc = [](GLint src, GLint dst, GLint depth = GL_LEQUAL, int16_t offsetOn = 0) {
    return [=](GlState& s) {
      s.blendSrc = src, s.blendDst = dst, s.depthFunc = depth, s.timeOffsetEnabled = offsetOn;
    };
  };
  auto depthAlways = [] { glDepthFunc(GL_ALWAYS); };
  auto overlay = [](GlState& s) {
    s.depthFunc = GL_ALWAYS;
    s.texture2d[0] = false;
    s.modelview = translation(0, 0, -0.1);
  };

  const std::vector<StateCase> cases = {
      // Transform and camera.
      {"LOADIDENTITY", sceneLoadIdentity, 0, [](GlState& s) { s.modelview = identity(); },
       [] { glTranslatef(1, 2, 3); }},
      {"ROTATEX fixed", sceneRotateX, 30, [](GlState& s) { s.modelview = rotation(0, 30); },
       [] {}, 0},
      {"ROTATEY fixed", sceneRotateY, 90, [](GlState& s) { s.modelview = rotation(1, 90); },
       [] {}, 0},
      {"ROTATEZ fixed", sceneRotateZ, -45, [](GlState& s) { s.modelview = rotation(2, -45); },
       [] {}, 0},
      {"TRANSLATEX fixed", sceneTranslateX, 250,
       [](GlState& s) { s.modelview = translation(2.5, 0, 0); }, [] {}, 0},
      {"TRANSLATEY fixed", sceneTranslateY, -100,
       [](GlState& s) { s.modelview = translation(0, -1, 0); }, [] {}, 0},
      {"TRANSLATEZ fixed", sceneTranslateZ, -500,
       [](GlState& s) { s.modelview = translation(0, 0, -5); }, [] {}, 0},
      {"SCALE 512 halves", sceneScale, 512, [](GlState& s) { s.modelview = scaling(0.5); }},
      {"SCALE 128 doubles", sceneScale, 128, [](GlState& s) { s.modelview = scaling(2.0); }},
      {"SCALE 0 is skipped", sceneScale, 0, [](GlState&) {}},
      {"LOOKAT", sceneLookAt, 256, [](GlState&) {}, [] {}, 256, 256, {}, false},
      {"SQUISHX", sceneSquishX, 128,
       [&](GlState& s) {
         squished(s);
         s.projection = perspective(0.01, 0.5, 1.0);
       }},
      {"SQUISHY", sceneSquishY, 128,
       [&](GlState& s) {
         squished(s);
         s.projection = perspective(0.01, 1.0, 0.5);
       }},
      // Render state and modifiers.
      {"ALPHA 128", sceneAlpha, 128, [](GlState& s) { s.brightness = 0.5f; }},
      {"ALPHA 0", sceneAlpha, 0, [](GlState& s) { s.brightness = 0.0f; }},
      {"BLENDMODE 1", sceneBlendMode, 1, [](GlState& s) { s.blend = true; }},
      {"BLENDMODE 2 disables", sceneBlendMode, 2, [](GlState& s) { s.blend = false; },
       [] { glEnable(GL_BLEND); }},
      {"BLOBMODE 1", sceneBlobMode, 1, blendFunc(GL_ONE, GL_ONE, GL_ALWAYS), depthAlways},
      {"BLOBMODE 2", sceneBlobMode, 2, blendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR, GL_ALWAYS),
       depthAlways},
      {"BLOBMODE 10", sceneBlobMode, 10,
       blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_LEQUAL, 1), depthAlways},
      {"BLOBMODE 11", sceneBlobMode, 11, blendFunc(GL_ONE, GL_ONE, GL_ALWAYS, 1), depthAlways},
      {"BLOBMODE 12", sceneBlobMode, 12,
       blendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR, GL_ALWAYS, 1), depthAlways},
      {"BLOBMODE 5", sceneBlobMode, 5, blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
       depthAlways},
      {"BLOBMODE -1", sceneBlobMode, -1, blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
       depthAlways},
      {"CLEARDEPTH", sceneClearDepth, 0, [](GlState&) {}},
      {"DEPTHMODE 1", sceneDepthMode, 1, [](GlState& s) { s.depthFunc = GL_ALWAYS; }},
      {"DEPTHMODE 0", sceneDepthMode, 0, [](GlState& s) { s.depthFunc = GL_LEQUAL; }, depthAlways},
      {"FOG density 0.02", sceneFog, 128, fogOn(0.02f, 0.5f), [] {}, 0},
      {"FOG 45 ms", sceneFog, 256, fogOn(0.000155f, 1.0f), [] {}, 45},
      {"FOG negative density rejected", sceneFog, 64,
       [&](GlState& s) {
         fogOn(0.3f, 0.25f)(s);
         s.error = GL_INVALID_VALUE;
       },
       [] { glFogf(GL_FOG_DENSITY, 0.3f); }, 46},
      {"FOG 257 only disables", sceneFog, 257,
       [](GlState& s) { s.fog = false; },
       [] {
         const GLfloat grey[4] = {0.7f, 0.7f, 0.7f, 0.7f};
         glFogfv(GL_FOG_COLOR, grey);
         glFogf(GL_FOG_DENSITY, 0.3f);
         glFogi(GL_FOG_MODE, GL_EXP2);
         glEnable(GL_FOG);
       }},
      {"TIMEMLT", sceneTimeMlt, 256, [](GlState& s) { s.timeOffset = 1.0f; }},
      // Flat overlays.
      {"BLACK", sceneBlack, 128,
       [&](GlState& s) {
         overlay(s);
         s.blend = true, s.blendSrc = GL_SRC_ALPHA, s.blendDst = GL_ONE_MINUS_SRC_ALPHA;
         s.colour[0] = s.colour[1] = s.colour[2] = 0.0f, s.colour[3] = 0.5f;
       }},
      {"FLASH", sceneFlash, 64,
       [&](GlState& s) {
         overlay(s);
         s.depthFunc = GL_LEQUAL;
         s.blendSrc = GL_SRC_ALPHA, s.blendDst = GL_ONE_MINUS_SRC_ALPHA;
         s.colour[3] = 0.25f;
         s.texCoord[0] = s.texCoord[1] = 0.0f;
       },
       [] { glDepthFunc(GL_GREATER); }},
      {"INVERT", sceneInvert, 128,
       [&](GlState& s) {
         overlay(s);
         s.blendSrc = GL_ONE_MINUS_DST_COLOR, s.blendDst = GL_ONE_MINUS_SRC_COLOR;
         for (float& c : s.colour) c = 0.5f;
       }},
      {"CBLUR", sceneCblur, 51,
       [&](GlState& s) {
         s.depthFunc = GL_ALWAYS;
         s.blend = true, s.blendSrc = GL_ONE, s.blendDst = GL_ONE;
         s.texture2d[0] = false;
         s.binding0 = static_cast<GLint>(gTextureNames[3]);
         s.colour[0] = s.colour[1] = s.colour[2] = 0.2f;
         // First frame: (0, 0.1, -0.5) then 15 steps of (0.01, 0, -0.02), no turn.
         s.modelview = translation(0.15, 0.1, -0.8);
         s.texCoord[0] = s.texCoord[1] = 0.0f;  // the quad list's last corner
       },
       [] {}, 1000, 5000, {3, 4}},
      {"CBLUR without textures", sceneCblur, 255, [](GlState&) {}},
  };

  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetState();
    // A frame as the timeline starts it, then what earlier lines left behind.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    gState.timeOffsetEnabled = 0;
    c.setup();
    GlState want = captureState();
    ASSERT_EQ(want.error, static_cast<GLenum>(GL_NO_ERROR));
    c.expect(want);
    uint32_t firstTime = 0;
    const TextureRef* textures = c.textures.empty() ? nullptr : textureList(c.textures);
    callScene(2000, {c.handler, 1000, 5000, c.fadeInEnd, c.fadeOutStart, c.param, textures}, firstTime, gState);
    expectState(want, captureState(), c.checkModelview);
  }
}

// Where the eye sits for the current modelview matrix.
std::vector<double> eyePoint() {
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  std::vector<double> eye(3);
  for (int j = 0; j < 3; ++j) {
    eye[j] = -(m[j * 4 + 0] * m[12] + m[j * 4 + 1] * m[13] + m[j * 4 + 2] * m[14]);
  }
  return eye;
}

TEST_F(SceneState, LookAtOrbitsTheOriginOnItsOwnClock) {
  struct Case {
    const char* name;
    int32_t param;
    uint32_t fadeInEnd, fadeOutStart;
    float offset;  // switched on when not 0
    double x, y, z;
  };
  // Two seconds into the entry. 1000 keeps speed 1; 1001 is speed 0.001001 and
  // radius 1; an offset of two seconds is subtracted back to t = 0.
  const Case cases[] = {
      {"speed 1", 1000, 256, 512, 0.0f, 1.1414709848, 1.7506712298, 4.0494130078},
      {"speed in thousands", 1001, 256, 512, 0.0f, 0.3010009998, 2.0999996393, 0.2000054742},
      {"offset subtracted", 1000, 256, 512, 2.0f, 0.3, 2.1, 0.2},
      {"negative radius", -300, 0, 0, 0.0f, 0.3, 0.1, -0.9548239023},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetState();
    uint32_t firstTime = 0;
    runFrame(sceneLookAt, 3000, 3000, 9000, c.fadeInEnd, c.fadeOutStart, &firstTime, c.param,
             nullptr);
    EXPECT_EQ(firstTime, 3000u);
    glLoadIdentity();
    gState.timeOffsetEnabled = c.offset != 0.0f;
    gState.timeOffset = c.offset;
    callScene(5000, {sceneLookAt, 3000, 9000, c.fadeInEnd, c.fadeOutStart, c.param, nullptr}, firstTime, gState);
    std::vector<double> eye = eyePoint();
    EXPECT_NEAR(eye[0], c.x, 1e-4);
    EXPECT_NEAR(eye[1], c.y, 1e-4);
    EXPECT_NEAR(eye[2], c.z, 1e-4);
    // Looks at the origin: it lies straight ahead on the -z axis.
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR(m[12], 0.0, 1e-4);
    EXPECT_NEAR(m[13], 0.0, 1e-4);
    EXPECT_LT(m[14], 0.0f);
  }
}

TEST_F(SceneState, MovingTransformsFollowTheirClocks) {
  struct Case {
    const char* name;
    SceneHandler handler;
    int32_t param;
    uint32_t fadeOutStart;
    uint32_t firstNow, secondNow;
    float offset;  // switched on when not 0
    Matrix want;
  };
  // Rotations run on music time, translations on the entry's own clock.
  const Case cases[] = {
      {"ROTATEY at 2 s", sceneRotateY, 90, 0, 1500, 2000, 0.0f, rotation(1, 180)},
      {"ROTATEX plus offset", sceneRotateX, 45, 0, 500, 1000, 1.0f, rotation(0, 90)},
      {"TRANSLATEZ slow, 1 s in", sceneTranslateZ, 100, 1, 7000, 8000, 0.0f,
       translation(0, 0, 0.1)},
      {"TRANSLATEX 1 s in", sceneTranslateX, 100, 0, 7000, 8000, 0.0f, translation(1, 0, 0)},
      {"TRANSLATEY plus offset", sceneTranslateY, -50, 0, 7000, 8000, 1.0f,
       translation(0, -1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetState();
    uint32_t firstTime = 0;
    runFrame(c.handler, c.firstNow, 0, 90000, 1, c.fadeOutStart, &firstTime, c.param, nullptr);
    EXPECT_EQ(firstTime, c.firstNow);
    glLoadIdentity();
    gState.timeOffsetEnabled = c.offset != 0.0f;
    gState.timeOffset = c.offset;
    callScene(c.secondNow, {c.handler, 0, 90000, 1, c.fadeOutStart, c.param, nullptr}, firstTime, gState);
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    expectMatrix(c.want, Matrix(m, m + 16), "modelview");
  }
}

TEST_F(SceneState, SquishProjectionOutlivesItsEntry) {
  resetState();
  SceneEntry entries[] = {
      {sceneSquishX, 1000, 3000, 1000, 3000, 128, nullptr},
      {sceneSquishY, 4000, 8000, 6000, 8000, 128, nullptr},
  };
  timelineFrame(entries, 2, gState, 2000);
  expectMatrix(perspective(0.01, 0.5, 1.0), captureState().projection, "during SQUISHX");

  // Nothing active: the squeezed projection and the additive state stay.
  timelineFrame(entries, 2, gState, 3500);
  GlState after = captureState();
  expectMatrix(perspective(0.01, 0.5, 1.0), after.projection, "after SQUISHX");
  EXPECT_EQ(after.depthFunc, GL_ALWAYS);
  EXPECT_TRUE(after.blend);
  EXPECT_EQ(after.matrixMode, GL_MODELVIEW);

  // SQUISHY keeps the last horizontal factor and eases in: at a quarter of its
  // fade-in sy = 1 - (1 - cos(pi / 4)) / 4.
  timelineFrame(entries, 2, gState, 4000);  // first frame, local 0
  timelineFrame(entries, 2, gState, 4500);
  expectMatrix(perspective(0.01, 0.5, 1.0 - (1.0 - std::cos(M_PI / 4)) / 4),
               captureState().projection, "SQUISHY easing in");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Records whether the time offset was on when it ran.
std::vector<int> gOffsetSeen;
ORVELLE_SCENE(recordOffset) {
  gOffsetSeen.push_back(ctx.state.timeOffsetEnabled);
}

TEST_F(SceneState, BlobModeSwitchesTheOffsetOnForLaterLinesOfTheFrame) {
  resetState();
  SceneEntry entries[] = {
      {recordOffset, 0, 9000, 0, 9000, 0, nullptr},
      {sceneBlobMode, 1000, 2000, 1000, 2000, 10, nullptr},
      {recordOffset, 0, 9000, 0, 9000, 0, nullptr},
  };
  gOffsetSeen.clear();
  timelineFrame(entries, 3, gState, 1500);
  timelineFrame(entries, 3, gState, 2500);  // BLOBMODE no longer active
  EXPECT_EQ(gOffsetSeen, (std::vector<int>{0, 1, 0, 0}));
}

TEST_F(SceneState, TimeMultiplierAccumulatesPerFrame) {
  struct Case {
    const char* name;
    int32_t param;
    uint32_t fadeInEnd;
    std::vector<uint32_t> frames;
    float want;
  };
  // Span 1000 to 9000; with fadeInEnd 3000 and a first frame at 2000 the fade
  // reads 0 there and 0.5 at 3000.
  const Case cases[] = {
      {"one second per frame", 256, 1000, {2000, 2010, 2020}, 3.0f},
      {"scaled by the fade", 256, 3000, {2000, 3000}, 0.5f},
      {"negative param runs back", -512, 1000, {2000, 2001}, -4.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetState();
    SceneEntry entry = {sceneTimeMlt, 1000, 9000, c.fadeInEnd, 9000, c.param, nullptr};
    ShowState fresh;
    fresh.timeOffset = gState.timeOffset;
    gState = fresh;  // the entry's clock unset
    for (uint32_t now : c.frames) timelineFrame(&entry, 1, gState, now);
    EXPECT_FLOAT_EQ(gState.timeOffset, c.want);
  }
  gState.timeOffset = 0.0f;
}

// Draws a flat quad of the colour at depth z covering x, y in [-size, size].
void drawQuad(float z, float size, float r, float g, float b) {
  glColor3f(r, g, b);
  glBegin(GL_QUADS);
  glVertex3f(-size, size, z);
  glVertex3f(size, size, z);
  glVertex3f(size, -size, z);
  glVertex3f(-size, -size, z);
  glEnd();
}

TEST_F(SceneState, ClearDepthLetsLaterLinesDrawOverEverything) {
  for (bool clearDepth : {false, true}) {
    SCOPED_TRACE(clearDepth ? "with CLEARDEPTH" : "without");
    resetState();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    drawQuad(-1.0f, 3.0f, 0, 1, 0);  // near green wall over the whole view
    uint32_t word = 0;
    if (clearDepth) callScene(0, {sceneClearDepth, 0, 1, 0, 1, 0, nullptr}, word, gState);
    drawQuad(-2.0f, 0.3f, 0, 0, 1);  // blue patch behind it, centre only
    std::vector<uint8_t> frame = readFrame();
    Rgb centre = pixelAt(frame, 320, 240), corner = pixelAt(frame, 20, 100);
    EXPECT_EQ(centre.b, clearDepth ? 255 : 0);
    EXPECT_EQ(centre.g, clearDepth ? 0 : 255);
    EXPECT_EQ(corner.g, 255);  // the colour drawn before stays
  }
}

// The table is the one description of a scene: a doubled name would hide the
// later row, a doubled handler would make jumps read the wrong row's flags.
TEST(SceneTable, RowsAreUniqueAndComplete) {
  ASSERT_EQ(kSceneCount, static_cast<int>(std::size(kSceneTable)));
  std::set<std::string> names;
  std::set<SceneHandler> handlers;
  for (const SceneDescriptor& row : kSceneTable) {
    const std::string name = row.name;
    SCOPED_TRACE(name);
    EXPECT_FALSE(name.empty());
    for (char c : name) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << c;
    EXPECT_NE(row.handler, nullptr);
    EXPECT_TRUE(names.insert(name).second) << "name used twice";
    EXPECT_TRUE(handlers.insert(row.handler).second) << "handler used twice";
    EXPECT_EQ(findSceneRow(kSceneTable, kSceneCount, row.name), &row - kSceneTable);
    // A scene that never touches a pixel can neither read the frame nor be
    // skipped on replay with state left to start.
    if (row.stateOnly) {
      EXPECT_FALSE(row.readsFrame);
      EXPECT_FALSE(row.carriesState);
    }
  }
}

}  // namespace
