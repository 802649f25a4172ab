// The precalculated display lists on the headless context: the state each
// one leaves, their geometry in feedback mode, the sphere table and the patch.
#include "assets/precalc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

// One vertex of a feedback capture, mapped back to object coordinates.
struct Vertex {
  // The position is in object units. Of the colour only red and alpha are kept, and of the texture
  // coordinates only s and t.
  float x, y, z, r, a, s, t;
};
struct Primitive {
  GLint token;
  std::vector<Vertex> vertices;
};

// Calls `draw` in feedback mode under an orthographic view of half-height
// `half` (x twice that, like the letterbox) and identity modelview.
template <class Draw>
std::vector<Primitive> capture(float half, Draw draw) {
  // Room for 262144 floats. A triangle takes 35 of them: token, vertex count and three vertices of
  // 11 values.
  std::vector<GLfloat> buffer(1 << 18);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Geometry outside this box is clipped and would come back with altered vertices, so `half` must
  // exceed the reach in y and z; x has twice the room.
  glOrtho(-2 * half, 2 * half, -half, half, -half, half);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // GL needs the buffer before feedback mode is entered, and it must outlive the switch back to
  // GL_RENDER.
  glFeedbackBuffer(GLsizei(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  // Leaving feedback mode returns the number of floats written, or a negative value on overflow.
  // In that case the parse loop below does not run and the result is empty.
  GLint used = glRenderMode(GL_RENDER);
  // This pops the modelview stack only if `draw` left GL_MODELVIEW current. It also discards a
  // translation the list made, such as the one in the glow stack.
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  EXPECT_GE(used, 0) << "feedback buffer overflow";

  // Inverts the projection and a viewport 640 wide and 320 high that starts at y = 80. With half =
  // 5, window x 480 gives (0.75 * 2 - 1) * 10 = 5. Depth is negated because glOrtho maps larger z
  // to smaller depth.
  auto vertex = [&](const GLfloat* f) {
    return Vertex{(f[0] / 640.0f * 2.0f - 1.0f) * 2.0f * half,
                  ((f[1] - 80.0f) / 320.0f * 2.0f - 1.0f) * half,
                  -(2.0f * f[2] - 1.0f) * half,
                  f[3], f[6], f[7], f[8]};
  };
  std::vector<Primitive> out;
  // The body advances `i`: one float for the token, one more for a polygon's vertex count, then 11
  // per vertex.
  for (GLint i = 0; i < used;) {
    GLint token = GLint(buffer[i++]);
    int count = 0;
    if (token == GL_POLYGON_TOKEN) {
      count = int(buffer[i++]);
    } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
      count = 2;
    } else if (token == GL_POINT_TOKEN) {
      count = 1;
    } else {
      // The length of an unknown record can't be told, so parsing stops rather than reading vertex
      // data as tokens.
      ADD_FAILURE() << "unexpected feedback token " << token;
      break;
    }
    Primitive primitive{token, {}};
    // A GL_3D_COLOR_TEXTURE vertex is x, y, z, then four colour and four texture values, which
    // makes the stride 11.
    for (int v = 0; v < count; ++v, i += 11) primitive.vertices.push_back(vertex(&buffer[i]));
    out.push_back(primitive);
  }
  return out;
}

// Only the matrices are restored afterwards; blending, depth function, colour and line state set
// by the list stay in force.
std::vector<Primitive> captureList(GLuint list, float half) {
  return capture(half, [list] { glCallList(list); });
}

class Precalc : public testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share one context and one set of
  // lists.
  static void SetUpTestSuite() {
    useHeadlessContext();
    precalculate();
  }
  // The lists leave state behind on purpose; put the start-up values back.
  void TearDown() override {
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_LINE_SMOOTH);
    glLineWidth(1.0f);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glColor4f(1, 1, 1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // GL keeps an error flag until it is read, so this also catches errors raised in the test
    // body.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
};

TEST_F(Precalc, BuildsNineListsTheBackdropAndTheCaption) {
  EXPECT_STREQ(platformCaption(), "Precalculations...");
  const uint32_t lists[] = {gPrecalc.lineLatticeList, gPrecalc.floorTilesList, gPrecalc.patchList,
                            gPrecalc.sphereList,      gPrecalc.coneList,       gPrecalc.unitQuadList,
                            gPrecalc.glowStackList,   gPrecalc.cubeList,       gPrecalc.spriteQuadList};
  for (size_t k = 0; k < 9; ++k) {
    EXPECT_TRUE(glIsList(lists[k])) << k;
    // Made in this order, one glGenLists(1) each.
    if (k > 0) {
      EXPECT_GT(lists[k], lists[k - 1]) << k;
    }
  }
  EXPECT_EQ(gPrecalc.backdropBlob.threshold, 1.0f);
  EXPECT_GT(gPrecalc.backdropBlob.polygonCount(), 0);
  EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
}

TEST_F(Precalc, GlowStackLeavesAdditiveBlendingAlwaysDepthAndTranslation) {
  // Called directly, since captureList would pop the modelview matrix whose translation is checked
  // below.
  glCallList(gPrecalc.glowStackList);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  GLint src = 0, dst = 0, depth = 0;
  glGetIntegerv(GL_BLEND_SRC, &src);
  glGetIntegerv(GL_BLEND_DST, &dst);
  glGetIntegerv(GL_DEPTH_FUNC, &depth);
  EXPECT_EQ(src, GL_ONE);
  EXPECT_EQ(dst, GL_ONE);
  EXPECT_EQ(depth, GL_ALWAYS);
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  for (int k = 0; k < 16; ++k) {
    // The matrix is column-major: indices 0, 5, 10 and 15 form the diagonal, and 14 is the z
    // translation.
    const float identity = (k % 5 == 0) ? 1.0f : 0.0f;
    EXPECT_FLOAT_EQ(m[k], k == 14 ? -2.9f : identity) << k;
  }
}

TEST_F(Precalc, LineLatticeLeavesWideSmoothLines) {
  glCallList(gPrecalc.lineLatticeList);
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_FLOAT_EQ(width, 2.1f);
  EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
  GLint hint = 0;
  glGetIntegerv(GL_LINE_SMOOTH_HINT, &hint);
  EXPECT_EQ(hint, GL_NICEST);
}

TEST_F(Precalc, ConeLeavesOpaqueWhite) {
  // A colour other than white, so a list that leaves the colour alone would fail.
  glColor4f(0.2f, 0.3f, 0.4f, 0.5f);
  glCallList(gPrecalc.coneList);
  GLfloat color[4];
  glGetFloatv(GL_CURRENT_COLOR, color);
  for (float c : color) EXPECT_EQ(c, 1.0f);
}

TEST_F(Precalc, PatchSelectsUnitZeroWithoutCoordinateGeneration) {
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
  // Generation was enabled on the unit active before this call. With unit 1 now active, the list
  // has to select unit 0 before disabling it, or the checks below fail.
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glCallList(gPrecalc.patchList);
  GLint unit = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
  EXPECT_EQ(unit, GL_TEXTURE0_ARB);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));
  // The all-zero grid covers nothing.
  for (const Primitive& p : captureList(gPrecalc.patchList, 1.0f)) {
    for (const Vertex& v : p.vertices) EXPECT_EQ(std::fabs(v.x) + std::fabs(v.y), 0.0f);
  }
}

