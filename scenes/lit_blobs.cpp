// Lit blob scenes: metaball groups rebuilt every frame from blobs that move
// with the music time, drawn additively with two generated texture layers.
#include <cmath>
#include <numbers>

#include "assets/blob.h"
#include "assets/geometry.h"
#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"

// Builds metaball surfaces for two scenes and draws them additively, in the second over a black
// silhouette. Each frame a scene derives the blob centres from the music time, adds them to local
// BlobSurface objects, binds textures and draws; the entry's own clock sets just the fade. Without
// textures both return before a surface is set up, so there is nothing to release on that path.
static constexpr float kTwoThirds = 2.0f / 3.0f;
static_assert(kTwoThirds == 0.6666667f);
static constexpr float kThirteenth = 1.0f / 13.0f;
static_assert(kThirteenth == 0.07692308f);
static constexpr float kTenThirteenths = 10.0f / 13.0f;
static_assert(kTenThirteenths == 0.7692308f);
static constexpr float kTwoThirdsPi = float(2.0 * std::numbers::pi / 3.0);
static_assert(kTwoThirdsPi == 2.0943952f);
static constexpr float kFourThirdsPi = float(4.0 * std::numbers::pi / 3.0);
static_assert(kFourThirdsPi == 4.1887903f);
static constexpr float kOnePlusThirdPi = float(1.0 + std::numbers::pi / 3.0);
static_assert(kOnePlusThirdPi == 2.0471976f);

// Ends the drawing of both scenes, so that blending is off and the depth test is back at GL_LEQUAL
// for whatever is drawn next.
static void finishTwoUnits() {
  texturesOff();
  glDisable(GL_BLEND);
  glDepthFunc(GL_LEQUAL);
}

ORVELLE_SCENE(sceneLightBlobs) {
  uint32_t local = sceneClock(ctx);
  if (ctx.entry.textures == nullptr) return;

  BlobSurface surface;
  surface.init(24, 24, 24);
  float s = static_cast<float>(ctx.now) * 0.001f;
  float u = s * kThirteenth;
  float cu = std::cos(u);
  float su = std::sin(u);
  // Records of four floats, the layout handed to rotatePoints; the fourth starts at 0.
  float points[6][4] = {};
  for (int i = 0; i < 6; ++i) {
    float fi = static_cast<float>(i);
    // cu sets the angle between neighbours: at cu = 1 they are a third of a turn apart, at cu = 0
    // all six share the same x.
    points[i][0] = 6.0f * std::sin(fi * cu * kTwoThirdsPi + 0.2f * u);
    points[i][1] = 5.0f * std::cos(kOnePlusThirdPi * fi + 0.4f * u);
    points[i][2] = 6.0f * std::sin(fi - 0.3f * u + kFourThirdsPi * fi * su);
  }
  // One axis per call fixes the order as x, y, z. Rotation keeps distances, so no centre lies
  // further out than sqrt(36 + 25 + 36), about 9.85.
  rotatePoints(&points[0][0], 6, -15.0f * s, 0.0f, 0.0f);
  rotatePoints(&points[0][0], 6, 0.0f, 15.0f * s, 0.0f);
  rotatePoints(&points[0][0], 6, 0.0f, 0.0f, 25.0f * std::sin(kThird * s));
  float radius = 5.5f + 0.2f * std::sin(3.0f * u);
  for (int i = 0; i < 6; ++i) surface.addBlob(points[i][0], points[i][1], points[i][2], 4.5f, radius);

  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, -0.3f);
  glTranslatef(0.0f, 0.0f, -11.9f);
  surface.threshold = 2.5f;

  bindSphereMapAndTint(ctx.entry.textures);

  float f = static_cast<float>(fadeAt(ctx, local));
  glColor4f(f, f, f, f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glDepthFunc(GL_LEQUAL);
  surface.draw();

  finishTwoUnits();
  surface.release();
}

// One blob of THREEBLOBS: position in grid cells from the centre, and strength.
struct ThreeBlob {
  float x, y, z, strength;
};

// The argument order matters: d goes in last and becomes the newest blob. The surface is
// initialised here, but the caller has to release it.
static void addThreeBlobs(BlobSurface* surface, const ThreeBlob* a, const ThreeBlob* b,
                          const ThreeBlob* c, const ThreeBlob* d) {
  surface->init(16, 16, 16);
  for (const ThreeBlob* blob : {a, b, c, d}) surface->addBlob(blob->x, blob->y, blob->z, blob->strength, 6.0f);
  surface->scale[0] = surface->scale[1] = surface->scale[2] = 0.4f;
}

ORVELLE_SCENE(sceneThreeBlobs) {
  uint32_t local = sceneClock(ctx);
  if (ctx.entry.textures == nullptr) return;
  float f = static_cast<float>(fadeAt(ctx, local));
  float g = static_cast<float>(ctx.now) * 0.001f * 2.0f;

  // The layers repeat one shape, so GL_ALWAYS lets each add to the one before whatever its depth.
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);

  // The one negative strength: b1 works against the other three. It is passed first each time, so
  // it is never the newest blob.
  const ThreeBlob b1 = {3.0f * std::cos(0.4f * g), 3.0f * std::cos(kThird * g),
                        2.0f * std::sin(kTenThirteenths * g), -1.0f};
  const ThreeBlob b2 = {3.0f * std::cos(0.5f * g), 3.0f * std::cos(0.5f * g),
                        2.0f * std::cos(0.5f * g), 1.0f};
  const ThreeBlob b3 = {3.0f * std::sin(kThird * g), 3.0f * std::cos(g),
                        2.0f * std::sin(kThird * g), 1.0f};
  const ThreeBlob b4 = {3.0f * std::cos(kTwoThirds * g), 3.0f * std::sin(kThird * g),
                        2.0f * std::sin(kThird * g), 1.0f};

  // The same field three times; the newest blob differs, and it alone lights
  // the vertices.
  BlobSurface a;
  addThreeBlobs(&a, &b1, &b2, &b3, &b4);

  // Silhouette: darkens what is behind the surface by f.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(0.0f, 0.0f, 0.0f, f);
  a.draw();

  glBlendFunc(GL_ONE, GL_ONE);
  glColor4f(0.2f * f, 0.2f * f, 0.2f * f, 1.0f);
  glEnable(GL_BLEND);
  bindSphereMapAndTint(ctx.entry.textures);
  a.lightFactor = f;
  // This surface was already drawn for the silhouette, before lightFactor was set, so it is
  // polygonized again. The next two get their factor before their first draw and need no such
  // call.
  a.polygonize();
  a.draw();

  BlobSurface b;
  // b3 is newest here, b4 was in the first surface and b2 is in the third, so each positive blob
  // lights one additive layer.
  addThreeBlobs(&b, &b1, &b2, &b4, &b3);
  bindTexture(nthTexture(ctx.entry.textures, 3));
  texGenMode(GL_OBJECT_LINEAR);
  b.lightFactor = f;
  b.draw();

  BlobSurface c;
  addThreeBlobs(&c, &b1, &b4, &b3, &b2);
  bindTexture(nthTexture(ctx.entry.textures, 4));
  texGenMode(GL_OBJECT_LINEAR);
  c.lightFactor = f;
  c.draw();

  finishTwoUnits();
  c.release();
  b.release();
  a.release();
}
