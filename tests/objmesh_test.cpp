// OBJ meshes: the accepted subset, rejected input with its line and token, and
// the per-corner order of the drawing on the headless context.
#include "assets/objmesh.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "tests/support/test_support.h"

namespace {

struct Accepted {
  const char* name;
  std::string text;
  std::vector<float> positions, texCoords, normals;
  std::vector<std::array<uint32_t, 9>> faces;  // position, texture, normal per corner
};

TEST(ObjMesh, ReadsTheAcceptedSubset) {
  const std::vector<Accepted> cases = {
      {"fourth corner dropped",
       "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1 4/1/1\n",
       {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
       {0, 0},
       {0, 0, 1},
       {{1, 1, 1, 2, 1, 1, 3, 1, 1}}},
      {"vt with three values keeps two",
       "vt 0.25 0.5 0.75\nvt 1 2\nv 1 2 3\nvn 0 1 0\nf 1/2/1 1/1/1 1/2/1\n",
       {1, 2, 3},
       {0.25f, 0.5f, 1, 2},
       {0, 1, 0},
       {{1, 2, 1, 1, 1, 1, 1, 2, 1}}},
      {"other lines skipped, keywords only at the start of a line",
       "# v 9 9 9\nmtllib scene.mtl\no thing\ng group\nusemtl steel\ns 1\n\n   \n"
       "vtx 5 5\nV 1 1 1\n  v -1.5e1 +2 .5 v 7 7 7\nvt 1 0\nvn 1 0 0 f 1/1/1 1/1/1 1/1/1\n"
       "f 1/1/1 1/1/1 1/1/1 # trailing comment\n",
       {-15, 2, 0.5f},
       {1, 0},
       {1, 0, 0},
       {{1, 1, 1, 1, 1, 1, 1, 1, 1}}},
      {"blanks around separators, any separator, CRLF, no final newline",
       "v 0 0 0\r\nv 1 1 1\r\nvt 0 1\r\nvn 0 0 1\r\nvn 0 1 0\r\n"
       "f 2 / 1 / 2\t1|1|1 2/1/1\r\nf 1/1/2 2/1/1 1/1/2",
       {0, 0, 0, 1, 1, 1},
       {0, 1},
       {0, 0, 1, 0, 1, 0},
       {{2, 1, 2, 1, 1, 1, 2, 1, 1}, {1, 1, 2, 2, 1, 1, 1, 1, 2}}},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.name);
    ObjMesh mesh;
    mesh.displayList = 77;
    std::string error;
    ASSERT_TRUE(readObjMesh(&mesh, c.text.data(), uint32_t(c.text.size()), &error)) << error;
    EXPECT_EQ(mesh.displayList, 77u);
    ASSERT_EQ(mesh.positionCount * 3, c.positions.size());
    ASSERT_EQ(mesh.texCoordCount * 2, c.texCoords.size());
    ASSERT_EQ(mesh.normalCount * 3, c.normals.size());
    ASSERT_EQ(mesh.faceCount, c.faces.size());
    EXPECT_EQ(std::vector<float>(mesh.positions, mesh.positions + c.positions.size()), c.positions);
    EXPECT_EQ(std::vector<float>(mesh.texCoords, mesh.texCoords + c.texCoords.size()), c.texCoords);
    EXPECT_EQ(std::vector<float>(mesh.normals, mesh.normals + c.normals.size()), c.normals);
    for (size_t f = 0; f < c.faces.size(); ++f) {
      std::array<uint32_t, 9> got;
      for (int k = 0; k < 9; ++k) got[k] = mesh.faces[f].corner[k / 3][k % 3];
      EXPECT_EQ(got, c.faces[f]) << "face " << f;
    }
    freeObjMesh(&mesh);
  }
}

struct Rejected {
  const char* name;
  std::string text;
  int line;
  std::string detail;  // the token or reason the message must name
};

TEST(ObjMesh, RejectsMalformedTextNamingLineAndToken) {
  const std::string head = "v 0 0 0\nvt 0 0\nvn 0 0 1\n";  // lines 1 to 3
  const std::string good = " 1/1/1 1/1/1 1/1/1\n";
  const std::vector<Rejected> cases = {
      {"unreadable number", "v 1 x 3\nf" + good, 1, "\"x\""},
      {"number with trailing junk", head + "vn 0 1.5.2 0\nf" + good, 4, "\"1.5.2\""},
      {"hex and inf are no numbers", "vt 0x10 inf\nf" + good, 1, "\"0x10\""},
      {"control bytes", "v 1 \x1b[31m 3\nf" + good, 1, "\"\\x1b[31m\""},
      {"overflowing number", "v 1e39 0 0\nf" + good, 1, "\"1e39\""},
      {"too few numbers", "v 1 2\n3\nf" + good, 1, "\"v\" needs 3 numbers, found 2"},
      {"empty texture index", head + "f 1//1 1/1/1 1/1/1\n", 4, "\"1//1\""},
      {"position-only corners", head + "f 1 1 1\n", 4, "\"1 1\""},
      {"relative index", head + "f -1/-1/-1 1/1/1 1/1/1\n", 4, "\"-1/-1/-1\""},
      {"index zero", head + "f 1/1/1 0/1/1 1/1/1\n", 4, "\"0/1/1\""},
      {"position beyond the array", head + "f 1/1/1 1/1/1 2/1/1\n", 4, "\"2/1/1\""},
      {"texture beyond the array", head + "f 1/2/1 1/1/1 1/1/1\n", 4, "\"1/2/1\""},
      {"normal beyond the array", head + "f 1/1/1 1/1/3\n", 4, "\"1/1/3\""},
      {"index beyond 32 bits", head + "f 4294967297/1/1 1/1/1 1/1/1\n", 4, "\"4294967297/1/1\""},
      {"two corners", head + "f 1/1/1 1/1/1\n", 4, "\"f\" needs 3 corners, found 2"},
      {"over-long line", "f" + good + "# " + std::string(300, 'x') + "\n", 2, "longer than 255"},
      {"vertices but no faces", "v 0 0 0\nv 1 1 1\n", 2, "no faces"},
      {"empty member", "", 1, "no faces"},
  };
  for (const Rejected& c : cases) {
    SCOPED_TRACE(c.name);
    ObjMesh mesh;
    std::string error;
    EXPECT_FALSE(readObjMesh(&mesh, c.text.data(), uint32_t(c.text.size()), &error));
    EXPECT_EQ(error.substr(0, error.find(':')), std::to_string(c.line)) << error;
    EXPECT_NE(error.find(c.detail), std::string::npos) << error;
    EXPECT_EQ(mesh.positions, nullptr);
    EXPECT_EQ(mesh.faces, nullptr);
  }
  // A missing member reaches the reader as no text at all.
  ObjMesh mesh;
  std::string error;
  EXPECT_FALSE(readObjMesh(&mesh, nullptr, 0, &error));
  EXPECT_EQ(error, "1: no faces");
}

TEST(ObjMeshDeathTest, LoadReportsMemberLineAndEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string text = "v 0 0 0\nv 1 q 0\nf 1/1/1 1/1/1 1/1/1\n";
  ObjMesh mesh;
  EXPECT_EXIT(loadObjMesh(&mesh, "ship.obj", text.data(), uint32_t(text.size())),
              testing::ExitedWithCode(1), "ship\\.obj:2: unreadable number \"q\"");
  EXPECT_EXIT(loadObjMesh(&mesh, "empty.obj", "", 0), testing::ExitedWithCode(1),
              "empty\\.obj:1: no faces");
}

// Feedback-mode capture of one display list: every polygon as its vertices
// (window x, y relative to the viewport origin, colour, texture coordinate).
struct FeedbackVertex {
  float x, y, r, s, t;
};

std::vector<std::vector<FeedbackVertex>> capturePolygons(GLuint list) {
  std::vector<GLfloat> buffer(4096);
  glFeedbackBuffer(GLsizei(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
  glRenderMode(GL_FEEDBACK);
  glCallList(list);
  GLint used = glRenderMode(GL_RENDER);
  std::vector<std::vector<FeedbackVertex>> polygons;
  for (GLint i = 0; i < used;) {
    EXPECT_EQ(GLint(buffer[i]), GL_POLYGON_TOKEN);
    if (GLint(buffer[i]) != GL_POLYGON_TOKEN) break;
    int count = int(buffer[i + 1]);
    i += 2;
    std::vector<FeedbackVertex> polygon;
    for (int v = 0; v < count; ++v, i += 11) {
      // x, y, z, r, g, b, a, s, t, r, q
      polygon.push_back({buffer[i], buffer[i + 1] - 80.0f, buffer[i + 3], buffer[i + 7], buffer[i + 8]});
    }
    polygons.push_back(polygon);
  }
  return polygons;
}

TEST(ObjMesh, DrawsEachCornerWithItsOwnTexCoordAndNormal) {
  useHeadlessContext();
  // Distinct positions, texture coordinates and normals; corners mix the
  // indices so a wrong base, a swapped index or a call after glVertex shows.
  const std::string text =
      "v 10 20 0\nv 300 20 0\nv 10 200 0\n"
      "vt 0.1 0.2\nvt 0.3 0.4\nvt 0.5 0.6\n"
      "vn 0 0 1\nvn 1 0 0\nvn 0 0.6 0.8\n"
      "f 2/3/1 3/1/2 1/2/3\n"
      "f 1/1/1 2/2/2 3/3/3\n";
  ObjMesh mesh;
  std::string error;
  ASSERT_TRUE(readObjMesh(&mesh, text.data(), uint32_t(text.size()), &error)) << error;
  mesh.displayList = glGenLists(1);
  glNewList(mesh.displayList, GL_COMPILE);
  drawObjMesh(&mesh);
  glEndList();

  // Window units in x and y; a white directional light along +z so the
  // colour of a corner is the z part of its normal.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, 640, 0, 320, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const GLfloat black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1}, toward[4] = {0, 0, 1, 0};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
  glLightfv(GL_LIGHT0, GL_POSITION, toward);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_AMBIENT, black);
  glLightfv(GL_LIGHT0, GL_SPECULAR, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  auto polygons = capturePolygons(mesh.displayList);
  glDisable(GL_LIGHT0);
  glDisable(GL_LIGHTING);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);

  // position (x, y), texture (s, t), light
  const std::vector<std::vector<FeedbackVertex>> expected = {
      {{300, 20, 1, 0.5f, 0.6f}, {10, 200, 0, 0.1f, 0.2f}, {10, 20, 0.8f, 0.3f, 0.4f}},
      {{10, 20, 1, 0.1f, 0.2f}, {300, 20, 0, 0.3f, 0.4f}, {10, 200, 0.8f, 0.5f, 0.6f}},
  };
  ASSERT_EQ(polygons.size(), expected.size());
  for (size_t p = 0; p < expected.size(); ++p) {
    ASSERT_EQ(polygons[p].size(), 3u);
    // The driver may start the polygon at another corner; the cycle must match.
    size_t offset = 0;
    while (offset < 3 && std::fabs(polygons[p][offset].x - expected[p][0].x) +
                                 std::fabs(polygons[p][offset].y - expected[p][0].y) > 0.01f)
      ++offset;
    ASSERT_LT(offset, 3u) << "polygon " << p;
    for (size_t v = 0; v < 3; ++v) {
      const FeedbackVertex& got = polygons[p][(v + offset) % 3];
      const FeedbackVertex& want = expected[p][v];
      SCOPED_TRACE("polygon " + std::to_string(p) + " corner " + std::to_string(v));
      EXPECT_NEAR(got.x, want.x, 0.01f);
      EXPECT_NEAR(got.y, want.y, 0.01f);
      EXPECT_NEAR(got.r, want.r, 0.01f);
      EXPECT_NEAR(got.s, want.s, 1e-6f);
      EXPECT_NEAR(got.t, want.t, 1e-6f);
    }
  }
  glDeleteLists(mesh.displayList, 1);
  freeObjMesh(&mesh);
}

}  // namespace
