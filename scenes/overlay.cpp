// Flat overlay scenes: screen-filling quads over what the earlier lines drew
// (darken, lighten, invert) and the stacked, turning zoom-blur copies.
#include <cmath>

#include "assets/precalc.h"
#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"

// Fade factor of the entry at its own clock (includes the master brightness).
static double entryFade(const FrameContext& ctx) {
  uint32_t local = sceneClock(ctx);
  return fadeAt(ctx, local);
}

// At depth 0.1 the quad from (-1, -1) to (1, 1) covers the whole view.
static void screenQuadPosition() {
  glDisable(GL_TEXTURE_2D);
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, -0.1f);
}

static void drawScreenQuad() {
  glBegin(GL_QUADS);
  glVertex3f(-1.0f, 1.0f, 0.0f);
  glVertex3f(1.0f, 1.0f, 0.0f);
  glVertex3f(1.0f, -1.0f, 0.0f);
  glVertex3f(-1.0f, -1.0f, 0.0f);
  glEnd();
}

ORVELLE_SCENE(sceneBlack) {
  double f = entryFade(ctx);
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  float a = static_cast<float>(f * ctx.entry.param * 0.00390625);
  glColor4f(0.0f, 0.0f, 0.0f, a);
  screenQuadPosition();
  drawScreenQuad();
  glDisable(GL_TEXTURE_2D);
}

ORVELLE_SCENE(sceneFlash) {
  double f = entryFade(ctx);
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  float a = static_cast<float>(f * ctx.entry.param * 0.00390625);
  glColor4f(1.0f, 1.0f, 1.0f, a);
  screenQuadPosition();
  // Texturing is off; the coordinates only set the current one left behind.
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 1.0f);
  glVertex3f(-1.0f, 1.0f, 0.0f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex3f(1.0f, 1.0f, 0.0f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex3f(1.0f, -1.0f, 0.0f);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(-1.0f, -1.0f, 0.0f);
  glEnd();
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glDepthFunc(GL_LEQUAL);
}

ORVELLE_SCENE(sceneInvert) {
  double f = entryFade(ctx);
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_BLEND);
  // Per channel d becomes x (1 - d) + d (1 - x): x = 1 inverts, 0.5 is flat grey.
  glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR);
  float x = static_cast<float>(f * ctx.entry.param * 0.00390625);
  glColor4f(x, x, x, x);
  screenQuadPosition();
  drawScreenQuad();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

ORVELLE_SCENE(sceneCblur) {
  uint32_t local = sceneClock(ctx);
  // Needs one texture; a line without any draws nothing.
  if (ctx.entry.textures == nullptr) return;
  float T = local * 0.001f;
  float tx = static_cast<float>(0.17 * std::sin(0.25 * T));
  float ty = static_cast<float>(0.1 * std::cos(0.33333334 * T));
  glLoadIdentity();
  glTranslatef(tx, ty, -0.5f);
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  double f = fadeAt(ctx, local);
  float c = static_cast<float>(f * ctx.entry.param * 0.003921569);
  bindTexture(ctx.entry.textures->textureId);
  glColor3f(c, c, c);
  float dx = static_cast<float>(0.01 * std::cos(0.16666667 * T));
  float dy = static_cast<float>(0.01 * std::sin(0.2 * T));
  float rz = static_cast<float>(1.5 * std::sin(0.5 * T));
  // The steps accumulate: each copy lies further back, shifted and turned more.
  for (int copy = 0; copy < 15; ++copy) {
    glTranslatef(dx, dy, -0.02f);
    glRotatef(rz, 0.0f, 0.0f, 1.0f);
    glCallList(gPrecalc.unitQuadList);
  }
  glDisable(GL_TEXTURE_2D);
}
