// Fractal scenes: FRACTAL's breathing relief of 112 x 112 wire cells, and the
// glowing, shattered metaball shells of FRACMANDEL and FRACMANDOWN.
#include <cmath>

#include "assets/blob.h"
#include "assets/geometry.h"
#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"

static constexpr float kSixth = 1.0f / 6.0f;
static_assert(kSixth == 0.16666667f);
static constexpr float kSeventh = 1.0f / 7.0f;
static_assert(kSeventh == 0.14285715f);
// FRACTAL's cell step: its 112 cells span 144 units and 7 texture repeats.
static constexpr float kCellStep = 1.0f / 112.0f;
static_assert(kCellStep == 0.008928572f);

ORVELLE_SCENE(sceneFractal) {
  if (ctx.entry.textures == nullptr) return;
  const uint32_t local = sceneClock(ctx);
  const float t = static_cast<float>(local) * 0.001f;

  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, 18.0f * std::sin(t * 0.5f));
  glTranslatef(0.0f, -6.6f, 0.0f);
  glTranslatef(0.0f, 0.2f * std::cos(t * 0.25f), std::sin(t * kThird));
  glRotatef(-70.0f, 1.0f, 0.0f, 0.0f);
  glRotatef(15.0f * t, 0.0f, 0.0f, 1.0f);
  glRotatef(6.0f * std::sin(t * 0.25f), 1.0f, 0.0f, 0.0f);
  glRotatef(7.0f * std::cos(t * kThird), 0.0f, 0.0f, 1.0f);

  glDepthFunc(GL_ALWAYS);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  const double f = fadeAt(ctx, local);
  const float half = static_cast<float>(f / 2.0);
  glColor3f(half, half, half);
  bindTexture(ctx.entry.textures->textureId);

  const float o = t * kSeventh;
  const float relief = std::sin(t * kThird);
  auto coord = [](int n) { return 144.0f * kCellStep * static_cast<float>(n); };
  auto texCoord = [o](int n) { return 7.0f * kCellStep * static_cast<float>(n) + o; };
  for (int i = -56; i < 56; ++i) {
    for (int j = -56; j < 56; ++j) {
      const float z = static_cast<float>((i & j) * 4) * relief * 0.1f;
      glBegin(GL_LINE_LOOP);
      glTexCoord2f(texCoord(i), texCoord(j + 1));
      glVertex3f(coord(i), coord(j + 1), z);
      glTexCoord2f(texCoord(i + 1), texCoord(j + 1));
      glVertex3f(coord(i + 1), coord(j + 1), z);
      glTexCoord2f(texCoord(i + 1), texCoord(j));
      glVertex3f(coord(i + 1), coord(j), z);
      glTexCoord2f(texCoord(i), texCoord(j));
      glVertex3f(coord(i), coord(j), z);
      glEnd();
    }
  }

  glDisable(GL_TEXTURE_2D);
  glDisable(GL_FOG);
  glDisable(GL_BLEND);
}

namespace {
// How FRACMANDEL and FRACMANDOWN differ: blob paths, turns, size and clean-up.
struct MandelVariant {
  float hOffset;
  bool cleanUnit1;
  void (*blobs)(BlobSurface& surface, float g);
  void (*turn)(float g);
};
}  // namespace

static void mandelBlobs(BlobSurface& surface, float g) {
  surface.addBlob(3.0f * std::sin(g * kSixth), 2.0f * std::cos(g * kThird),
                  4.0f * std::sin(g * 0.25f), 5.0f, 5.0f);
  surface.addBlob(3.0f * std::cos(g * 0.5f), 2.0f * std::cos(g * 0.25f),
                  3.0f * std::cos(g * kThird), 5.0f, 5.0f);
  surface.addBlob(2.0f * std::cos(g * kThird), 3.0f * std::sin(g * 0.5f), 3.0f * std::cos(g),
                  5.0f, 5.0f);
}

static void mandelTurn(float g) {
  glRotatef(1.3f * g - 70.0f, 1.0f, 0.0f, 0.0f);
  glRotatef(2.0f * g, 0.0f, 0.0f, 1.0f);
  glRotatef(8.0f * std::sin(g * kThird), 1.0f, 0.0f, 0.0f);
  glRotatef(5.0f * std::cos(g * kSixth), 0.0f, 0.0f, 1.0f);
}

static void mandownBlobs(BlobSurface& surface, float g) {
  surface.addBlob(2.0f * std::sin(g * kThird), 2.0f * std::cos(g * 0.5f), std::sin(g * 0.25f),
                  5.0f, 5.0f);
  surface.addBlob(3.0f * std::cos(g * kThird), 2.0f * std::cos(g * 0.5f),
                  2.0f * std::cos(g * 0.25f), 5.0f, 5.0f);
  surface.addBlob(2.0f * std::cos(g * 0.5f), 2.0f * std::sin(g), 3.0f * std::cos(g * kThird),
                  5.0f, 5.0f);
}

