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

// A matrix as the snapshot keeps it.
void setMatrix(GLfloat (&to)[16], const Matrix& from) {
  for (int i = 0; i < 16; ++i) to[i] = static_cast<GLfloat>(from[i]);
}

// What a line leaves for the lines after it: the GL state, the GL error flag
// and the modifiers the show carries outside GL.
struct Seen {
  GlSnapshot gl;
  GLenum error = GL_NO_ERROR;
  float brightness = 1.0f;
  float timeOffset = 0.0f;
  int16_t timeOffsetEnabled = 0;
};

Seen captureState() {
  Seen s;
  s.error = glGetError();
  s.gl = glState();
  s.brightness = gState.brightness;
  s.timeOffset = gState.timeOffset;
  s.timeOffsetEnabled = gState.timeOffsetEnabled;
  return s;
}

Matrix projectionNow() {
  const GlSnapshot s = glState();
  return Matrix(s.projection, s.projection + 16);
}

void expectMatrix(const Matrix& want, const Matrix& got, const char* what) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(got[i], want[i], 1e-5 * (1.0 + std::fabs(want[i]))) << what << " element " << i;
  }
}

void expectState(Seen want, const Seen& got, bool checkModelview) {
  EXPECT_EQ(got.error, want.error);
  if (!checkModelview) std::copy(got.gl.modelview, got.gl.modelview + 16, want.gl.modelview);
  expectGlState(want.gl, got.gl);
  EXPECT_FLOAT_EQ(got.brightness, want.brightness);
  EXPECT_FLOAT_EQ(got.timeOffset, want.timeOffset);
  EXPECT_EQ(got.timeOffsetEnabled, want.timeOffsetEnabled);
}

// The state every case starts from: the start-up GL defaults, no squeeze, and
// a current texture coordinate that no scene sets.
void resetState() {
  // Param 0: factor 1 on both axes.
  SceneCall squish{.scene = sceneSquishX, .start = 0, .end = 10, .fadeInEnd = 0, .fadeOutStart = 10};
  callScene(squish, 1, gState);
  squish.scene = sceneSquishY;
  callScene(squish, 1, gState);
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

// One frame as the timeline runs it, with a single scene called.
void runFrame(SceneCall& call, uint32_t now) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  gState.timeOffsetEnabled = 0;
  callScene(call, now, gState);
}

struct StateCase {
  const char* name;
  SceneHandler scene;
  int32_t param;
  std::function<void(Seen&)> expect;    // what changes from the state before
  std::function<void()> setup = [] {};  // what earlier lines left
  uint32_t fadeInEnd = 1000;     // equal to start: no fade-in
  uint32_t fadeOutStart = 5000;  // equal to end: no fade-out
  std::vector<int> textures = {};
  bool checkModelview = true;
};

class SceneState : public ::testing::Test {
 protected:
  void SetUp() override { useSceneContext(); }
};