TEST_F(Precalc, SphereTableAndListStartAtTheTopPole) {
  // The table holds 21 points per ring, indexed 21 * ring + segment, with ring 0 at the top and
  // ring 20 at the bottom.
  EXPECT_EQ(gPrecalc.spherePoints[0][0], 0.0f);
  EXPECT_EQ(gPrecalc.spherePoints[0][1], 11.0f);
  EXPECT_EQ(gPrecalc.spherePoints[0][2], 0.0f);
  // Ring 10 is the equator; segment 5 a quarter turn from +z toward +x.
  EXPECT_NEAR(gPrecalc.spherePoints[21 * 10 + 5][0], 11.0f, 1e-5f);
  EXPECT_NEAR(gPrecalc.spherePoints[21 * 10 + 5][1], 0.0f, 1e-5f);
  EXPECT_NEAR(gPrecalc.spherePoints[21 * 10 + 5][2], 0.0f, 1e-5f);
  EXPECT_NEAR(gPrecalc.spherePoints[21 * 20 + 7][1], -11.0f, 1e-5f);
  // Segments 0 and 20 are the same meridian on the +z side.
  for (int ring = 0; ring <= 20; ++ring) {
    EXPECT_NEAR(gPrecalc.spherePoints[21 * ring][0], 0.0f, 1e-5f);
    EXPECT_NEAR(gPrecalc.spherePoints[21 * ring + 20][0], 0.0f, 1e-5f);
    EXPECT_NEAR(gPrecalc.spherePoints[21 * ring][2], gPrecalc.spherePoints[21 * ring + 20][2], 1e-5f);
    // The small negative allowance covers rounding at the poles, where z is about 0.
    EXPECT_GE(gPrecalc.spherePoints[21 * ring][2], -1e-5f);
  }

  auto primitives = captureList(gPrecalc.sphereList, 12.0f);
  ASSERT_FALSE(primitives.empty());
  // `at` throws if the first primitive has no vertices. The position tolerance is wider than for
  // the table because these values went through window coordinates.
  const Vertex& first = primitives[0].vertices.at(0);
  EXPECT_NEAR(first.x, 0.0f, 1e-3f);
  EXPECT_NEAR(first.y, 11.0f, 1e-3f);
  EXPECT_NEAR(first.z, 0.0f, 1e-3f);
  EXPECT_EQ(first.s, 0.0f);
  EXPECT_EQ(first.t, 0.0f);
}