static void mandownTurn(float g) {
  glRotatef(1.5f * g - 80.0f, 1.0f, 0.0f, 0.0f);
  glRotatef(5.0f * g, 0.0f, 0.0f, 1.0f);
  glRotatef(6.0f * std::sin(g * 0.25f), 1.0f, 0.0f, 0.0f);
  glRotatef(7.0f * std::cos(g * kThird), 0.0f, 0.0f, 1.0f);
}

static void disableUnitTexturing() {
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_2D);
}

// Camera for the shells: a slow dolly plus the variant's turns, in white fog.
static void placeMandel(const MandelVariant& variant, float g) {
  glLoadIdentity();
  glTranslatef(0.0f, -6.0f, (std::sin(g * kSixth) + 1.0f) * 10.0f - 35.0f);
  variant.turn(g);
  setLinearFog(50.0f, 80.0f, 1.0f, 1.0f, 1.0f, 1.0f);
}

// Set-up left for later entries: object planes on unit 1, sphere map on unit 0.
// Textures are taken from a list of up to four; a short list repeats its last.
static void leaveMandelPlanes(const TextureRef* textures) {
  static const GLfloat kPlaneS[4] = {0.5f, 0.0f, 0.0f, 0.0f};
  static const GLfloat kPlaneT[4] = {0.0f, 0.5f, 0.0f, 0.0f};
  glActiveTextureARB(GL_TEXTURE1_ARB);
  bindTexture(nthTexture(textures, 1));
  glTexGenfv(GL_S, GL_OBJECT_PLANE, kPlaneS);
  glTexGenfv(GL_T, GL_OBJECT_PLANE, kPlaneT);
  texGenMode(GL_OBJECT_LINEAR);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  bindTexture(nthTexture(textures, 2));
  texGenMode(GL_SPHERE_MAP);
}

// What the shells are drawn with: the third texture through the object planes
// on unit 0, the fourth through the eye planes on unit 1.
static void bindShellTextures(const TextureRef* textures) {
  glActiveTextureARB(GL_TEXTURE0_ARB);
  bindTexture(nthTexture(textures, 3));
  texGenMode(GL_OBJECT_LINEAR);
  glActiveTextureARB(GL_TEXTURE1_ARB);
  bindTexture(nthTexture(textures, 4));
  texGenMode(GL_EYE_LINEAR);
}

// Eight additive shells growing and dimming outwards from size h - 0.37, then
// one opaque copy at h - 0.02.
static void drawShells(BlobSurface& surface, float h) {
  glBlendFunc(GL_ONE, GL_ONE);
  glEnable(GL_BLEND);
  float u = h - 0.4f;
  surface.primitive = GL_POLYGON;
  for (int i = 0; i < 8; ++i) {
    u += 0.03f;
    const float grey = 1.0f - static_cast<float>(i) * 0.125f;
    glColor3f(grey, grey, grey);
    surface.scale[0] = surface.scale[1] = surface.scale[2] = u;
    surface.draw();
  }

  // Triangles over each polygon's vertices break the opaque copy into shards.
  glDisable(GL_BLEND);
  surface.primitive = GL_TRIANGLES;
  surface.scale[0] = surface.scale[1] = surface.scale[2] = h - 0.02f;
  surface.draw();
}

static void drawMandel(const MandelVariant& variant, float g, const TextureRef* textures) {
  BlobSurface surface;
  surface.init(18, 18, 18);
  variant.blobs(surface, g);
  surface.threshold = 2.0f;

  placeMandel(variant, g);
  leaveMandelPlanes(textures);
  glDepthFunc(GL_LEQUAL);
  glTranslatef(0.0f, 0.0f, -0.25f * g);
  bindShellTextures(textures);
  glTranslatef(0.0f, 0.0f, g);
  drawShells(surface, 1.0f - 1.0f / (g + variant.hOffset));

  if (variant.cleanUnit1) {
    texturesOff();
  } else {
    glActiveTextureARB(GL_TEXTURE0_ARB);
    disableUnitTexturing();
  }
  glDisable(GL_FOG);
  glDepthFunc(GL_LEQUAL);
  surface.release();
}

ORVELLE_SCENE(sceneFracMandel) {
  if (ctx.entry.textures == nullptr) return;
  const uint32_t local = sceneClock(ctx);
  const float g = ctx.state.timeOffset + static_cast<float>(local) * 0.001f + 0.5f;
  static const MandelVariant kVariant = {0.5f, false, mandelBlobs, mandelTurn};
  drawMandel(kVariant, g, ctx.entry.textures);
}

ORVELLE_SCENE(sceneFracMandown) {
  if (ctx.entry.textures == nullptr) return;
  const uint32_t local = sceneClock(ctx);
  // Runs backwards from the entry's length down to zero.
  const float g = ctx.state.timeOffset + static_cast<float>(ctx.entry.end - ctx.entry.start - local) * 0.001f;
  static const MandelVariant kVariant = {0.4f, true, mandownBlobs, mandownTurn};
  drawMandel(kVariant, g, ctx.entry.textures);
}
