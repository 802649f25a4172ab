// Transform and camera scenes: they draw nothing and move, turn, scale or
// re-aim the matrices for the scene lines after them in the frame.
#include <cmath>
#include <numbers>

#include "scenes/scenes.h"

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

// Extra seconds that BLOBMODE 10 to 12 switched on for the rest of the frame.
static double timeOffset(const FrameContext& ctx) {
  return ctx.state.timeOffsetEnabled ? ctx.state.timeOffset : 0.0;
}

static void rotateScene(const FrameContext& ctx, float x, float y, float z) {
  sceneClock(ctx);  // marks the entry started; the angle runs on music time
  float angle;
  if (ctx.entry.fadeInEnd == 0) {
    angle = static_cast<float>(ctx.entry.param);
  } else {
    angle = static_cast<float>((timeOffset(ctx) + ctx.now * kSecondsPerMs) * ctx.entry.param);
  }
  glRotatef(angle, x, y, z);
}

static float translateDistance(const FrameContext& ctx) {
  uint32_t clock = sceneClock(ctx);
  if (ctx.entry.fadeInEnd == 0) return static_cast<float>(ctx.entry.param * kUnitsPerParam);
  double k = ctx.entry.fadeOutStart != 0 ? kSlowMotion : 1.0;
  return static_cast<float>((timeOffset(ctx) + clock * kSecondsPerMs) * k * ctx.entry.param *
                            kUnitsPerParam);
}

// The start-up projection with a nearer near plane, squeezed by (sx, sy).
static void squishProjection(const FrameContext& ctx, float sx, float sy) {
  loadShowProjection(ctx.view, 0.01);
  glScalef(sx, sy, 1.0f);
}

// Additive blending over everything, as the squeezed shots are layered.
static void squishState() {
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
}

ORVELLE_SCENE(sceneLoadIdentity) {
  glLoadIdentity();
}

ORVELLE_SCENE(sceneRotateX) {
  rotateScene(ctx, 1.0f, 0.0f, 0.0f);
}

ORVELLE_SCENE(sceneRotateY) {
  rotateScene(ctx, 0.0f, 1.0f, 0.0f);
}

ORVELLE_SCENE(sceneRotateZ) {
  rotateScene(ctx, 0.0f, 0.0f, 1.0f);
}

ORVELLE_SCENE(sceneTranslateX) {
  glTranslatef(translateDistance(ctx), 0.0f, 0.0f);
}

ORVELLE_SCENE(sceneTranslateY) {
  glTranslatef(0.0f, translateDistance(ctx), 0.0f);
}

ORVELLE_SCENE(sceneTranslateZ) {
  glTranslatef(0.0f, 0.0f, translateDistance(ctx));
}

ORVELLE_SCENE(sceneScale) {
  // 256 / 0 would put an infinite scale into the matrix and wreck every later line.
  if (ctx.entry.param == 0) return;
  float s = static_cast<float>(256.0 / ctx.entry.param);
  glScalef(s, s, s);
}

ORVELLE_SCENE(sceneLookAt) {
  uint32_t clock = sceneClock(ctx);
  double t = clock * 0.001 - timeOffset(ctx);
  int32_t p = ctx.entry.param;
  if (ctx.entry.param > 1000) {
    // The thousands carry a speed factor, the rest is the depth radius.
    t = t * (ctx.entry.param * kSpeedPerParam);
    p = ctx.entry.param % 1000;
  }
  double eyeX = std::sin(0.5 * t) * ctx.entry.fadeInEnd / 256.0 + 0.3;
  double eyeY = std::cos(0.3 * t) * ctx.entry.fadeOutStart / 256.0 + 0.1;
  double eyeZ = std::sin(0.7 * t) * p / 256.0 + 0.2;
  gluLookAt(eyeX, eyeY, eyeZ, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
}

ORVELLE_SCENE(sceneSquishX) {
  uint32_t clock = sceneClock(ctx);
  squishState();
  double e = fadeAt(ctx, clock);
  float sx = static_cast<float>(1.0 - e * ctx.entry.param * 0.00390625);
  squishProjection(ctx, sx, ctx.state.squishY);
  ctx.state.squishX = sx;
  glMatrixMode(GL_MODELVIEW);
}

ORVELLE_SCENE(sceneSquishY) {
  uint32_t clock = sceneClock(ctx);
  squishState();
  double e = fadeAt(ctx, clock);
  // Eases in and out: 1 - cos(e pi) runs smoothly from 0 to 2.
  float sy = static_cast<float>(
      1.0 - (std::cos((e + 1.0) * kPi) + 1.0) * ctx.entry.param * 0.001953125);
  squishProjection(ctx, ctx.state.squishX, sy);
  ctx.state.squishY = sy;
  glMatrixMode(GL_MODELVIEW);
}