struct Extent {
  const char* name;
  const uint32_t* list;
  GLint token;
  // Expected smallest and largest x, y and z over the vertices of the list, after the list's own
  // transforms.
  float lo[3], hi[3];
  float texMax;  // texture coordinates run from 0 to this; < 0: not checked
  float redLo, redHi;  // colour range; < 0: not checked
};

TEST_F(Precalc, ListsCoverTheirGeometry) {
  // Radius of the cone's base. The factors below are sin 72° and cos 36°, the reach of a regular
  // pentagon with one corner at +y.
  const float r = 0.107526876f * 3.0f;
  const std::vector<Extent> cases = {
      {"line lattice", &gPrecalc.lineLatticeList, GL_LINE_TOKEN, {-210, -210, -210}, {210, 210, 210}, -1, -1, -1},
      {"floor tiles", &gPrecalc.floorTilesList, GL_POLYGON_TOKEN, {-55, 0, -55}, {45, 0, 45}, 7, -1, -1},
      {"sphere", &gPrecalc.sphereList, GL_POLYGON_TOKEN, {-11, -11, -11}, {11, 11, 11}, 2, -1, -1},
      {"cone", &gPrecalc.coneList, GL_POLYGON_TOKEN,
       {-r * 0.95105652f, -r * 0.80901699f, 0}, {r * 0.95105652f, r, 3}, -1, 0, 1},
      {"unit quad", &gPrecalc.unitQuadList, GL_POLYGON_TOKEN, {-1, -1, 0}, {1, 1, 0}, 1, -1, -1},
      {"glow stack", &gPrecalc.glowStackList, GL_POLYGON_TOKEN,
       {-2.68f, -1.34f, -2.9f}, {2.68f, 1.34f, -2.9f}, 1, 0.22f / 24, 0.22f},
      {"cube", &gPrecalc.cubeList, GL_POLYGON_TOKEN, {-2, -2, -2}, {2, 2, 2}, 7, -1, -1},
      {"sprite quad", &gPrecalc.spriteQuadList, GL_POLYGON_TOKEN, {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, 1, -1, -1},
  };
  for (const Extent& c : cases) {
    SCOPED_TRACE(c.name);
    // A quarter more than the largest reach, so nothing is clipped: the floor tiles reach 55,
    // which gives 68.75.
    float half = 1.25f * std::max({-c.lo[0], -c.lo[1], -c.lo[2], c.hi[0], c.hi[1], c.hi[2]});
    auto primitives = captureList(*c.list, half);
    ASSERT_FALSE(primitives.empty());
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    float sMin = 1e9f, sMax = -1e9f, tMin = 1e9f, tMax = -1e9f, redLo = 1e9f, redHi = -1e9f;
    for (const Primitive& p : primitives) {
      // GL marks a segment that restarts the stipple pattern with the reset token; both kinds
      // count as lines here.
      EXPECT_EQ(p.token == GL_LINE_RESET_TOKEN ? GL_LINE_TOKEN : p.token, c.token);
      for (const Vertex& v : p.vertices) {
        const float xyz[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], xyz[k]), hi[k] = std::max(hi[k], xyz[k]);
        sMin = std::min(sMin, v.s), sMax = std::max(sMax, v.s);
        tMin = std::min(tMin, v.t), tMax = std::max(tMax, v.t);
        redLo = std::min(redLo, v.r), redHi = std::max(redHi, v.r);
      }
    }
    // Scales with the view, as the round-trip error does: about 0.026 for the lattice, where half
    // is 262.5.
    const float tolerance = half * 1e-4f;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(lo[k], c.lo[k], tolerance) << "axis " << k;
      EXPECT_NEAR(hi[k], c.hi[k], tolerance) << "axis " << k;
    }
    if (c.texMax >= 0) {
      EXPECT_FLOAT_EQ(sMin, 0.0f);
      EXPECT_FLOAT_EQ(tMin, 0.0f);
      EXPECT_FLOAT_EQ(sMax, c.texMax);
      EXPECT_FLOAT_EQ(tMax, c.texMax);
    }
    // redLo alone switches both colour checks on or off.
    if (c.redLo >= 0) {
      EXPECT_NEAR(redLo, c.redLo, 1e-4f);
      EXPECT_NEAR(redHi, c.redHi, 1e-4f);
    }
    if (c.token == GL_LINE_TOKEN) {
      EXPECT_EQ(primitives.size(), 225u);
    }
  }
}

