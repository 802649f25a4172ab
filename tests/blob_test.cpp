// Blob surface: shape and closure of the walked surface, the layer cut, zero
// crossings, lighting, and what draw sends to GL (captured in feedback mode).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "assets/blob.h"
#include "tests/support/test_support.h"

namespace {

// Every crossing lies on one lattice edge, which has only one crossing, so
// the edge identifies the vertex whichever cell or direction computed it.
// Coordinates are doubled: even for lattice values, odd for edge interiors.
using VertexKey = std::tuple<long, long, long>;

VertexKey vertexKey(const BlobVertex& v) {
  const float c[3] = {v.x, v.y, v.z};
  long k[3];
  for (int a = 0; a < 3; ++a) {
    const float f = std::floor(c[a]);
    k[a] = f == c[a] ? 2 * static_cast<long>(f) : 2 * static_cast<long>(f) + 1;
  }
  return {k[0], k[1], k[2]};
}

struct Closure {
  int unsharedEdges = 0;  // polygon edges not shared by exactly two polygons
  int repeatedVertices = 0;
};

Closure checkClosure(const BlobSurface& s) {
  Closure result;
  std::map<std::pair<VertexKey, VertexKey>, int> edges;
  for (int p = 0; p < s.polygonCount(); ++p) {
    const BlobPolygon poly = s.polygon(p);
    for (int n = 0; n < poly.count; ++n) {
      VertexKey a = vertexKey(poly.vertices[n]);
      for (int m = 0; m < n; ++m)
        if (vertexKey(poly.vertices[m]) == a) ++result.repeatedVertices;
      VertexKey b = vertexKey(poly.vertices[(n + 1) % poly.count]);
      if (b < a) std::swap(a, b);
      ++edges[{a, b}];
    }
  }
  for (const auto& [edge, uses] : edges)
    if (uses != 2) ++result.unsharedEdges;
  return result;
}

struct Extent {
  float lo[3] = {1e30f, 1e30f, 1e30f};
  float hi[3] = {-1e30f, -1e30f, -1e30f};
};

Extent extentOf(const BlobSurface& s) {
  Extent e;
  for (int p = 0; p < s.polygonCount(); ++p) {
    const BlobPolygon poly = s.polygon(p);
    for (int n = 0; n < poly.count; ++n) {
      const float c[3] = {poly.vertices[n].x, poly.vertices[n].y, poly.vertices[n].z};
      for (int a = 0; a < 3; ++a) {
        e.lo[a] = std::min(e.lo[a], c[a]);
        e.hi[a] = std::max(e.hi[a], c[a]);
      }
    }
  }
  return e;
}

// One primitive as GL received it, vertices back in eye coordinates.
struct Captured {
  GLfloat token;
  std::vector<std::array<float, 3>> vertices;
};

// Draws the surface in feedback mode under an orthographic box of +-20 so
// nothing is clipped, and maps the window coordinates back to eye space.
std::vector<Captured> captureDraw(BlobSurface& s) {
  useHeadlessContext();
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(-20, 20, -20, 20, -20, 20);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  std::vector<GLfloat> buffer(1 << 21);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
  glRenderMode(GL_FEEDBACK);
  s.draw();
  const GLint used = glRenderMode(GL_RENDER);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  EXPECT_GE(used, 0) << "feedback buffer overflow";

  auto eye = [&](const GLfloat* w) {
    return std::array<float, 3>{((w[0] - vp[0]) / vp[2] * 2 - 1) * 20,
                                ((w[1] - vp[1]) / vp[3] * 2 - 1) * 20, -(w[2] * 2 - 1) * 20};
  };
  // Polygons may arrive split into triangles; a line loop arrives as its
  // segments, so keep the segment starts.
  std::vector<Captured> out;
  bool loopOpen = false;
  for (GLint at = 0; at < used;) {
    const GLfloat token = buffer[at++];
    if (token == GL_POLYGON_TOKEN) {
      const int count = static_cast<int>(buffer[at++]);
      Captured c{token, {}};
      for (int n = 0; n < count; ++n, at += 3) c.vertices.push_back(eye(&buffer[at]));
      out.push_back(c);
    } else if (token == GL_LINE_RESET_TOKEN || token == GL_LINE_TOKEN) {
      const auto start = eye(&buffer[at]), end = eye(&buffer[at + 3]);
      at += 6;
      if (!loopOpen) out.push_back({GL_LINE_TOKEN, {}});
      out.back().vertices.push_back(start);
      // A loop's last segment returns to its first vertex.
      loopOpen = end != out.back().vertices.front();
    } else {
      ADD_FAILURE() << "unexpected feedback token " << token;
      break;
    }
  }
  return out;
}

float distance(const BlobVertex& v, float x, float y, float z) {
  return std::sqrt((v.x - x) * (v.x - x) + (v.y - y) * (v.y - y) + (v.z - z) * (v.z - z));
}

}  // namespace

