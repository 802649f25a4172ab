// Transform and camera scenes: they draw nothing and move, turn, scale or
// re-aim the matrices for the scene lines after them in the frame.
#include <cmath>
#include <numbers>

#include "scenes/scenes.h"
#include "platform/platform.h"

// Single-precision factors, applied in double.
static constexpr double kSecondsPerMs = double(0.001f);
static_assert(kSecondsPerMs == 0.0010000000474974513);
static constexpr double kUnitsPerParam = double(0.01f);
static_assert(kUnitsPerParam == 0.009999999776482582);
static constexpr double kSlowMotion = double(0.1f);
static_assert(kSlowMotion == 0.10000000149011612);
static constexpr double kSpeedPerParam = double(1e-6f);
static_assert(kSpeedPerParam == 9.999999974752427e-07);
static constexpr double kPi = double(std::numbers::pi_v<float>);
static_assert(kPi == 3.1415927410125732);

// Squeeze factors last put into the projection; each squish scene keeps the
// other axis as it was.
static float gSquishX = 1.0f;
static float gSquishY = 1.0f;

// Extra seconds that BLOBMODE 10 to 12 switched on for the rest of the frame.
static double timeOffset() { return gTimeOffsetEnabled ? gTimeOffset : 0.0; }

static void rotateScene(uint32_t now, uint32_t fadeInEnd, uint32_t* firstTime, int32_t param,
                        float x, float y, float z) {
  sceneClock(now, firstTime);  // marks the entry started; the angle runs on music time
  float angle;
  if (fadeInEnd == 0) {
    angle = static_cast<float>(param);
  } else {
    angle = static_cast<float>((timeOffset() + now * kSecondsPerMs) * param);
  }
  glRotatef(angle, x, y, z);
}

static float translateDistance(uint32_t now, uint32_t fadeInEnd, uint32_t fadeOutStart,
                               uint32_t* firstTime, int32_t param) {
  uint32_t clock = sceneClock(now, firstTime);
  if (fadeInEnd == 0) return static_cast<float>(param * kUnitsPerParam);
  double k = fadeOutStart != 0 ? kSlowMotion : 1.0;
  return static_cast<float>((timeOffset() + clock * kSecondsPerMs) * k * param *
                            kUnitsPerParam);
}

// The start-up projection with a nearer near plane, squeezed by (sx, sy).
static void squishProjection(float sx, float sy) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(80.0, static_cast<double>(gScreenWidth) / (4 * (gScreenHeight / 6)), 0.01,
                 170.0);
  glScalef(sx, sy, 1.0f);
}

// Additive blending over everything, as the squeezed shots are layered.
static void squishState() {
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
}

ORVELLE_SCENE(sceneLoadIdentity) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
  glLoadIdentity();
}

ORVELLE_SCENE(sceneRotateX) {
  (void)start, (void)end, (void)fadeOutStart, (void)textures;
  rotateScene(now, fadeInEnd, firstTime, param, 1.0f, 0.0f, 0.0f);
}

ORVELLE_SCENE(sceneRotateY) {
  (void)start, (void)end, (void)fadeOutStart, (void)textures;
  rotateScene(now, fadeInEnd, firstTime, param, 0.0f, 1.0f, 0.0f);
}

ORVELLE_SCENE(sceneRotateZ) {
  (void)start, (void)end, (void)fadeOutStart, (void)textures;
  rotateScene(now, fadeInEnd, firstTime, param, 0.0f, 0.0f, 1.0f);
}

ORVELLE_SCENE(sceneTranslateX) {
  (void)start, (void)end, (void)textures;
  glTranslatef(translateDistance(now, fadeInEnd, fadeOutStart, firstTime, param), 0.0f, 0.0f);
}

ORVELLE_SCENE(sceneTranslateY) {
  (void)start, (void)end, (void)textures;
  glTranslatef(0.0f, translateDistance(now, fadeInEnd, fadeOutStart, firstTime, param), 0.0f);
}

ORVELLE_SCENE(sceneTranslateZ) {
  (void)start, (void)end, (void)textures;
  glTranslatef(0.0f, 0.0f, translateDistance(now, fadeInEnd, fadeOutStart, firstTime, param));
}

ORVELLE_SCENE(sceneScale) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)textures;
  // 256 / 0 would put an infinite scale into the matrix and wreck every later line.
  if (param == 0) return;
  float s = static_cast<float>(256.0 / param);
  glScalef(s, s, s);
}

ORVELLE_SCENE(sceneLookAt) {
  (void)start, (void)end, (void)textures;
  uint32_t clock = sceneClock(now, firstTime);
  double t = clock * 0.001 - timeOffset();
  int32_t p = param;
  if (param > 1000) {
    // The thousands carry a speed factor, the rest is the depth radius.
    t = t * (param * kSpeedPerParam);
    p = param % 1000;
  }
  double eyeX = std::sin(0.5 * t) * fadeInEnd / 256.0 + 0.3;
  double eyeY = std::cos(0.3 * t) * fadeOutStart / 256.0 + 0.1;
  double eyeZ = std::sin(0.7 * t) * p / 256.0 + 0.2;
  gluLookAt(eyeX, eyeY, eyeZ, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
}

ORVELLE_SCENE(sceneSquishX) {
  (void)textures;
  uint32_t clock = sceneClock(now, firstTime);
  squishState();
  double e = fadeEnvelope(clock, start, end, fadeInEnd, fadeOutStart);
  float sx = static_cast<float>(1.0 - e * param * 0.00390625);
  squishProjection(sx, gSquishY);
  gSquishX = sx;
  glMatrixMode(GL_MODELVIEW);
}

ORVELLE_SCENE(sceneSquishY) {
  (void)textures;
  uint32_t clock = sceneClock(now, firstTime);
  squishState();
  double e = fadeEnvelope(clock, start, end, fadeInEnd, fadeOutStart);
  // Eases in and out: 1 - cos(e pi) runs smoothly from 0 to 2.
  float sy = static_cast<float>(
      1.0 - (std::cos((e + 1.0) * kPi) + 1.0) * param * 0.001953125);
  squishProjection(gSquishX, sy);
  gSquishY = sy;
  glMatrixMode(GL_MODELVIEW);
}

void resetSquish() {
  gSquishX = 1.0f;
  gSquishY = 1.0f;
}

void squishFactors(float* x, float* y) {
  *x = gSquishX;
  *y = gSquishY;
}

void setSquishFactors(float x, float y) {
  gSquishX = x;
  gSquishY = y;
}
