// OBJ meshes: the accepted subset, rejected input with its line and token, and
// the per-corner order of the drawing on the headless context.
#include "assets/objmesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assets/store.h"
#include "platform/gl.h"
#include "scenes/scenes.h"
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
      {"a quad is two triangles of its winding",
       "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1 4/1/1\n",
       {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
       {0, 0},
       {0, 0, 1},
       {{1, 1, 1, 2, 1, 1, 3, 1, 1}, {1, 1, 1, 3, 1, 1, 4, 1, 1}}},
      {"corner forms, relative and forward indices",
       "vn 0 0 1\nvt 0.5 0.5\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
       "f 1/1/1 -2/-1/-1 3/1/1\n"  // relative to what is read so far
       "f 3/1/1 2/1/2 4/2/1\n"     // position 4 and normal 2 come later
       "v 1 1 0\nvn 1 0 0\nvt 0.25 0.75\n",
       {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0},
       {0.5f, 0.5f, 0.25f, 0.75f},
       {0, 0, 1, 1, 0, 0},
       {{1, 1, 1, 2, 1, 1, 3, 1, 1}, {3, 1, 1, 2, 1, 2, 4, 2, 1}}},
      {"numbers as strtof reads them, lines of any length",
       "v 3.1+e2 0x10 1e-50\nvt 1\nvn 0 0 1\nf 1/1/1 1/1/1 1/1/1 # " + std::string(400, 'x') + "\n",
       {3.1f, 16, 0},
       {1, 0},
       {0, 0, 1},
       {{1, 1, 1, 1, 1, 1, 1, 1, 1}}},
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
      {"infinity draws nothing", head + "vn 0 inf 0\nf" + good, 4, "\"inf\""},
      {"nor does NaN", "vt 0 nan\nf" + good, 1, "\"nan\""},
      {"control bytes", "v 1 \x1b[31m 3\nf" + good, 1, "\"\\x1b[31m\""},
      {"overflowing number", "v 1e39 0 0\nf" + good, 1, "\"1e39\""},
      {"too few numbers", "v 1 2\n3\nf" + good, 1, "\"v\" needs 3 numbers, found 2"},
      {"corner ending in a separator", head + "f 1/1/1 1/1/1 1/\n", 4, "\"1/\" ends in a separator"},
      {"normal index missing", head + "f 1/1/1 1/1/1 1/1/\n", 4, "\"1/1/\" lacks its normal index"},
      {"relative index before the first", head + "f 1/1/1 1/-2/1 1/1/1\n", 4, "\"1/-2/1\""},
      {"sign without digits", head + "f 1/1/1 -/1/1 1/1/1\n", 4, "\"-/1/1\""},
      {"index zero", head + "f 1/1/1 0/1/1 1/1/1\n", 4, "\"0/1/1\""},
      {"position beyond the array", head + "f 1/1/1 1/1/1 2/1/1\n", 4, "\"2/1/1\""},
      {"texture beyond the array", head + "f 1/2/1 1/1/1 1/1/1\n", 4, "\"1/2/1\""},
      {"normal beyond the array", head + "f 1/1/1 1/1/3\n", 4, "\"1/1/3\""},
      {"index beyond 32 bits", head + "f 4294967297/1/1 1/1/1 1/1/1\n", 4, "\"4294967297/1/1\""},
      {"two corners", head + "f 1/1/1 1/1/1\n", 4, "\"f\" needs 3 corners, found 2"},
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

// Twice the signed area of a triangle seen along `axis` (0 x, 1 y, 2 z).
double signedArea2(const ObjMesh& mesh, const ObjFace& face, int axis) {
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  const float* a = &mesh.positions[(face.corner[0][0] - 1) * 3];
  const float* b = &mesh.positions[(face.corner[1][0] - 1) * 3];
  const float* c = &mesh.positions[(face.corner[2][0] - 1) * 3];
  return double(b[u] - a[u]) * (c[v] - a[v]) - double(b[v] - a[v]) * (c[u] - a[u]);
}

// A fan from the first corner of a concave outline lays triangles outside it
// (turned the other way) and over each other: every triangle must keep the
// outline's winding and together they must cover exactly its area.
TEST(ObjMesh, SplitsConcavePolygonsIntoTrianglesInsideThem) {
  struct Outline {
    const char* name;
    std::string text;
    int axis;
    double area2;  // twice the outline's signed area along the axis
  };
  const std::vector<Outline> cases = {
      // A square notched on its left side: a fan from its first corner runs
      // across the notch.
      {"notched square, counter-clockwise in xy",
       "v 2 1 0\nv 0 0 0\nv 4 0 0\nv 4 4 0\nv 0 4 0\nf 2 3 4 5 1\n", 2, 2 * 12.0},
      // An L in the xz plane facing -y, with collinear corners along an edge.
      {"L in xz facing down, collinear corners",
       "v 0 0 0\nv 0 0 3\nv 1 0 3\nv 1 0 1\nv 2 0 1\nv 3 0 1\nv 3 0 0\nv 2 0 0\nv 1 0 0\n"
       "f 9 8 7 6 5 4 3 2 1\n",
       1, -2 * 5.0},
  };
  for (const Outline& c : cases) {
    SCOPED_TRACE(c.name);
    ObjMesh mesh;
    std::string error;
    ASSERT_TRUE(readObjMesh(&mesh, c.text.data(), uint32_t(c.text.size()), &error)) << error;
    ASSERT_EQ(mesh.faceCount, mesh.positionCount - 2);
    double sum = 0;
    for (uint32_t f = 0; f < mesh.faceCount; ++f) {
      double area = signedArea2(mesh, mesh.faces[f], c.axis);
      EXPECT_GE(area * c.area2, 0.0) << "triangle " << f << " turned over";
      sum += area;
    }
    EXPECT_NEAR(sum, c.area2, 1e-9);
    freeObjMesh(&mesh);
  }
}

// A roof of two faces whose ridge is written twice (a seam): the ridge's
// normal is shared by both copies and leans halfway; the eaves keep their
// face's own; corners without a texture coordinate get (0, 0).
TEST(ObjMesh, MakesSmoothNormalsAndZeroTexCoordsWhereTheFileHasNone) {
  const std::string text =
      "v -1 0 0\nv 0 1 0\nv 0 1 1\nv -1 0 1\n"   // left slope
      "v 0 1 0\nv 0 1 1\nv 1 0 1\nv 1 0 0\n"     // right slope, its own ridge corners
      "vt 0.5 0.5\n"
      "f 1/1 4/1 3/1 2/1\nf 5 6 7 8\n";
  ObjMesh mesh;
  std::string error;
  ASSERT_TRUE(readObjMesh(&mesh, text.data(), uint32_t(text.size()), &error)) << error;
  ASSERT_EQ(mesh.faceCount, 4u);
  const float h = std::sqrt(0.5f);
  auto normalOf = [&](const uint32_t* corner) {
    const float* n = &mesh.normals[(corner[2] - 1) * 3];
    return std::array<float, 3>{n[0], n[1], n[2]};
  };
  for (uint32_t f = 0; f < mesh.faceCount; ++f) {
    for (const uint32_t* corner : mesh.faces[f].corner) {
      const float* p = &mesh.positions[(corner[0] - 1) * 3];
      std::array<float, 3> n = normalOf(corner);
      SCOPED_TRACE("face " + std::to_string(f) + " position " + std::to_string(corner[0]));
      if (p[1] == 1) {
        EXPECT_NEAR(n[0], 0, 1e-6);
        EXPECT_NEAR(n[1], 1, 1e-6);
      } else {
        EXPECT_NEAR(n[0], p[0] * h, 1e-6);
        EXPECT_NEAR(n[1], h, 1e-6);
      }
      EXPECT_NEAR(n[2], 0, 1e-6);
      const float* t = &mesh.texCoords[(corner[1] - 1) * 2];
      EXPECT_EQ(t[0], f < 2 ? 0.5f : 0.0f);
      EXPECT_EQ(t[1], f < 2 ? 0.5f : 0.0f);
    }
  }
  freeObjMesh(&mesh);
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

// Files written by real exporters (Debian's assimp-testmodels): each loads,
// or is refused with a reason its maker can act on.
const char kModellerFiles[] = "/usr/share/assimp/models";

std::vector<std::filesystem::path> modellerObjFiles() {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(kModellerFiles)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kModellerFiles)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (entry.is_regular_file() && ext == ".obj") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ObjMesh, ReadsWhatModellersExport) {
  const auto files = modellerObjFiles();
  if (files.empty()) GTEST_SKIP() << kModellerFiles << " is missing: install assimp-testmodels";
  const std::map<std::string, std::string> refused = {
      {"box_UTF16BE.obj", "1: UTF-16 text; save the mesh as UTF-8 or ASCII"},
      {"point_cloud.obj", "17: no faces"},
      {"testpoints.obj", "are not drawn"},
      {"testline.obj", "are not drawn"},
      {"empty.obj", "1: no faces"},
      {"malformed.obj", "23: corner \"12\" has a position index beyond the 8 positions"},
      {"malformed2.obj", "23: \"f\" needs 3 corners, found 0"},
  };
  int loaded = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    const std::string text = readFile(path.string());
    ObjMesh mesh;
    std::string error;
    bool ok = readObjMesh(&mesh, text.data(), uint32_t(text.size()), &error);
    auto reason = refused.find(path.filename().string());
    if (reason == refused.end()) {
      EXPECT_TRUE(ok) << error;
      loaded += ok;
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(reason->second), std::string::npos) << error;
    }
    freeObjMesh(&mesh);
  }
  EXPECT_GE(loaded, 15);
}

