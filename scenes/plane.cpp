// Plane and backdrop scenes: fogged tiled floors, the backdrop shell around
// the eye and a stream of dark sprites, all from the precalculated geometry.
#include <cmath>

#include "assets/geometry.h"
#include "assets/precalc.h"
#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"

constexpr int kSpriteCount = 500;
// After this music time 2PLANES slows to a quarter of its speed.
constexpr uint32_t kTwoPlanesSlowdownMs = 217765;

static void objectLinearPlanes(float scale) {
  const GLfloat planeS[4] = {scale, 0.0f, 0.0f, 0.0f};
  const GLfloat planeT[4] = {0.0f, 0.0f, scale, 0.0f};
  glTexGenfv(GL_S, GL_OBJECT_PLANE, planeS);
  glTexGenfv(GL_T, GL_OBJECT_PLANE, planeT);
  texGenMode(GL_OBJECT_LINEAR);
}

static void genOff() {
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
}

static void finishTwoUnits() {
  texturesOff();
  glDisable(GL_BLEND);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_FOG);
}

// A column of points near the vertical axis sliding down with t, as records
// of four floats.
static void fillSpriteStream(float (*points)[4], float t) {
  for (int n = 0; n < kSpriteCount; ++n) {
    float fn = static_cast<float>(n);
    points[n][0] = std::sin(t - 2.0f * fn);
    points[n][1] = 0.6f * fn - 100.0f - 2.0f * t - 11.0f;
    points[n][2] = std::cos(3.0f * fn + t);
    points[n][3] = 0.0f;
  }
}

static void bindFloorTextures(const TextureRef* textures) {
  glActiveTextureARB(GL_TEXTURE0_ARB);
  bindTexture(nthTexture(textures, 1));
  genOff();
  // Nothing gives unit 1 coordinates here: it tints the floor with one texel.
  glActiveTextureARB(GL_TEXTURE1_ARB);
  bindTexture(nthTexture(textures, 2));
  genOff();
}

// The stream of sprites both floor scenes end with, seen from a fixed eye and
// darkening the frame by the colour of what is drawn; PLANE hangs a cone
// under each.
static void drawDarkSprites(float t, float tilt, const TextureRef* textures, bool cones) {
  glLoadIdentity();
  glTranslatef(0.0f, -1.0f, -3.0f);
  float points[kSpriteCount][4];
  fillSpriteStream(points, t);
  rotatePoints(&points[0][0], kSpriteCount, 0.0f, 0.0f, 7.0f * std::cos(kThird * t));
  rotatePoints(&points[0][0], kSpriteCount, tilt * std::sin(0.25f * t), 0.0f, 0.0f);
  rotatePoints(&points[0][0], kSpriteCount, 0.0f, 10.0f * t, 0.0f);

  glEnable(GL_BLEND);
  glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
  int32_t spriteTexture = nthTexture(textures, 4);
  for (int n = 0; n < kSpriteCount; ++n) {
    glPushMatrix();
    glTranslatef(points[n][0], points[n][1], points[n][2]);
    if (cones) {
      glDisable(GL_TEXTURE_2D);
      glCallList(gPrecalc.coneList);
    }
    bindTexture(spriteTexture);
    glCallList(gPrecalc.spriteQuadList);
    glPopMatrix();
  }
  finishTwoUnits();
}

// The backdrop blob surface at 11 times its size, drawn as the show's state
// says; the scale stays for every later draw, as the primitive does.
static void drawBackdrop(ShowState& state) {
  for (float& s : state.backdropScale) s = 11.0f;
  for (int i = 0; i < 3; ++i) gPrecalc.backdropBlob.scale[i] = state.backdropScale[i];
  gPrecalc.backdropBlob.primitive = state.backdropPrimitive;
  gPrecalc.backdropBlob.draw();
}

ORVELLE_SCENE(scenePlane) {
  uint32_t local = sceneClock(ctx);
  if (ctx.entry.textures == nullptr) return;
  float t = static_cast<float>(local) * 0.001f + ctx.state.timeOffset;
  float f = static_cast<float>(fadeAt(ctx, local));

  glLoadIdentity();
  glDisable(GL_BLEND);
  glDepthFunc(GL_LEQUAL);
  glColor3f(f, f, f);
  setLinearFog(0.0f, 29.0f, f, f, f, f);

  glTranslatef(0.0f, -2.8f, 0.0f);
  glRotatef(10.0f * t, 0.0f, 1.0f, 0.0f);
  bindFloorTextures(ctx.entry.textures);
  glCallList(gPrecalc.floorTilesList);

  glLoadIdentity();
  glColor3f(f, f, f);
  glRotatef(5.0f * t, 0.0f, 1.0f, 0.0f);
  glRotatef(6.0f * std::sin(0.25f * t), 1.0f, 0.0f, 0.0f);
  glRotatef(7.0f * std::cos(kThird * t), 0.0f, 0.0f, 1.0f);
  setLinearFog(33.0f, 53.0f, f, f, f, f);
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glDisable(GL_TEXTURE_2D);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  objectLinearPlanes(0.401f);
  bindTexture(nthTexture(ctx.entry.textures, 3));
  // Nothing sets the primitive back: BACKSPHERE draws wires from now on.
  ctx.state.backdropPrimitive = GL_LINE_STRIP;
  drawBackdrop(ctx.state);

  glActiveTextureARB(GL_TEXTURE1_ARB);
  glDisable(GL_TEXTURE_2D);
  genOff();
  glActiveTextureARB(GL_TEXTURE0_ARB);
  genOff();
  glDisable(GL_FOG);
  glDepthFunc(GL_ALWAYS);

  drawDarkSprites(t, 6.0f, ctx.entry.textures, true);
}

