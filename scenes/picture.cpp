// Picture scenes: PICTURE draws a texture over the view (optionally tiled),
// PICTZOOMFADE fades one in with an eased zoom, PICTZOOM zooms through a tiled
// repetition. Param 3 lays the second texture over the first additively.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"

static constexpr float kPi = std::numbers::pi_v<float>;
static_assert(kPi == 3.1415927f);

// One quad at the view's depth with the texture window given per corner.
static void drawQuad(float halfWidth, float halfHeight, float sLow, float sHigh, float tLow,
                     float tHigh) {
  glBegin(GL_QUADS);
  glTexCoord2f(sLow, tHigh);
  glVertex3f(-halfWidth, halfHeight, -0.2435f);
  glTexCoord2f(sHigh, tHigh);
  glVertex3f(halfWidth, halfHeight, -0.2435f);
  glTexCoord2f(sHigh, tLow);
  glVertex3f(halfWidth, -halfHeight, -0.2435f);
  glTexCoord2f(sLow, tLow);
  glVertex3f(-halfWidth, -halfHeight, -0.2435f);
  glEnd();
}

static void drawViewQuad() { drawQuad(0.4096f, 0.2048f, 0.0f, 1.0f, 0.0f, 1.0f); }

// Three times the view in each direction, texture repeated three times.
static void drawTiledQuad() { drawQuad(1.2288f, 0.6144f, 0.0f, 3.0f, 0.0f, 3.0f); }

// 4:3 quad showing the texture window [l, 1 - l] on both axes.
static void drawZoomQuad(float l) { drawQuad(0.4096f, 0.3072f, l, 1.0f - l, l, 1.0f - l); }

// Unit 1 fully off, unit 0 active without coordinate generation, depth ALWAYS.
static void pictureCommonStart(const FrameContext& ctx) {
  sceneClock(ctx);
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_2D);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDepthFunc(GL_ALWAYS);
}

// PICTZOOMFADE and PICTZOOM: only 1, 2 and 3 differ from alpha blending.
static void setZoomBlend(int32_t param) {
  if (param == 1) {
    glBlendFunc(GL_ONE, GL_ONE);
  } else if (param == 2 || param == 3) {
    glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
  } else {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
}

// The second texture is the list's next one, or the first again.
static int32_t secondTexture(const TextureRef* textures) {
  return textures->next ? textures->next->textureId : textures->textureId;
}

// Draws the untiled quad of a scene, with the additive second pass for param 3,
// and leaves texturing and blending off.
template <typename Draw>
static void drawWithSecondPass(Draw draw, int32_t param, const TextureRef* textures) {
  draw();
  glDisable(GL_TEXTURE_2D);
  if (param == 3) {
    glBlendFunc(GL_ONE, GL_ONE);
    bindTexture(secondTexture(textures));
    draw();
    glDisable(GL_TEXTURE_2D);
  }
  glDisable(GL_BLEND);
}

ORVELLE_SCENE(scenePicture) {
  if (!ctx.entry.textures) {
    sceneClock(ctx);
    return;
  }
  pictureCommonStart(ctx);
  const uint32_t local = ctx.now - ctx.firstTime;
  const float f = static_cast<float>(fadeAt(ctx, local));
  glColor4f(f, f, f, f);

  switch (ctx.entry.param) {
    case 1:
    case 21:
      glBlendFunc(GL_ONE, GL_ONE);
      break;
    case 2:
    case 3:
    case 22:
    case 23:
      glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
      break;
    case 4:
      // Keeps whatever function earlier entries chose.
      break;
    default:
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
  }
  glEnable(GL_BLEND);
  bindTexture(ctx.entry.textures->textureId);

  if (ctx.entry.param >= 20) {
    drawTiledQuad();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    return;
  }
  drawWithSecondPass(drawViewQuad, ctx.entry.param, ctx.entry.textures);
}

ORVELLE_SCENE(scenePictZoomFade) {
  if (!ctx.entry.textures) {
    sceneClock(ctx);
    return;
  }
  glLoadIdentity();
  pictureCommonStart(ctx);
  const uint32_t local = ctx.now - ctx.firstTime;
  const double f = fadeAt(ctx, local);
  // Half-cosine easing of the fade.
  const float k = static_cast<float>(1.0 - (std::cos(kPi * f) + 1.0) * 0.5);
  glColor4f(k * 0.5f, k * 0.5f, k * 0.5f, k * 0.5f);
  if (k < 1.0f) glTranslatef(0.0f, 0.0f, k * 0.03f);

  setZoomBlend(ctx.entry.param);
  glEnable(GL_BLEND);
  bindTexture(ctx.entry.textures->textureId);
  drawWithSecondPass(drawViewQuad, ctx.entry.param, ctx.entry.textures);
}

ORVELLE_SCENE(scenePictZoom) {
  if (!ctx.entry.textures) {
    sceneClock(ctx);
    return;
  }
  // The zoom is timed from the entry's first frame, so the clock is started
  // before the window is derived from it.
  const uint32_t t = sceneClock(ctx);
  const float s = static_cast<float>(t * 0.001 * 0.2);
  float l = s - 4.0f;

  glLoadIdentity();
  pictureCommonStart(ctx);
  const float f = static_cast<float>(fadeAt(ctx, t));
  glColor4f(f, f, f, f);

  if (ctx.entry.param == 21) {
    glBlendFunc(GL_ONE, GL_ONE);
    l = -6.0f - s;  // zooms out without limit
  } else {
    setZoomBlend(ctx.entry.param);
  }
  glEnable(GL_BLEND);
  bindTexture(ctx.entry.textures->textureId);
  if (l > 0.5f) l = 0.5f;  // collapses onto the centre texel

  drawWithSecondPass([l] { drawZoomQuad(l); }, ctx.entry.param, ctx.entry.textures);
}
