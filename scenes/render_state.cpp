// Render-state and modifier scenes: they draw nothing and set blending, depth,
// fog, the master brightness or the extra time for the lines after them. What
// they set stays in force, in later frames too, until another line changes it.
#include "scenes/scenes.h"
#include "platform/gl.h"

// FOG's single-precision factors, applied in double.
static constexpr double kBaseDensity = double(0.02f);
static_assert(kBaseDensity == 0.019999999552965164);
static constexpr double kSamplesPerMs = double(44.1f);
static_assert(kSamplesPerMs == 44.099998474121094);
static constexpr double kDensityPerSample = double(1e-5f);
static_assert(kDensityPerSample == 9.999999747378752e-06);

ORVELLE_SCENE(sceneAlpha) {
  ctx.state.brightness = static_cast<float>(ctx.entry.param * 0.00390625);
}

ORVELLE_SCENE(sceneBlendMode) {
  if (ctx.entry.param == 1) {
    glEnable(GL_BLEND);
  } else {
    glDisable(GL_BLEND);
  }
}

ORVELLE_SCENE(sceneBlobMode) {
  switch (ctx.entry.param) {
    case 1:
      glBlendFunc(GL_ONE, GL_ONE);
      break;
    case 2:
      glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
      break;
    case 10:
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glDepthFunc(GL_LEQUAL);
      ctx.state.timeOffsetEnabled = 1;
      break;
    case 11:
      glBlendFunc(GL_ONE, GL_ONE);
      ctx.state.timeOffsetEnabled = 1;
      break;
    case 12:
      glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
      ctx.state.timeOffsetEnabled = 1;
      break;
    default:
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glDepthFunc(GL_LEQUAL);
      break;
  }
}

ORVELLE_SCENE(sceneClearDepth) {
  glClear(GL_DEPTH_BUFFER_BIT);
}

ORVELLE_SCENE(sceneDepthMode) {
  glDepthFunc(ctx.entry.param == 1 ? GL_ALWAYS : GL_LEQUAL);
}

ORVELLE_SCENE(sceneFog) {
  if (ctx.entry.param == 257) {
    // Only switches fog off: colour and density stay for the next FOG line.
    glDisable(GL_FOG);
    return;
  }
  float grey = static_cast<float>(ctx.entry.param * 0.00390625);
  const GLfloat colour[4] = {grey, grey, grey, grey};
  glFogfv(GL_FOG_COLOR, colour);
  glFogi(GL_FOG_MODE, GL_EXP2);
  // fadeInEnd x 44.1 is the script's sample count again. From 46 ms on the
  // density is negative; GL rejects it and the previous density stays.
  double density = kBaseDensity - ctx.entry.fadeInEnd * kSamplesPerMs * kDensityPerSample;
  glFogf(GL_FOG_DENSITY, static_cast<float>(density));
  glEnable(GL_FOG);
}

ORVELLE_SCENE(sceneTimeMlt) {
  uint32_t clock = sceneClock(ctx);
  ctx.state.timeOffset = static_cast<float>(
      ctx.state.timeOffset + fadeAt(ctx, clock) * ctx.entry.param * 0.00390625);
}
