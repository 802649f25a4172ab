// Line, cube and patch scenes: VERTLINES lays wandering dark bands over the
// frame, CRYSTALS draws the black line lattice, CUBE the textured box around
// the eye and JEZ the drifting additive patch.
#include <cmath>
#include <numbers>

#include "assets/precalc.h"
#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"

// Draws four separate effects, from immediate-mode polygons or precalculated display lists, each
// timed by sceneClock and dimmed by fadeAt. They share no variables, only OpenGL state, so their
// order matters: sceneVertLines returns with blending on and the depth test at GL_ALWAYS, while
// sceneCrystals and sceneCube choose a blend function without enabling blending. The fractions
// below slow the motions to unrelated speeds, and kNineteenth also scales the cube's brightness.
static constexpr int kBandCount = 60;
static constexpr int kCubePasses = 15;

static constexpr float kInvTwoPi = float(1.0 / (2.0 * std::numbers::pi));
// Worked out in double and narrowed once; the assert stops the build if the rounded float ever
// differs.
static_assert(kInvTwoPi == 0.15915494f);
static constexpr float kSeventh = 1.0f / 7.0f;
static_assert(kSeventh == 0.14285715f);
static constexpr float kNinth = 1.0f / 9.0f;
static_assert(kNinth == 0.11111111f);
static constexpr float kTwelfth = 1.0f / 12.0f;
static_assert(kTwelfth == 0.083333336f);
static constexpr float kFourteenth = 1.0f / 14.0f;
static_assert(kFourteenth == 0.071428575f);
static constexpr float kNineteenth = 1.0f / 19.0f;
static_assert(kNineteenth == 0.05263158f);

ORVELLE_SCENE(sceneVertLines) {
  const uint32_t local = sceneClock(ctx);
  const float t = static_cast<float>(local) * 0.001f;
  glLoadIdentity();
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  const float f = static_cast<float>(fadeAt(ctx, local));
  glDisable(GL_TEXTURE_2D);
  const float e = 0.2f * f;  // band edges; the centre line gets f

  const float turn = 30.0f * std::sin(0.2f * t) + 2.0f * t;
  const float swingG = std::sin(kNineteenth * t);
  const float swingD = std::cos(kFourteenth * t);
  for (int n = 0; n < kBandCount; ++n) {
    const float fn = static_cast<float>(n);
    // Integer division: n / 30 is 0 for the first 30 bands and 1 for the rest, which shifts the
    // second half's phase by 0.159. In d the split comes at band 40.
    const float g = static_cast<float>(n / 30) * kInvTwoPi + 3.0f * std::cos(fn) + swingG -
                    7.0f * fn;
    const float d = static_cast<float>(n / 40) * kInvTwoPi + 2.0f * std::cos(fn) + swingD -
                    4.0f * fn;
    const float x = 0.2f * (std::cos(g) + std::sin(d));
    const float p = 1.2f * std::cos(static_cast<float>(n / 6)) + fn + kThird * t;
    const float q = 2.0f * std::sin(static_cast<float>(n / 2)) + 0.5f * t + fn;
    // The bracket runs from 1 to 5, so the half-width stays between 0.01 and 0.05 and no band
    // collapses or turns inside out.
    const float h = 0.01f * ((std::cos(p) + 1.6f) + (std::sin(q) + 1.4f));

    // Reset for each band, or turns and offsets would pile up. The offset x then runs along the
    // turned axis.
    glLoadIdentity();
    glRotatef(turn, 0.2f, -0.187f, 1.0f);
    glTranslatef(x, 0.0f, 0.0f);
    glBegin(GL_POLYGON);
    glColor4f(0.0f, 0.0f, 0.0f, e);
    glVertex3f(-h, 2.0f, -0.4f);
    glColor4f(0.0f, 0.0f, 0.0f, f);
    glVertex3f(0.0f, 2.0f, -0.4f);
    glColor4f(0.0f, 0.0f, 0.0f, e);
    glVertex3f(h, 2.0f, -0.4f);
    glVertex3f(h, -2.0f, -0.4f);
    glColor4f(0.0f, 0.0f, 0.0f, f);
    glVertex3f(0.0f, -2.0f, -0.4f);
    glColor4f(0.0f, 0.0f, 0.0f, e);
    glVertex3f(-h, -2.0f, -0.4f);
    glEnd();
  }
}

// The lines are black, so f acts through alpha alone and fades them only while blending is on.
ORVELLE_SCENE(sceneCrystals) {
  const uint32_t local = sceneClock(ctx);
  const float f = static_cast<float>(fadeAt(ctx, local));
  glColor4f(0.0f, 0.0f, 0.0f, f);
  // Blending stays as the earlier entries left it.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glCallList(gPrecalc.lineLatticeList);

  texturesOff();
  glDisable(GL_FOG);
  glDepthFunc(GL_LEQUAL);
}

ORVELLE_SCENE(sceneCube) {
  if (ctx.entry.textures == nullptr) return;
  const uint32_t local = sceneClock(ctx);
  // Blending stays as the earlier entries left it: on, the passes add up.
  glBlendFunc(GL_ONE, GL_ONE);
  const float f = static_cast<float>(fadeAt(ctx, local));
  // Fifteen passes of f / 19 add up to 15/19, about 0.79 of full colour at f = 1.
  const float c = f * kNineteenth;
  glColor3f(c, c, c);
  bindTexture(ctx.entry.textures->textureId);
  for (int pass = 0; pass < kCubePasses; ++pass) {
    glLoadIdentity();
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -1.5f);
    glCallList(gPrecalc.cubeList);
    glPopMatrix();
  }
  glDisable(GL_TEXTURE_2D);
}

ORVELLE_SCENE(sceneJez) {
  const uint32_t local = sceneClock(ctx);
  const float t = static_cast<float>(local) * 0.001f * 0.25f;
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glDepthFunc(GL_ALWAYS);
  const float f = static_cast<float>(fadeAt(ctx, local));

  glLoadIdentity();
  // t is a quarter of the seconds, so z climbs from -4 by 0.125 a second and reaches 0 at t = 8,
  // after 32 seconds.
  glTranslatef(std::sin(0.5f * t), std::cos(kThird * t), 0.5f * t - 4.0f);
  glRotatef(30.0f * t, 1.0f, 0.7f, -0.8f);
  const float s = std::sin(0.25f * t);
  glRotatef(150.0f * s, 1.0f, 0.0f, 0.0f);
  // A small wobble of at most 5 degrees; s from the swing above also tips its axis towards x.
  glRotatef(5.0f * std::sin(0.2f * t), s, std::cos(kNinth * t) * std::sin(kTwelfth * t),
            std::cos(kSeventh * t));

  const float c = 0.2f * f;
  glColor3f(c, c, c);
  // The list selects unit 0 and switches its coordinate generation off first.
  glCallList(gPrecalc.patchList);

  glDisable(GL_BLEND);
  glDisable(GL_FOG);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
}
