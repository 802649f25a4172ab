// Geometry built once before the music starts: the shared display lists, the
// sphere point table and the backdrop blob surface.
#include "assets/precalc.h"

#include <cmath>
#include <numbers>

#include "platform/gl.h"
#include "platform/platform.h"

// Builds fixed geometry with immediate-mode GL and records nearly all of it in display lists,
// whose names are stored in one global value. precalculate() runs the builders in turn: a builder
// opens a list with beginList(), emits lines or quads, and closes it before the next one starts. A
// GL context must be current by then. The sphere also leaves its points in a table that outlives
// the compiling, and the backdrop surface is drawn directly. State changes recorded in a list
// happen whenever it is called, so several lists leave the caller with altered GL state.
Precalculated gPrecalc;

namespace {

// Sphere: 20 rings over half a turn, 20 segments over a full one.
constexpr float kRingStep = float(std::numbers::pi / 20.0);
// Pins the rounded float: editing the divisor, or a compiler that rounds differently, stops the
// build instead of shifting vertices.
static_assert(kRingStep == 0.15707964f);
constexpr float kSegmentStep = float(std::numbers::pi / 10.0);
static_assert(kSegmentStep == 0.31415927f);
// Cone: five sides around a radius of 1 / 9.3.
constexpr float kConeRadius = 1.0f / 9.3f;
static_assert(kConeRadius == 0.107526876f);
constexpr float kConeSideAngle = float(2.0 * std::numbers::pi / 5.0);
static_assert(kConeSideAngle == 1.2566371f);
// Glow stack: 24 layers fading out.
constexpr float kLayerStep = 1.0f / 24.0f;
static_assert(kLayerStep == 0.041666668f);

// All zeros: the patch list is kept for the state changes it records.
constexpr float kPatchGrid[49 * 49][3] = {};

// GL_COMPILE records commands without executing them until glEndList(). Lists cannot be nested
// while compiling, so the caller must close this one before calling beginList() again.
uint32_t beginList() {
  uint32_t list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  return list;
}

// One GL_QUADS quad; texture coordinates and vertices corner by corner.
void texturedQuad(const float tex[4][2], const float vertex[4][3]) {
  glBegin(GL_QUADS);
  for (int k = 0; k < 4; ++k) {
    glTexCoord2f(tex[k][0], tex[k][1]);
    glVertex3f(vertex[k][0], vertex[k][1], vertex[k][2]);
  }
  glEnd();
}

// Corner order is top left, top right, bottom right, bottom left, with t = 1 at the top; vertex
// arrays paired with it must follow the same order.
constexpr float kQuadTex[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
constexpr float kSevenTex[4][2] = {{0, 7}, {7, 7}, {7, 0}, {0, 0}};

void buildLineLattice() {
  gPrecalc.lineLatticeList = beginList();
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glEnable(GL_LINE_SMOOTH);
  // The width is computed now and recorded as a number, so a later change of pixelScale does not
  // reach this list.
  glLineWidth(2.1f * gView.pixelScale);
  glBegin(GL_LINES);
  // Indices 0 to 14 give -210 to 210 in steps of 30, so the lattice is centred on the origin and
  // holds 225 vertical lines.
  for (int i = 0; i < 15; ++i) {
    for (int j = 0; j < 15; ++j) {
      const float x = float(30 * i - 210), z = float(30 * j - 210);
      glVertex3f(x, 210.0f, z);
      glVertex3f(x, -210.0f, z);
    }
  }
  glEnd();
  glEndList();
}

void buildFloorTiles() {
  static constexpr float kTile[4][3] = {{-5, 0, 5}, {5, 0, 5}, {5, 0, -5}, {-5, 0, -5}};
  gPrecalc.floorTilesList = beginList();
  // Tile centres run from -50 to 40 and a tile reaches 5 either way, so the floor covers -55 to 45
  // on both axes. The matrix push and pop keep the translations from adding up.
  for (int i = -5; i < 5; ++i) {
    for (int j = -5; j < 5; ++j) {
      glPushMatrix();
      glTranslatef(float(10 * i), 0.0f, float(10 * j));
      texturedQuad(kSevenTex, kTile);
      glPopMatrix();
    }
  }
  glEndList();
}

void buildBackdrop() {
  // Drawn outside any list: this builds the polygons once; the first frame
  // clears what it leaves in the back buffer.
  gPrecalc.backdropBlob.threshold = 1.0f;
  gPrecalc.backdropBlob.addBlob(0.0f, -1.93f, 0.0f, 10.0f, 6.0f);
  gPrecalc.backdropBlob.draw();
}

void buildPatch() {
  gPrecalc.patchList = beginList();
  // Texture coordinate generation belongs to the active unit, so unit 0 is selected before it is
  // switched off.
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  // 48 cells a side need 49 points a side, the size of the grid. With its points all in one place,
  // the quads cover no area.
  drawPatch(&kPatchGrid[0][0], 48, 48, 12);
  glEndList();
}

void buildSphere() {
  // Row 0 is the pole at y = 11 and row 20 the one at y = -11. Column 20 repeats column 0, so the
  // quads below can use m + 1 without wrapping. For example, i = 10, c = 5 fills entry 215 with
  // about (11, 0, 0).
  for (int i = 0; i <= 20; ++i) {
    const float a = float(i) * kRingStep;
    for (int c = 0; c <= 20; ++c) {
      const float b = float(c) * kSegmentStep;
      float* p = gPrecalc.spherePoints[21 * i + c];
      p[0] = 11.0f * (std::sin(a) * std::sin(b));
      p[1] = 11.0f * std::cos(a);
      p[2] = 11.0f * (std::sin(a) * std::cos(b));
    }
  }
  gPrecalc.sphereList = beginList();
  for (int k = 0; k < 20; ++k) {
    for (int m = 0; m < 20; ++m) {
      // Together the two arrays walk round one cell: down a ring, across a segment, back up.
      // Coordinates reach 0.1 * 20 = 2, so the texture spans the sphere twice each way.
      const int ring[4] = {k, k + 1, k + 1, k};
      const int segment[4] = {m, m, m + 1, m + 1};
      glBegin(GL_QUADS);
      for (int v = 0; v < 4; ++v) {
        glTexCoord2f(0.1f * float(ring[v]), 0.1f * float(segment[v]));
        glVertex3fv(gPrecalc.spherePoints[21 * ring[v] + segment[v]]);
      }
      glEnd();
    }
  }
  glEndList();
}

void buildCone() {
  auto p = [](int n, float* out) {
    out[0] = kConeRadius * std::sin(float(n) * kConeSideAngle);
    out[1] = kConeRadius * std::cos(float(n) * kConeSideAngle);
  };
  gPrecalc.coneList = beginList();
  for (int h = 0; h < 5; ++h) {
    float p0[2], p1[2];
    p(h, p0);
    // For h = 4 this is n = 5, a full turn, which lands on the first point again (within rounding)
    // and closes the cone.
    p(h + 1, p1);
    // White at the narrow end (z = 0, radius about 0.108) fades to transparent black at z = 3,
    // where the radius is three times as large.
    glBegin(GL_QUADS);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glVertex3f(p1[0], p1[1], 0.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glVertex3f(p0[0], p0[1], 0.0f);
    glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
    glVertex3f(3.0f * p0[0], 3.0f * p0[1], 3.0f);
    glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
    glVertex3f(3.0f * p1[0], 3.0f * p1[1], 3.0f);
    glEnd();
  }
  // The current colour outlives the list, and the loop ends on transparent black; without this,
  // whatever is drawn next would inherit it.
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glEndList();
}

void buildUnitQuad() {
  static constexpr float kQuad[4][3] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
  gPrecalc.unitQuadList = beginList();
  texturedQuad(kQuadTex, kQuad);
  glEndList();
}

void buildGlowStack() {
  gPrecalc.glowStackList = beginList();
  // Neither this translation nor the blend and depth settings are undone in the list, so the
  // caller must save and restore them.
  glTranslatef(0.0f, 0.0f, -2.9f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  // The layers lie in one plane; GL_ALWAYS lets each pass the depth test so that their colours add
  // up.
  glDepthFunc(GL_ALWAYS);
  float u = 0.0f;
  for (int l = 0; l < 24; ++l) {
    // Brightness falls from 0.22 at l = 0 through 0.11 at l = 12 to about 0.009 at l = 23, while
    // the half size grows from 1.07 x 0.535 to 2.68 x 1.34, always two to one.
    const float c = 0.22f - (float(l) * kLayerStep) * 0.22f;
    glColor3f(c, c, c);
    u += 0.07f;
    const float w = u + 1.0f, h = u / 2.0f + 0.5f;
    const float quad[4][3] = {{-w, h, 0}, {w, h, 0}, {w, -h, 0}, {-w, -h, 0}};
    texturedQuad(kQuadTex, quad);
  }
  glEndList();
}

void buildCube() {
  static constexpr float kFaces[6][4][3] = {
      {{-2, 2, 2}, {2, 2, 2}, {2, -2, 2}, {-2, -2, 2}},
      {{-2, 2, -2}, {2, 2, -2}, {2, -2, -2}, {-2, -2, -2}},
      {{-2, 2, 2}, {-2, 2, -2}, {-2, -2, -2}, {-2, -2, 2}},
      {{2, 2, 2}, {2, 2, -2}, {2, -2, -2}, {2, -2, 2}},
      {{-2, 2, 2}, {2, 2, 2}, {2, 2, -2}, {-2, 2, -2}},
      {{-2, -2, 2}, {2, -2, 2}, {2, -2, -2}, {-2, -2, -2}},
  };
  gPrecalc.cubeList = beginList();
  // Opposite faces list their corners in the same direction seen from one side, so with back-face
  // culling on, some outer faces would vanish.
  for (const auto& face : kFaces) texturedQuad(kSevenTex, face);
  glEndList();
}

void buildSpriteQuad() {
  static constexpr float kQuad[4][3] = {
      {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}};
  gPrecalc.spriteQuadList = beginList();
  texturedQuad(kQuadTex, kQuad);
  glEndList();
}

}  // namespace

void drawPatch(const float* points, int rows, int columns, int repeat) {
  // Texture step per cell: 48 rows and a repeat of 12 give 0.25, so the image repeats every four
  // cells. Dividing as floats also keeps uneven ratios.
  const float ds = 1.0f / (float(rows) / float(repeat));
  const float dt = 1.0f / (float(columns) / float(repeat));
  // Points are stored row by row, with columns + 1 points to a row and rows + 1 rows in all. With
  // 48 columns, point(1, 0) starts at float 147.
  auto point = [&](int i, int j) { return &points[(size_t(i) * size_t(columns + 1) + size_t(j)) * 3]; };
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      glBegin(GL_QUADS);
      glTexCoord2f(float(i) * ds, float(j) * dt);
      glVertex3fv(point(i, j));
      glTexCoord2f(float(i + 1) * ds, float(j) * dt);
      glVertex3fv(point(i + 1, j));
      glTexCoord2f(float(i + 1) * ds, float(j + 1) * dt);
      glVertex3fv(point(i + 1, j + 1));
      glTexCoord2f(float(i) * ds, float(j + 1) * dt);
      glVertex3fv(point(i, j + 1));
      glEnd();
    }
  }
}

// Meant to run once: another run would create new lists and overwrite the stored names of the
// earlier ones.
void precalculate() {
  platformSetCaption("Precalculations...");
  buildLineLattice();
  buildFloorTiles();
  buildBackdrop();
  buildPatch();
  buildSphere();
  buildCone();
  buildUnitQuad();
  buildGlowStack();
  buildCube();
  buildSpriteQuad();
}