// A handful drawn by SHOWOBJ, fitted to the view: the sphere map follows the
// normals (read or made), so a lit mesh shows many shades, not a flat patch.
TEST(ObjMesh, ModellersMeshesDrawLitInShowObj) {
  const std::string dir = std::string(kModellerFiles) + "/OBJ/";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is missing: install assimp-testmodels";
  useSceneContext();
  const char* names[] = {"WusonOBJ.obj", "spider.obj", "box.obj", "concave_polygon.obj", "regr01.obj",
                         "cube_usemtl.obj"};
  int32_t id = 100;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string text = readFile(dir + name);
    MeshObject* object = addMeshObject(++id, name, "m");
    std::string error;
    ASSERT_TRUE(readObjMesh(&object->mesh, text.data(), uint32_t(text.size()), &error)) << error;
    compileMeshObject(object);
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (uint32_t i = 0; i < object->mesh.positionCount * 3; ++i) {
      low[i % 3] = std::min(low[i % 3], object->mesh.positions[i]);
      high[i % 3] = std::max(high[i % 3], object->mesh.positions[i]);
    }
    float radius = 0;
    for (int k = 0; k < 3; ++k) radius = std::max(radius, (high[k] - low[k]) / 2);
    ASSERT_GT(radius, 0);

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_BLEND);
    glDepthFunc(GL_LEQUAL);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -4);
    glRotatef(25, 1, 0, 0);
    glRotatef(35, 0, 1, 0);
    glScalef(1.2f / radius, 1.2f / radius, 1.2f / radius);
    glTranslatef(-(low[0] + high[0]) / 2, -(low[1] + high[1]) / 2, -(low[2] + high[2]) / 2);
    SceneCall call{.scene = sceneShowObj, .param = id, .textures = textureList({3, 2})};
    callScene(call, 5000, *new ShowState);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<uint8_t> frame = readFrame();
    int lit = 0;
    std::set<int> shades;
    for (size_t i = 0; i + 2 < frame.size(); i += 3) {
      if (frame[i] + frame[i + 1] + frame[i + 2] < 24) continue;
      ++lit;
      shades.insert(frame[i] << 16 | frame[i + 1] << 8 | frame[i + 2]);
    }
    EXPECT_GT(lit, 640 * 320 / 200) << "covers too little of the view";
    EXPECT_GT(shades.size(), 40u) << "too few shades for a lit surface";
  }
}

}  // namespace