ORVELLE_SCENE(sceneTwoPlanes) {
  glClear(GL_DEPTH_BUFFER_BIT);
  uint32_t local = sceneClock(ctx);
  if (ctx.entry.textures == nullptr) return;
  float t0 = static_cast<float>(local) * 0.001f + ctx.state.timeOffset;

  glLoadIdentity();
  glDisable(GL_BLEND);
  glDepthFunc(GL_LEQUAL);
  float f = static_cast<float>(fadeAt(ctx, local));
  glColor3f(f, f, f);
  setLinearFog(0.0f, 29.0f, f, f, f, f);

  float t = 0.5f * t0;
  if (ctx.now > kTwoPlanesSlowdownMs) t = 0.25f * t;
  float a1 = 21.0f * std::sin(0.5f * t);
  float a2 = 15.0f * t + 16.0f * std::sin(0.25f * t);
  float a3 = 7.0f * std::cos(kThird * t) - 12.0f * t;

  glTranslatef(0.0f, -3.3f, 0.0f);
  glRotatef(a1, 0.0f, 1.0f, 0.0f);
  glRotatef(a2, 1.0f, 0.0f, 0.0f);
  glRotatef(a3, 0.0f, 0.0f, 1.0f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  bindFloorTextures(ctx.entry.textures);
  glCallList(gPrecalc.floorTilesList);

  glLoadIdentity();
  glTranslatef(0.0f, 3.3f, 0.0f);
  glRotatef(a1, 0.0f, 1.0f, 0.0f);
  glRotatef(a2, 1.0f, 0.0f, 0.0f);
  glRotatef(a3, 0.0f, 0.0f, 1.0f);
  glCallList(gPrecalc.floorTilesList);

  glLoadIdentity();
  glColor3f(f, f, f);
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glDisable(GL_TEXTURE_2D);
  genOff();
  glActiveTextureARB(GL_TEXTURE0_ARB);
  genOff();
  glDisable(GL_FOG);
  glDepthFunc(GL_ALWAYS);

  drawDarkSprites(t, 16.0f, ctx.entry.textures, false);
}

ORVELLE_SCENE(sceneBackSphere) {
  uint32_t local = sceneClock(ctx);
  if (ctx.entry.textures == nullptr) return;
  float t = static_cast<float>(local) * 0.001f;

  glLoadIdentity();
  glClear(GL_DEPTH_BUFFER_BIT);
  float f = static_cast<float>(fadeAt(ctx, local));
  glColor4f(f, f, f, f);
  glDepthFunc(GL_ALWAYS);
  glDisable(GL_BLEND);

  // Eye planes for the later scenes that texture unit 1 eye-linearly; set
  // under the identity so they stay fixed to the view.
  glActiveTextureARB(GL_TEXTURE1_ARB);
  const GLfloat eyeS[4] = {0.171f, 0.0f, 0.0f, 0.0f};
  const GLfloat eyeT[4] = {0.0f, 0.171f, 0.171f, 0.0f};
  glTexGenfv(GL_S, GL_EYE_PLANE, eyeS);
  glTexGenfv(GL_T, GL_EYE_PLANE, eyeT);
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);

  glColor3f(f, f, f);
  glRotatef(6.0f * std::sin(0.5f * t), 1.0f, 0.0f, 0.0f);
  glRotatef(7.0f * t, 0.0f, 1.0f, 0.0f);
  glRotatef(10.0f, 1.0f, 0.0f, 0.0f);
  setLinearFog(33.0f, 53.0f, f, f, f, f);

  glActiveTextureARB(GL_TEXTURE1_ARB);
  glDisable(GL_TEXTURE_2D);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  objectLinearPlanes(0.041f);
  bindTexture(nthTexture(ctx.entry.textures, 3));

  drawBackdrop(ctx.state);

  finishTwoUnits();
}
