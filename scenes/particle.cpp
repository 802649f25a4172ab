// Particle and ribbon scenes: FLYINSCR flies a column of 600 textured sprites
// through the tunnel's swing; PARTICLESS2 draws one additive ribbon along a
// closed curve that winds with the music time.
#include <cmath>
#include <numbers>

#include "assets/geometry.h"
#include "assets/precalc.h"
#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"

static constexpr int kSpriteCount = 600;
static constexpr int kRibbonSteps = 200;
// The ribbon's curve step: kRibbonSteps of them go once round.
static constexpr float kRibbonStep = float(std::numbers::pi / 100.0);
static_assert(kRibbonStep == 0.03141593f);

static void disableUnitTexturing(GLenum unit) {
  glActiveTextureARB(unit);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_2D);
}

ORVELLE_SCENE(sceneFlyInScr) {
  if (ctx.entry.textures == nullptr) return;
  const uint32_t local = sceneClock(ctx);
  // A follows the most recent tunnel so the column swings with it; B is our own clock.
  const float a = static_cast<float>(ctx.now - ctx.state.tunnelStart) * 0.001f * 0.1f + 2.0f;
  const float b = static_cast<float>(local) * 0.001f * 0.1f + 2.0f;

  glLoadIdentity();
  disableUnitTexturing(GL_TEXTURE1_ARB);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDepthFunc(GL_ALWAYS);

  const float f = static_cast<float>(fadeAt(ctx, local));
  glColor4f(f, f, f, f);

  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glDisable(GL_FOG);
  glDepthFunc(GL_ALWAYS);
  glLoadIdentity();
  glTranslatef(0.0f, -1.0f, 0.0f);

  float points[kSpriteCount * 4];
  for (int n = 0; n < kSpriteCount; ++n) {
    const float fn = static_cast<float>(n);
    float* p = points + 4 * n;
    p[0] = std::sin(b - 2.0f * fn);
    p[1] = std::cos(3.0f * fn + b);
    p[2] = 0.6f * fn - 100.0f + 300.0f - 80.0f * b;
    p[3] = 0.0f;
  }
  rotatePoints(points, kSpriteCount, 0.0f, 150.0f * a, 0.0f);
  rotatePoints(points, kSpriteCount, -12.799999f * std::sin(a), 0.0f, 0.0f);

  // Sprite n takes list entry (n + 1) mod length: the second entry comes first.
  const TextureRef* ref = ctx.entry.textures;
  for (int n = 0; n < kSpriteCount; ++n) {
    ref = ref->next != nullptr ? ref->next : ctx.entry.textures;
    bindTexture(ref->textureId);
    const float* p = points + 4 * n;
    glPushMatrix();
    glTranslatef(p[0], p[1], p[2]);
    glCallList(gPrecalc.spriteQuadList);
    glPopMatrix();
  }

  glDisable(GL_BLEND);
  texturesOff();
}

ORVELLE_SCENE(sceneParticless2) {
  if (ctx.entry.textures == nullptr) return;
  const uint32_t local = sceneClock(ctx);

  glDepthFunc(GL_ALWAYS);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  const float f = static_cast<float>(fadeAt(ctx, local));
  const float c = f * static_cast<float>(ctx.entry.param) * 0.00390625f;
  glColor3f(c, c, c);
  bindTexture(ctx.entry.textures->textureId);

  glLoadIdentity();
  glScalef(0.05f, 0.05f, 0.05f);
  glTranslatef(0.0f, 0.0f, -19.0f);

  const float a = static_cast<float>(ctx.now) * 0.001f * 0.2f;
  const float k = kRibbonStep;
  glBegin(GL_QUAD_STRIP);
  for (int l = 0; l <= kRibbonSteps; ++l) {
    const float fl = static_cast<float>(l);
    const float theta = fl * k + a;
    const float u = std::sin(theta) + std::cos(5.0f * fl * k + a);
    const float v = std::sin(3.0f * fl * k + 2.0f * a) + std::cos(theta);
    const float w = std::sin(theta) - std::cos(4.0f * fl * k + a);
    const float s = 0.005f * fl;
    glTexCoord2f(s, 1.0f);
    glVertex3f(u, v, w);
    glTexCoord2f(s, 0.0f);
    glVertex3f(u + 13.0f, v + 3.0f, w + 5.0f);
  }
  glEnd();

  glDisable(GL_TEXTURE_2D);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_BLEND);
}