// Strength 10, radius 6 at threshold 1: 10 (1 - d²/36)² = 1 at d = 4.96.
TEST(BlobSurface, SingleBlobGivesClosedSphereWithOutwardNormals) {
  const float offsets[][3] = {{0, 0, 0}, {0.3f, -0.45f, 0.7f}, {-0.5f, 0.25f, -0.125f}};
  for (const auto& o : offsets) {
    SCOPED_TRACE(testing::Message() << "offset " << o[0] << " " << o[1] << " " << o[2]);
    BlobSurface s;
    s.init(16, 16, 16);
    s.threshold = 1.0f;
    s.addBlob(o[0], o[1], o[2], 10.0f, 6.0f);
    s.polygonize();
    ASSERT_GT(s.polygonCount(), 100);
    EXPECT_FALSE(s.isDirty());

    const Closure closure = checkClosure(s);
    EXPECT_EQ(closure.unsharedEdges, 0);
    EXPECT_EQ(closure.repeatedVertices, 0);

    const float cx = 8 + o[0], cy = 8 + o[1], cz = 8 + o[2];
    int vertices = 0;
    for (int p = 0; p < s.polygonCount(); ++p) {
      const BlobPolygon poly = s.polygon(p);
      EXPECT_GE(poly.count, 3);
      for (int n = 0; n < poly.count; ++n) {
        const BlobVertex& v = poly.vertices[n];
        const float d = distance(v, cx, cy, cz);
        EXPECT_NEAR(d, 4.96f, 0.1f);
        // 2 (v - c) / |v - c|^4 for the one blob.
        const float w = 2.0f / (d * d * d * d);
        EXPECT_NEAR(v.normal[0], (v.x - cx) * w, 1e-5f);
        EXPECT_NEAR(v.normal[1], (v.y - cy) * w, 1e-5f);
        EXPECT_NEAR(v.normal[2], (v.z - cz) * w, 1e-5f);
        ++vertices;
      }
    }
    EXPECT_EQ(vertices, s.vertexCount());
  }
}

// Only lattice point (4, 4, 4) lies inside, so each of the eight cells around
// it holds one triangle. Worked by hand from the face order, with cells found
// while processing a cell visited next, the last found first.
TEST(BlobSurface, WalkIsDepthFirstAndPolygonsComeNewestFirst) {
  BlobSurface s;
  s.init(8, 8, 8);
  s.addBlob(0, 0, 0, 1.0f, 2.0f);  // 0.4 above threshold at the centre, 0.5625 - 0.6 next to it
  s.polygonize();
  const int built[8][3] = {{4, 4, 4}, {4, 3, 4}, {4, 3, 3}, {3, 3, 3},
                           {3, 4, 3}, {3, 3, 4}, {4, 4, 3}, {3, 4, 4}};
  ASSERT_EQ(s.polygonCount(), 8);
  for (int n = 0; n < 8; ++n) {
    const BlobPolygon poly = s.polygon(7 - n);  // polygon 0 is the newest
    ASSERT_EQ(poly.count, 3);
    for (int a = 0; a < 3; ++a) {
      float lo = 1e30f;
      for (int v = 0; v < 3; ++v) {
        const float c[3] = {poly.vertices[v].x, poly.vertices[v].y, poly.vertices[v].z};
        lo = std::min(lo, c[a]);
      }
      // Two vertices sit on the cell's faces through (4, 4, 4); the third
      // lies inside the cell's span along this axis.
      EXPECT_EQ(static_cast<int>(std::floor(lo)), built[n][a]) << "polygon built " << n;
    }
  }
  // The seed cell's segments (Z, Y), (X, Y), (X, Z) chain to (Z, Y), (Y, X),
  // (X, Z), the middle one reversed in place; vertices are the starts reversed.
  const float t = 0.4f / (0.4f + 0.0375f);
  const float expected[3][3] = {{4 + t, 4, 4}, {4, 4 + t, 4}, {4, 4, 4 + t}};
  const BlobPolygon seed = s.polygon(7);
  for (int v = 0; v < 3; ++v) {
    EXPECT_NEAR(seed.vertices[v].x, expected[v][0], 1e-5f) << "vertex " << v;
    EXPECT_NEAR(seed.vertices[v].y, expected[v][1], 1e-5f) << "vertex " << v;
    EXPECT_NEAR(seed.vertices[v].z, expected[v][2], 1e-5f) << "vertex " << v;
  }
}