TEST_F(Precalc, DrawPatchMapsGridPointsToTheirTextureSteps) {
  // rows 2, columns 4, repeat 2: ds = 1, dt = 0.5. Point (i, j) of the
  // 3 x 5 grid sits at x = j, y = i, so each vertex tells its grid place.
  float grid[3 * 5 * 3];
  for (int i = 0; i <= 2; ++i) {
    for (int j = 0; j <= 4; ++j) {
      // Rows are stored one after another, five points each: point (1, 2) is number 7 and fills
      // floats 21 to 23 with (2, 1, 0).
      float* p = &grid[(i * 5 + j) * 3];
      p[0] = float(j), p[1] = float(i), p[2] = 0.0f;
    }
  }
  auto primitives = capture(5.0f, [&] { drawPatch(grid, 2, 4, 2); });
  ASSERT_FALSE(primitives.empty());
  std::vector<bool> seen(15, false);
  for (const Primitive& p : primitives) {
    for (const Vertex& v : p.vertices) {
      // Rounding removes the small error of the trip through window coordinates and recovers the
      // grid indices.
      const int i = int(std::lround(v.y)), j = int(std::lround(v.x));
      // Stops the test before a stray vertex could index outside `seen`.
      ASSERT_TRUE(i >= 0 && i <= 2 && j >= 0 && j <= 4) << v.x << "," << v.y;
      seen[size_t(i * 5 + j)] = true;
      // s follows the row and t the column, so the far corner (2, 4) gets s = 2 and t = 2.
      EXPECT_FLOAT_EQ(v.s, float(i) * 1.0f) << i << "," << j;
      EXPECT_FLOAT_EQ(v.t, float(j) * 0.5f) << i << "," << j;
    }
  }
  // Each grid point must be drawn at least once; repeats from neighbouring primitives are fine.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 15);
}

}  // namespace