TEST_F(SceneState, EachSceneLeavesTheStateTheLinesAfterItRelyOn) {
  auto squished = [](Seen& s) {
    s.gl.depthFunc = GL_ALWAYS;
    s.gl.blend = true;
    s.gl.blendSrc = GL_ONE, s.gl.blendDst = GL_ONE;
  };
  auto fogOn = [](float density, float grey) {
    return [=](Seen& s) {
      s.gl.fog = true, s.gl.fogMode = GL_EXP2, s.gl.fogDensity = density;
      for (GLfloat& c : s.gl.fogColor) c = grey;
    };
  };
  auto blendFunc = [](GLint src, GLint dst, GLint depth = GL_LEQUAL, int16_t offsetOn = 0) {
    return [=](Seen& s) {
      s.gl.blendSrc = src, s.gl.blendDst = dst, s.gl.depthFunc = depth;
      s.timeOffsetEnabled = offsetOn;
    };
  };
  auto modelview = [](Matrix m) { return [=](Seen& s) { setMatrix(s.gl.modelview, m); }; };
  auto depthAlways = [] { glDepthFunc(GL_ALWAYS); };
  auto overlay = [](Seen& s) {
    s.gl.depthFunc = GL_ALWAYS;
    s.gl.unit[0].texture2d = false;
    setMatrix(s.gl.modelview, translation(0, 0, -0.1));
  };

  const std::vector<StateCase> cases = {
      // Transform and camera.
      {.name = "LOADIDENTITY", .scene = sceneLoadIdentity, .param = 0,
       .expect = modelview(identity()), .setup = [] { glTranslatef(1, 2, 3); }},
      {.name = "ROTATEX fixed", .scene = sceneRotateX, .param = 30,
       .expect = modelview(rotation(0, 30)), .fadeInEnd = 0},
      {.name = "ROTATEY fixed", .scene = sceneRotateY, .param = 90,
       .expect = modelview(rotation(1, 90)), .fadeInEnd = 0},
      {.name = "ROTATEZ fixed", .scene = sceneRotateZ, .param = -45,
       .expect = modelview(rotation(2, -45)), .fadeInEnd = 0},
      {.name = "TRANSLATEX fixed", .scene = sceneTranslateX, .param = 250,
       .expect = modelview(translation(2.5, 0, 0)), .fadeInEnd = 0},
      {.name = "TRANSLATEY fixed", .scene = sceneTranslateY, .param = -100,
       .expect = modelview(translation(0, -1, 0)), .fadeInEnd = 0},
      {.name = "TRANSLATEZ fixed", .scene = sceneTranslateZ, .param = -500,
       .expect = modelview(translation(0, 0, -5)), .fadeInEnd = 0},
      {.name = "SCALE 512 halves", .scene = sceneScale, .param = 512,
       .expect = modelview(scaling(0.5))},
      {.name = "SCALE 128 doubles", .scene = sceneScale, .param = 128,
       .expect = modelview(scaling(2.0))},
      {.name = "SCALE 0 is skipped", .scene = sceneScale, .param = 0, .expect = [](Seen&) {}},
      {.name = "LOOKAT", .scene = sceneLookAt, .param = 256, .expect = [](Seen&) {},
       .fadeInEnd = 256, .fadeOutStart = 256, .checkModelview = false},
      {.name = "SQUISHX", .scene = sceneSquishX, .param = 128,
       .expect =
           [&](Seen& s) {
             squished(s);
             setMatrix(s.gl.projection, perspective(0.01, 0.5, 1.0));
           }},
      {.name = "SQUISHY", .scene = sceneSquishY, .param = 128,
       .expect =
           [&](Seen& s) {
             squished(s);
             setMatrix(s.gl.projection, perspective(0.01, 1.0, 0.5));
           }},
      // Render state and modifiers.
      {.name = "ALPHA 128", .scene = sceneAlpha, .param = 128,
       .expect = [](Seen& s) { s.brightness = 0.5f; }},
      {.name = "ALPHA 0", .scene = sceneAlpha, .param = 0,
       .expect = [](Seen& s) { s.brightness = 0.0f; }},
      {.name = "BLENDMODE 1", .scene = sceneBlendMode, .param = 1,
       .expect = [](Seen& s) { s.gl.blend = true; }},
      {.name = "BLENDMODE 2 disables", .scene = sceneBlendMode, .param = 2,
       .expect = [](Seen& s) { s.gl.blend = false; }, .setup = [] { glEnable(GL_BLEND); }},
      {.name = "BLOBMODE 1", .scene = sceneBlobMode, .param = 1,
       .expect = blendFunc(GL_ONE, GL_ONE, GL_ALWAYS), .setup = depthAlways},
      {.name = "BLOBMODE 2", .scene = sceneBlobMode, .param = 2,
       .expect = blendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR, GL_ALWAYS), .setup = depthAlways},
      {.name = "BLOBMODE 10", .scene = sceneBlobMode, .param = 10,
       .expect = blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_LEQUAL, 1),
       .setup = depthAlways},
      {.name = "BLOBMODE 11", .scene = sceneBlobMode, .param = 11,
       .expect = blendFunc(GL_ONE, GL_ONE, GL_ALWAYS, 1), .setup = depthAlways},
      {.name = "BLOBMODE 12", .scene = sceneBlobMode, .param = 12,
       .expect = blendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR, GL_ALWAYS, 1), .setup = depthAlways},
      {.name = "BLOBMODE 5", .scene = sceneBlobMode, .param = 5,
       .expect = blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), .setup = depthAlways},
      {.name = "BLOBMODE -1", .scene = sceneBlobMode, .param = -1,
       .expect = blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), .setup = depthAlways},
      {.name = "CLEARDEPTH", .scene = sceneClearDepth, .param = 0, .expect = [](Seen&) {}},
      {.name = "DEPTHMODE 1", .scene = sceneDepthMode, .param = 1,
       .expect = [](Seen& s) { s.gl.depthFunc = GL_ALWAYS; }},
      {.name = "DEPTHMODE 0", .scene = sceneDepthMode, .param = 0,
       .expect = [](Seen& s) { s.gl.depthFunc = GL_LEQUAL; }, .setup = depthAlways},
      {.name = "FOG density 0.02", .scene = sceneFog, .param = 128,
       .expect = fogOn(0.02f, 0.5f), .fadeInEnd = 0},
      {.name = "FOG 45 ms", .scene = sceneFog, .param = 256, .expect = fogOn(0.000155f, 1.0f),
       .fadeInEnd = 45},
      {.name = "FOG negative density rejected", .scene = sceneFog, .param = 64,
       .expect =
           [&](Seen& s) {
             fogOn(0.3f, 0.25f)(s);
             s.error = GL_INVALID_VALUE;
           },
       .setup = [] { glFogf(GL_FOG_DENSITY, 0.3f); }, .fadeInEnd = 46},
      {.name = "FOG 257 only disables", .scene = sceneFog, .param = 257,
       .expect = [](Seen& s) { s.gl.fog = false; },
       .setup =
           [] {
             const GLfloat grey[4] = {0.7f, 0.7f, 0.7f, 0.7f};
             glFogfv(GL_FOG_COLOR, grey);
             glFogf(GL_FOG_DENSITY, 0.3f);
             glFogi(GL_FOG_MODE, GL_EXP2);
             glEnable(GL_FOG);
           }},
      {.name = "TIMEMLT", .scene = sceneTimeMlt, .param = 256,
       .expect = [](Seen& s) { s.timeOffset = 1.0f; }},
      // Flat overlays.
      {.name = "BLACK", .scene = sceneBlack, .param = 128,
       .expect =
           [&](Seen& s) {
             overlay(s);
             s.gl.blend = true, s.gl.blendSrc = GL_SRC_ALPHA, s.gl.blendDst = GL_ONE_MINUS_SRC_ALPHA;
             s.gl.color[0] = s.gl.color[1] = s.gl.color[2] = 0.0f, s.gl.color[3] = 0.5f;
           }},
      {.name = "FLASH", .scene = sceneFlash, .param = 64,
       .expect =
           [&](Seen& s) {
             overlay(s);
             s.gl.depthFunc = GL_LEQUAL;
             s.gl.blendSrc = GL_SRC_ALPHA, s.gl.blendDst = GL_ONE_MINUS_SRC_ALPHA;
             s.gl.color[3] = 0.25f;
             s.gl.unit[0].texCoord[0] = s.gl.unit[0].texCoord[1] = 0.0f;
           },
       .setup = [] { glDepthFunc(GL_GREATER); }},
      {.name = "INVERT", .scene = sceneInvert, .param = 128,
       .expect =
           [&](Seen& s) {
             overlay(s);
             s.gl.blendSrc = GL_ONE_MINUS_DST_COLOR, s.gl.blendDst = GL_ONE_MINUS_SRC_COLOR;
             for (GLfloat& c : s.gl.color) c = 0.5f;
           }},
      {.name = "CBLUR", .scene = sceneCblur, .param = 51,
       .expect =
           [&](Seen& s) {
             s.gl.depthFunc = GL_ALWAYS;
             s.gl.blend = true, s.gl.blendSrc = GL_ONE, s.gl.blendDst = GL_ONE;
             s.gl.unit[0].texture2d = false;
             s.gl.unit[0].binding = static_cast<GLint>(gTextures.names[3]);
             s.gl.color[0] = s.gl.color[1] = s.gl.color[2] = 0.2f;
             // First frame: (0, 0.1, -0.5) then 15 steps of (0.01, 0, -0.02), no turn.
             setMatrix(s.gl.modelview, translation(0.15, 0.1, -0.8));
             // The quad list's last corner.
             s.gl.unit[0].texCoord[0] = s.gl.unit[0].texCoord[1] = 0.0f;
           },
       .textures = {3, 4}},
      {.name = "CBLUR without textures", .scene = sceneCblur, .param = 255,
       .expect = [](Seen&) {}},
  };

  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetState();
    // A frame as the timeline starts it, then what earlier lines left behind.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    gState.timeOffsetEnabled = 0;
    c.setup();
    Seen want = captureState();
    ASSERT_EQ(want.error, static_cast<GLenum>(GL_NO_ERROR));
    c.expect(want);
    const TextureRef* textures = c.textures.empty() ? nullptr : textureList(c.textures);
    SceneCall call{.scene = c.scene, .end = 5000, .fadeInEnd = c.fadeInEnd,
                   .fadeOutStart = c.fadeOutStart, .param = c.param, .textures = textures};
    callScene(call, 2000, gState);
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
    SceneCall call{.scene = sceneLookAt, .start = 3000, .end = 9000, .fadeInEnd = c.fadeInEnd,
                   .fadeOutStart = c.fadeOutStart, .param = c.param};
    runFrame(call, 3000);
    EXPECT_EQ(call.firstTime, 3000u);
    glLoadIdentity();
    gState.timeOffsetEnabled = c.offset != 0.0f;
    gState.timeOffset = c.offset;
    callScene(call, 5000, gState);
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
    SceneCall call{.scene = c.handler, .start = 0, .end = 90000, .fadeInEnd = 1,
                   .fadeOutStart = c.fadeOutStart, .param = c.param};
    runFrame(call, c.firstNow);
    EXPECT_EQ(call.firstTime, c.firstNow);
    glLoadIdentity();
    gState.timeOffsetEnabled = c.offset != 0.0f;
    gState.timeOffset = c.offset;
    callScene(call, c.secondNow, gState);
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
  expectMatrix(perspective(0.01, 0.5, 1.0), projectionNow(), "during SQUISHX");

  // Nothing active: the squeezed projection and the additive state stay.
  timelineFrame(entries, 2, gState, 3500);
  const GlSnapshot after = glState();
  expectMatrix(perspective(0.01, 0.5, 1.0), projectionNow(), "after SQUISHX");
  EXPECT_EQ(after.depthFunc, GL_ALWAYS);
  EXPECT_TRUE(after.blend);
  EXPECT_EQ(after.matrixMode, GL_MODELVIEW);

  // SQUISHY keeps the last horizontal factor and eases in: at a quarter of its
  // fade-in sy = 1 - (1 - cos(pi / 4)) / 4.
  timelineFrame(entries, 2, gState, 4000);  // first frame, local 0
  timelineFrame(entries, 2, gState, 4500);
  expectMatrix(perspective(0.01, 0.5, 1.0 - (1.0 - std::cos(M_PI / 4)) / 4),
               projectionNow(), "SQUISHY easing in");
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
    SceneCall clear{.scene = sceneClearDepth, .start = 0, .end = 1, .fadeInEnd = 0, .fadeOutStart = 1};
    if (clearDepth) callScene(clear, 0, gState);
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