// Cells of the layers j = 0 and k = 0 are entered only from seeds in them;
// x has no such stop.
TEST(BlobSurface, SurfaceIsCutBelowLayerOneInYAndZ) {
  struct Case {
    const char* name;
    float x, y, z;  // blob position relative to the centre 8
    int axis;
    bool cutAtOne;
  };
  const Case cases[] = {
      {"low in y", 0, -5, 0, 1, true},
      {"low in z", 0, 0, -5, 2, true},
      {"low in x", -5, 0, 0, 0, false},
      {"seeded in layer j = 0", 0, -7.5f, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlobSurface s;
    s.init(16, 16, 16);
    s.threshold = 1.0f;
    s.addBlob(c.x, c.y, c.z, 10.0f, 6.0f);
    s.polygonize();
    ASSERT_GT(s.polygonCount(), 0);
    const Extent e = extentOf(s);
    if (c.cutAtOne) {
      EXPECT_EQ(e.lo[c.axis], 1.0f);
      EXPECT_GT(checkClosure(s).unsharedEdges, 0);
    } else {
      EXPECT_LT(e.lo[c.axis], 1.0f);
      EXPECT_GE(e.lo[c.axis], 0.0f);
    }
  }
}

// Strength 1, radius 2 on a lattice point gives exactly 0.5625 at its six
// axial neighbours; at that threshold every edge around the centre touches a
// zero, so no edge has a crossing.
TEST(BlobSurface, ZeroFieldAtLatticePointGivesNoCrossing) {
  BlobSurface s;
  s.init(8, 8, 8);
  s.addBlob(0, 0, 0, 1.0f, 2.0f);
  s.threshold = 0.5625f;
  s.polygonize();
  EXPECT_EQ(s.polygonCount(), 0);

  s.threshold = 0.5f;
  s.polygonize();
  EXPECT_GT(s.polygonCount(), 0);
  EXPECT_EQ(checkClosure(s).unsharedEdges, 0);
}

// A strength-0 blob leaves the field alone and seeds nothing, but still
// enters the normal sum; sitting on a vertex it must not make it NaN.
TEST(BlobSurface, VertexOnABlobCentreKeepsAFiniteNormal) {
  BlobSurface s;
  s.init(16, 16, 16);
  s.threshold = 1.0f;
  s.addBlob(0, 0, 0, 10.0f, 6.0f);
  s.polygonize();
  ASSERT_GT(s.polygonCount(), 0);
  const BlobVertex target = s.polygon(0).vertices[0];
  const int polygons = s.polygonCount();

  s.addBlob(target.x - 8, target.y - 8, target.z - 8, 0.0f, 3.0f);
  s.polygonize();
  ASSERT_EQ(s.polygonCount(), polygons);
  const BlobVertex& v = s.polygon(0).vertices[0];
  ASSERT_EQ(v.x, target.x);
  ASSERT_EQ(v.y, target.y);
  ASSERT_EQ(v.z, target.z);
  for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(v.normal[a], target.normal[a]);
  for (int p = 0; p < s.polygonCount(); ++p) {
    const BlobPolygon poly = s.polygon(p);
    for (int n = 0; n < poly.count; ++n)
      for (float c : poly.vertices[n].normal) ASSERT_TRUE(std::isfinite(c));
  }
}

// Light comes from the newest blob only: 7 (1 - d²/r²)² clamped to 0..1.
TEST(BlobSurface, LightFollowsNewestBlobAndColoursDrawnVertices) {
  BlobSurface s;
  s.init(32, 16, 16);
  s.threshold = 1.0f;
  s.addBlob(-5, 0, 0, 10.0f, 6.0f);
  s.addBlob(6, 0, 0, 2.0f, 8.0f);  // newest, centred on (22, 8, 8)
  s.lightFactor = 0.5f;
  s.polygonize();
  ASSERT_GT(s.polygonCount(), 0);
  int lit = 0, dark = 0, clamped = 0;
  for (int p = 0; p < s.polygonCount(); ++p) {
    const BlobPolygon poly = s.polygon(p);
    for (int n = 0; n < poly.count; ++n) {
      const BlobVertex& v = poly.vertices[n];
      const float d = distance(v, 22, 8, 8);
      const float f = 1 - d * d / 64;
      const float expected = d < 8 ? std::min(1.0f, 7 * f * f) : 0.0f;
      EXPECT_NEAR(v.light, expected, 1e-5f);
      if (expected == 0) ++dark;
      else if (expected == 1) ++clamped;
      else ++lit;
    }
  }
  EXPECT_GT(lit, 0);
  EXPECT_GT(dark, 0);
  EXPECT_GT(clamped, 0);

  // The current colour afterwards is lightFactor x light of the last vertex.
  useHeadlessContext();
  glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
  captureDraw(s);
  const BlobPolygon last = s.polygon(s.polygonCount() - 1);
  const float l = 0.5f * last.vertices[last.count - 1].light;
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  for (float c : colour) EXPECT_NEAR(c, l, 1e-6f);

  // Unlit, draw leaves the caller's colour alone.
  s.lightFactor = 0.0f;
  s.polygonize();
  glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
  captureDraw(s);
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_FLOAT_EQ(colour[0], 0.25f);
  EXPECT_FLOAT_EQ(colour[2], 0.75f);
}

TEST(BlobSurface, DrawOnEmptySurfaceOnlyEnablesNormalize) {
  useHeadlessContext();
  glDisable(GL_NORMALIZE);
  BlobSurface s;
  s.init(8, 8, 8);
  EXPECT_TRUE(captureDraw(s).empty());
  EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Checks that the captured line loops are the surface's polygons, in order,
// each vertex mapped to ((x - cx) sx, (y - cy) sy, -(z - cz) sz).
void expectDrawnAsLoops(const BlobSurface& s, const std::vector<Captured>& drawn, int c,
                        const float* sc) {
  ASSERT_EQ(static_cast<int>(drawn.size()), s.polygonCount());
  for (int p = 0; p < s.polygonCount(); ++p) {
    const BlobPolygon poly = s.polygon(p);
    ASSERT_EQ(drawn[p].token, GL_LINE_TOKEN);
    ASSERT_EQ(static_cast<int>(drawn[p].vertices.size()), poly.count);
    for (int n = 0; n < poly.count; ++n) {
      const auto& d = drawn[p].vertices[n];
      EXPECT_NEAR(d[0], (poly.vertices[n].x - c) * sc[0], 1e-3f);
      EXPECT_NEAR(d[1], (poly.vertices[n].y - c) * sc[1], 1e-3f);
      EXPECT_NEAR(d[2], -(poly.vertices[n].z - c) * sc[2], 1e-3f);
    }
  }
}

// Blob at (0, 0, 2) in an 8-cell grid: grid point (4, 4, 6) is drawn at
// (0, 0, -2), then scaled per axis.
TEST(BlobSurface, DrawSubtractsCentreNegatesZAndScales) {
  const float scales[][3] = {{1, 1, 1}, {2, 0.5f, 3}};
  for (const auto& sc : scales) {
    SCOPED_TRACE(testing::Message() << "scale " << sc[0] << " " << sc[1] << " " << sc[2]);
    BlobSurface s;
    s.init(8, 8, 8);
    s.addBlob(0, 0, 2, 1.0f, 3.0f);
    s.threshold = 0.5f;
    s.primitive = GL_LINE_LOOP;
    s.scale[0] = sc[0];
    s.scale[1] = sc[1];
    s.scale[2] = sc[2];
    const std::vector<Captured> drawn = captureDraw(s);
    ASSERT_GT(drawn.size(), 0u);
    expectDrawnAsLoops(s, drawn, 4, sc);

    double sum[3] = {0, 0, 0};
    int count = 0;
    for (const Captured& c : drawn) {
      for (const auto& v : c.vertices) {
        for (int a = 0; a < 3; ++a) sum[a] += v[a];
        ++count;
      }
    }
    EXPECT_NEAR(sum[0] / count, 0.0, 1e-3);
    EXPECT_NEAR(sum[1] / count, 0.0, 1e-3);
    EXPECT_NEAR(sum[2] / count, -2.0 * sc[2], 1e-3);
  }
}

// threshold is read at build time only; primitive at every draw.
TEST(BlobSurface, ThresholdChangeNeedsPolygonizeButPrimitiveDoesNot) {
  BlobSurface s;
  s.init(16, 16, 16);
  s.threshold = 1.0f;
  s.addBlob(0, 0, 0, 10.0f, 6.0f);
  const std::vector<Captured> first = captureDraw(s);
  ASSERT_FALSE(first.empty());
  for (const Captured& c : first) ASSERT_EQ(c.token, GL_POLYGON_TOKEN);
  const int polygons = s.polygonCount();

  s.threshold = 4.0f;
  s.primitive = GL_LINE_LOOP;
  EXPECT_FALSE(s.isDirty());
  const float unit[3] = {1, 1, 1};
  expectDrawnAsLoops(s, captureDraw(s), 8, unit);
  EXPECT_EQ(s.polygonCount(), polygons);
  // 10 (1 - d²/36)² = 1 at d = 4.96.
  EXPECT_NEAR(extentOf(s).hi[0] - 8, 4.96f, 0.1f);

  s.polygonize();
  EXPECT_LT(s.polygonCount(), polygons);
  // 10 (1 - d²/36)² = 4 at d = 3.64.
  EXPECT_NEAR(extentOf(s).hi[0] - 8, 3.64f, 0.1f);
}

TEST(BlobSurface, InitAndReleaseLeaveNoBlobsOrPolygons) {
  BlobSurface s(12, 12, 12);
  s.threshold = 1.0f;
  s.addBlob(0, 0, 0, 10.0f, 6.0f);
  s.polygonize();
  const int polygons = s.polygonCount();
  ASSERT_GT(polygons, 0);

  s.init(12, 12, 12);  // a reused surface starts empty again
  EXPECT_EQ(s.threshold, 0.6f);
  EXPECT_TRUE(s.isDirty());
  s.polygonize();
  EXPECT_EQ(s.polygonCount(), 0);

  s.addBlob(0, 0, 0, 10.0f, 6.0f);
  s.polygonize();
  ASSERT_GT(s.polygonCount(), 0);
  s.release();
  EXPECT_EQ(s.polygonCount(), 0);
  EXPECT_EQ(s.vertexCount(), 0);
  EXPECT_TRUE(s.isDirty());
  s.polygonize();  // nothing left to build from
  EXPECT_EQ(s.polygonCount(), 0);

  // Surfaces made after a release, or built while another one is alive,
  // neither see nor disturb each other's state.
  BlobSurface t(12, 12, 12);
  t.threshold = 1.0f;
  t.addBlob(0, 0, 0, 10.0f, 6.0f);
  t.polygonize();
  EXPECT_EQ(t.polygonCount(), polygons);
  const BlobVertex before = t.polygon(0).vertices[0];
  BlobSurface u(20, 20, 20);
  u.addBlob(1, 2, 3, 2.0f, 4.0f);
  u.polygonize();
  EXPECT_GT(u.polygonCount(), 0);
  EXPECT_EQ(checkClosure(u).unsharedEdges, 0);
  EXPECT_EQ(t.polygonCount(), polygons);
  EXPECT_EQ(t.polygon(0).vertices[0].x, before.x);
  EXPECT_EQ(t.polygon(0).vertices[0].z, before.z);
  t.polygonize();
  EXPECT_EQ(checkClosure(t).unsharedEdges, 0);
  EXPECT_EQ(t.polygonCount(), polygons);
}

// Only positive blobs seed; seeds outside the grid and positions with no
// integer cell are skipped without touching memory outside the grid.
TEST(BlobSurface, SeedsComeFromPositiveBlobsInsideTheGrid) {
  struct Case {
    const char* name;
    float x, y, z, strength, radius;
    bool builds;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"negative strength seeds nothing", 0, 0, 0, -10, 6, false},
      {"zero strength seeds nothing", 0, 0, 0, 0, 6, false},
      {"seed line runs past the grid edge", 2.5f, 0, 0, 1, 4, true},
      {"centre beyond the grid", 30, 0, 0, 10, 6, false},
      {"centre far beyond int range", 3e12f, -3e12f, 0, 10, 1e13f, false},
      {"huge radius", 0, 0, 0, 10, 1e9f, false},
      {"infinite position", inf, 0, 0, 10, 6, false},
      {"NaN position", nan, 0, 0, 10, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlobSurface s;
    s.init(8, 8, 8);
    s.addBlob(c.x, c.y, c.z, c.strength, c.radius);
    s.polygonize();
    EXPECT_EQ(s.polygonCount() > 0, c.builds);
  }
}
