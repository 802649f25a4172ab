// Tunnel and sphere scenes: the breathing, swinging textured tube around the
// eye, the tumbling sphere near the eye and the slowly turning star of sprites.
#include <cmath>
#include <numbers>

#include "assets/geometry.h"
#include "assets/precalc.h"
#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"

// The tube's cross-section has 16 sides.
static constexpr float kSideAngle = float(std::numbers::pi / 8.0);
static_assert(kSideAngle == 0.3926991f);

// Far backdrop, untextured: blends the frame towards grey level f.
static void drawTunnelBackdrop(float f) {
  glColor4f(f, f, f, f);
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glDisable(GL_TEXTURE_2D);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glDisable(GL_TEXTURE_2D);

  glBegin(GL_QUADS);
  glVertex3f(-800.0f, 800.0f, -169.0f);
  glVertex3f(800.0f, 800.0f, -169.0f);
  glVertex3f(800.0f, -800.0f, -169.0f);
  glVertex3f(-800.0f, -800.0f, -169.0f);
  glEnd();
}

// Unit 0: the first texture on the tube's own coordinates; unit 1: the second
// as a tint through object planes.
static void bindTunnelTextures(const TextureRef* textures) {
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  bindTexture(nthTexture(textures, 1));

  // These unit-1 planes stay for the blob scenes that come later.
  glActiveTextureARB(GL_TEXTURE1_ARB);
  bindTexture(nthTexture(textures, 2));
  const GLfloat planeS[4] = {-1.249f, 0.0f, 0.0f, 0.0f};
  const GLfloat planeT[4] = {0.0f, 0.0f, -1.249f, 0.0f};
  glTexGenfv(GL_S, GL_OBJECT_PLANE, planeS);
  glTexGenfv(GL_T, GL_OBJECT_PLANE, planeT);
  texGenMode(GL_OBJECT_LINEAR);
}

// The tube: 16 rings of 16 quads around an elliptic cross-section that
// breathes with a, its texture running along and around it.
static void drawTube(float a) {
  // The width divisor crosses zero late in a long entry; the tube then flips.
  float rw = 1.0f / ((std::sin(0.5f * a) + (0.2f / a) * 1.1f) * 4.9f + 1.0f);
  float rv = 1.0f / ((std::cos(2.0f * a) + 1.1f) * 4.9f);
  float px[17], py[17], tk[17];
  for (int k = 0; k <= 16; ++k) {
    float angle = static_cast<float>(k) * kSideAngle;
    px[k] = rw * std::sin(angle);
    py[k] = rv * std::cos(angle);
    tk[k] = 0.5f * static_cast<float>(k - 1) + 30.0f * a;
  }
  glBegin(GL_QUADS);
  for (int m = 0; m < 16; ++m) {
    float z0 = 0.5f * static_cast<float>(m);
    float z1 = 0.5f * static_cast<float>(m + 1);
    float s0 = 4.6875f * static_cast<float>(m) - 100.0f * a;
    float s1 = 4.6875f * static_cast<float>(m + 1) - 100.0f * a;
    for (int j = 0; j < 16; ++j) {
      glTexCoord2f(s0, tk[j + 1]);
      glVertex3f(px[j + 1], py[j + 1], z0);
      glTexCoord2f(s0, tk[j]);
      glVertex3f(px[j], py[j], z0);
      glTexCoord2f(s1, tk[j]);
      glVertex3f(px[j], py[j], z1);
      glTexCoord2f(s1, tk[j + 1]);
      glVertex3f(px[j + 1], py[j + 1], z1);
    }
  }
  glEnd();
}

ORVELLE_SCENE(sceneTunnel) {
  if (ctx.firstTime == 0) {
    ctx.firstTime = ctx.now;
    // FLYINSCR moves its particles in step with the latest tunnel.
    ctx.state.tunnelStart = ctx.now;
  }
  uint32_t local = ctx.now - ctx.firstTime;
  if (ctx.entry.textures == nullptr) return;
  float a = static_cast<float>(local) * 0.001f * 0.1f + 2.0f;

  glLoadIdentity();
  glDepthFunc(GL_ALWAYS);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_BLEND);
  float f = static_cast<float>(fadeAt(ctx, local));
  drawTunnelBackdrop(f);

  glRotatef(-12.799999f * std::sin(a), 1.0f, 0.0f, 0.0f);
  glRotatef(150.0f * a, 0.0f, 1.0f, 0.0f);
  bindTunnelTextures(ctx.entry.textures);

  setLinearFog(0.0f, 3.0f, f, f, f, f);
  glTranslatef(0.0f, 0.0f, -4.0f);
  glDepthFunc(GL_ALWAYS);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_BLEND);
  glColor4f(f, f, f, f);
  drawTube(a);

  texturesOff();
  glDisable(GL_FOG);
  glDepthFunc(GL_LEQUAL);
}

ORVELLE_SCENE(sceneJumpInSphere) {
  // The pose follows the music time alone.
  float t = static_cast<float>(ctx.now) * 0.001f * 0.25f;
  uint32_t local = sceneClock(ctx);
  if (ctx.entry.textures == nullptr) return;

  glDepthFunc(GL_ALWAYS);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  float f = static_cast<float>(fadeAt(ctx, local));
  glColor3f(f, f, f);

  // No planes of its own: PLANE and BACKSPHERE leave theirs for this.
  glActiveTextureARB(GL_TEXTURE0_ARB);
  bindTexture(nthTexture(ctx.entry.textures, 1));
  texGenMode(GL_OBJECT_LINEAR);
  glActiveTextureARB(GL_TEXTURE1_ARB);
  bindTexture(nthTexture(ctx.entry.textures, 2));
  texGenMode(GL_EYE_LINEAR);

  glLoadIdentity();
  glScalef(0.05f, 0.05f, 0.05f);
  glTranslatef(-5.0f, -3.0f, -19.0f);
  glRotatef(30.0f * t, 0.0f, 1.0f, 0.0f);
  glRotatef(150.0f * std::sin(0.25f * t), 1.0f, 0.0f, 0.0f);
  glRotatef(5.0f * std::sin(0.2f * t), 0.0f, 0.0f, 1.0f);
  glCallList(gPrecalc.sphereList);

  glDisable(GL_BLEND);
  glDisable(GL_FOG);
  texturesOff();
}

ORVELLE_SCENE(sceneLightSphere) {
  uint32_t local = sceneClock(ctx);
  if (ctx.entry.textures == nullptr) return;
  float t = static_cast<float>(local) * 0.001f;

  glLoadIdentity();
  glTranslatef(0.17f, 0.1f, -0.5f);
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  float f = static_cast<float>(fadeAt(ctx, local));
  bindTexture(nthTexture(ctx.entry.textures, 1));
  glColor3f(0.2f * f, 0.2f * f, 0.2f * f);

  glRotatef(10.0f * t, 0.6f, -0.7f, 0.2f);
  // The turns accumulate: quads at 0, 45, 135 and 270 degrees.
  for (int i = 0; i < 4; ++i) {
    glRotatef(45.0f * static_cast<float>(i), 1.0f, 0.0f, 0.0f);
    glCallList(gPrecalc.spriteQuadList);
  }
  for (int i = 0; i < 4; ++i) {
    glRotatef(45.0f * static_cast<float>(i), 0.0f, 1.0f, 0.0f);
    glCallList(gPrecalc.spriteQuadList);
  }
  glDisable(GL_TEXTURE_2D);
}
