// The object, lit blob, plane, backdrop, tunnel, sphere and flower scenes on
// the headless context: the state they leave, their clocks and what they draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assets/blob.h"
#include "assets/precalc.h"
#include "scenes/scenes.h"
#include "platform/gl.h"
#include "tests/support/test_support.h"
#include "assets/store.h"

namespace {

// The state the scenes carry from frame to frame, as the timeline hands it to them.
ShowState gState;

constexpr int32_t kMeshId = 7;
constexpr int32_t kStillBlobId = 5;     // spin (0, 0, 0), at (0, 0, -20)
constexpr int32_t kSpinningBlobId = 6;  // spin (30, 50, 70), at (0, 0, -20)

// A quad with normals and texture coordinates, standing in for a loaded OBJ mesh.
void addTestMesh() {
  if (findMeshObject(kMeshId)) return;
  MeshObject* object = addMeshObject(kMeshId, "", "");
  object->mesh.displayList = glGenLists(1);
  glNewList(object->mesh.displayList, GL_COMPILE);
  glBegin(GL_QUADS);
  glNormal3f(-0.3f, 0.3f, 1.0f);
  glTexCoord2f(0, 1);
  glVertex3f(-1, 1, -2);
  glNormal3f(0.3f, 0.3f, 1.0f);
  glTexCoord2f(1, 1);
  glVertex3f(1, 1, -2);
  glNormal3f(0.3f, -0.3f, 1.0f);
  glTexCoord2f(1, 0);
  glVertex3f(1, -1, -2);
  glNormal3f(-0.3f, -0.3f, 1.0f);
  glTexCoord2f(0, 0);
  glVertex3f(-1, -1, -2);
  glEnd();
  glEndList();
}

// A blob object built the way the parser builds one: a 64-cell surface
// compiled into a display list.
void addTestBlob(int32_t id, float spinX, float spinY, float spinZ) {
  if (findBlobObject(id)) return;
  BlobObject* object = addBlobObject(id, "", "");
  object->spin[0] = spinX, object->spin[1] = spinY, object->spin[2] = spinZ;
  object->position[0] = 0, object->position[1] = 0, object->position[2] = -20;
  object->surface.threshold = 1.0f;
  object->surface.addBlob(0, 0, 0, 10, 6);
  object->surface.addBlob(3, 2, 0, 6, 4);
  compileBlobObject(object);
}

void setUpScenes() {
  useSceneContext();
  addTestMesh();
  addTestBlob(kStillBlobId, 0, 0, 0);
  addTestBlob(kSpinningBlobId, 30, 50, 70);
}

// Plain state between cases: blending, fog and texturing off, unit 0 active,
// modelview identity.
void resetState() {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 0);
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_FOG);
  for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE0_ARB}) {
    glActiveTextureARB(unit);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
  }
  glColor4f(1, 1, 1, 1);
  gState.timeOffsetEnabled = 0;
  gState.timeOffset = 0.0f;
  gState.brightness = 1.0f;
  while (glGetError() != GL_NO_ERROR) {
  }
}

// One frame as the timeline runs it; `camera` stands for the transform
// scenes before the entry, `before` for modifiers set earlier in the frame.
void runFrame(SceneCall& call, uint32_t now, const std::function<void()>& camera = {},
              const std::function<void()>& before = {}) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  gState.timeOffsetEnabled = 0;
  if (camera) camera();
  if (before) before();
  callScene(call, now, gState);
}

int differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int count = 0;
  for (size_t i = 0; i + 2 < a.size(); i += 3)
    if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++count;
  return count;
}

// The s and t planes of a texture unit (GL_TEXTURE0_ARB or 1), object or eye.
void expectPlanes(GLenum unit, GLenum which, const std::vector<float>& s,
                  const std::vector<float>& t) {
  const GlSnapshot state = glState();
  const GlUnit& u = state.unit[unit - GL_TEXTURE0_ARB];
  const GLfloat(*planes)[4] = which == GL_OBJECT_PLANE ? u.objectPlane : u.eyePlane;
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(planes[0][i], s[i], 1e-6) << "S plane " << i;
    EXPECT_NEAR(planes[1][i], t[i], 1e-6) << "T plane " << i;
  }
}

GLint genModeOn(GLenum unit) { return glState().unit[unit - GL_TEXTURE0_ARB].genMode[0]; }

void expectLinearFog(float start, float end) {
  const GlSnapshot state = glState();
  EXPECT_EQ(state.fogMode, GL_LINEAR);
  EXPECT_FLOAT_EQ(state.fogStart, start);
  EXPECT_FLOAT_EQ(state.fogEnd, end);
}

// What a scene leaves behind. The state before it is deliberately the
// opposite: blending on with (GL_DST_COLOR, GL_ZERO), depth GL_LESS,
// exponential fog on, both units textured with generation on, unit 0 active.
struct StateCase {
  const char* name;
  SceneHandler scene;
  std::vector<int> textures;
  int32_t param = 0;
  bool blend;
  GLint blendSrc, blendDst;
  GLint depthFunc;
  bool fog;
  bool tex0 = false, gen0 = false, tex1 = false, gen1 = false;  // units 0 and 1
  std::vector<float> colour = {};            // empty: checked by `extra`
  std::optional<std::vector<float>> origin = std::nullopt;  // modelview: no rotation, this translation
  std::function<void()> extra = {};
};

constexpr float kF = 0.5f;  // the fade at the frame the table runs

TEST(Scenes3dTest, EachSceneLeavesItsState) {
  setUpScenes();
  const std::vector<float> faded = {kF, kF, kF, kF};
  const std::vector<float> fadedOpaque = {kF, kF, kF, 1};
  const std::vector<float> camera = {0, 0, -5};
  const std::vector<StateCase> cases = {
      {.name = "SHOWOBJ", .scene = sceneShowObj, .textures = {1, 2}, .param = kMeshId,
       .blend = true, .blendSrc = GL_DST_COLOR, .blendDst = GL_ZERO, .depthFunc = GL_LESS,
       .fog = true, .colour = faded, .origin = camera},
      {.name = "BLOBOBJ", .scene = sceneBlobObj, .textures = {1, 2}, .param = kStillBlobId,
       .blend = false, .blendSrc = GL_DST_COLOR, .blendDst = GL_ZERO, .depthFunc = GL_LEQUAL,
       .fog = true, .colour = faded, .origin = std::vector<float>{0, 0, -25}},
      {.name = "LIGHTBLOBS", .scene = sceneLightBlobs, .textures = {1, 2}, .blend = false,
       .blendSrc = GL_ONE, .blendDst = GL_ONE, .depthFunc = GL_LEQUAL, .fog = true,
       .colour = faded, .origin = std::vector<float>{0, 0, -12.2f},
       .extra = [] { EXPECT_TRUE(glIsEnabled(GL_NORMALIZE)); }},
      {.name = "THREEBLOBS", .scene = sceneThreeBlobs, .textures = {1, 2, 3, 4}, .blend = false,
       .blendSrc = GL_ONE, .blendDst = GL_ONE, .depthFunc = GL_LEQUAL, .fog = true,
       .origin = camera,
       .extra =
           [] {
             // The last vertex colour of the third surface: f x light in all four.
             GLfloat c[4];
             glGetFloatv(GL_CURRENT_COLOR, c);
             EXPECT_FLOAT_EQ(c[0], c[3]);
             EXPECT_FLOAT_EQ(c[1], c[3]);
             EXPECT_FLOAT_EQ(c[2], c[3]);
             EXPECT_LE(c[3], kF);
           }},
      {.name = "PLANE", .scene = scenePlane, .textures = {1, 2, 3, 4}, .blend = false,
       .blendSrc = GL_ZERO, .blendDst = GL_ONE_MINUS_SRC_COLOR, .depthFunc = GL_LEQUAL,
       .fog = false, .colour = {1, 1, 1, 1}, .origin = std::vector<float>{0, -1, -3},
       .extra =
           [] {
             expectLinearFog(33, 53);
             EXPECT_EQ(genModeOn(GL_TEXTURE0_ARB), GL_OBJECT_LINEAR);
             expectPlanes(GL_TEXTURE0_ARB, GL_OBJECT_PLANE, {0.401f, 0, 0, 0}, {0, 0, 0.401f, 0});
             EXPECT_EQ(gState.backdropPrimitive, static_cast<GLenum>(GL_LINE_STRIP));
           }},
      {.name = "2PLANES", .scene = sceneTwoPlanes, .textures = {1, 2, 3, 4}, .blend = false,
       .blendSrc = GL_ZERO, .blendDst = GL_ONE_MINUS_SRC_COLOR, .depthFunc = GL_LEQUAL,
       .fog = false, .colour = fadedOpaque, .origin = std::vector<float>{0, -1, -3},
       .extra = [] { expectLinearFog(0, 29); }},
      {.name = "BACKSPHERE", .scene = sceneBackSphere, .textures = {1, 2, 3}, .blend = false,
       .blendSrc = GL_DST_COLOR, .blendDst = GL_ZERO, .depthFunc = GL_LEQUAL, .fog = false,
       .colour = fadedOpaque,
       .extra =
           [] {
             expectLinearFog(33, 53);
             EXPECT_EQ(genModeOn(GL_TEXTURE0_ARB), GL_OBJECT_LINEAR);
             expectPlanes(GL_TEXTURE0_ARB, GL_OBJECT_PLANE, {0.041f, 0, 0, 0}, {0, 0, 0.041f, 0});
             EXPECT_EQ(genModeOn(GL_TEXTURE1_ARB), GL_EYE_LINEAR);
             expectPlanes(GL_TEXTURE1_ARB, GL_EYE_PLANE, {0.171f, 0, 0, 0}, {0, 0.171f, 0.171f, 0});
           }},
      {.name = "TUNNEL", .scene = sceneTunnel, .textures = {1, 2}, .blend = true,
       .blendSrc = GL_SRC_ALPHA, .blendDst = GL_ONE_MINUS_SRC_ALPHA, .depthFunc = GL_LEQUAL,
       .fog = false, .colour = faded,
       .extra =
           [] {
             expectLinearFog(0, 3);
             EXPECT_EQ(genModeOn(GL_TEXTURE1_ARB), GL_OBJECT_LINEAR);
             expectPlanes(GL_TEXTURE1_ARB, GL_OBJECT_PLANE, {-1.249f, 0, 0, 0}, {0, 0, -1.249f, 0});
           }},
      {.name = "JUMPINSPHERE", .scene = sceneJumpInSphere, .textures = {1, 2}, .blend = false,
       .blendSrc = GL_ONE, .blendDst = GL_ONE, .depthFunc = GL_ALWAYS, .fog = false,
       .colour = fadedOpaque},
      // Only the active unit is switched off; unit 1 keeps what it had.
      {.name = "LIGHTSPHERE", .scene = sceneLightSphere, .textures = {3}, .blend = true,
       .blendSrc = GL_ONE, .blendDst = GL_ONE, .depthFunc = GL_ALWAYS, .fog = true,
       .gen0 = true, .tex1 = true, .gen1 = true,
       .colour = {0.2f * kF, 0.2f * kF, 0.2f * kF, 1}},
      {.name = "FLOWER", .scene = sceneFlower, .textures = {1, 2}, .param = kSpinningBlobId,
       .blend = false, .blendSrc = GL_DST_COLOR, .blendDst = GL_ZERO, .depthFunc = GL_LEQUAL,
       .fog = true, .colour = faded, .origin = camera},
      {.name = "FLOWERSHADE", .scene = sceneFlowerShade, .textures = {1, 2},
       .param = kSpinningBlobId, .blend = false, .blendSrc = GL_DST_COLOR, .blendDst = GL_ZERO,
       .depthFunc = GL_LEQUAL, .fog = true, .colour = faded, .origin = camera},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetState();
    gState.backdropPrimitive = GL_POLYGON;
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    glDepthFunc(GL_LESS);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_EXP);
    for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE0_ARB}) {
      glActiveTextureARB(unit);
      glEnable(GL_TEXTURE_2D);
      glEnable(GL_TEXTURE_GEN_S);
      glEnable(GL_TEXTURE_GEN_T);
    }
    // Fade-in from 1000 to 2000 ms, first frame at 1000, drawn at 1500: f = 0.5.
    SceneCall call{.scene = c.scene, .fadeInEnd = 2000, .param = c.param,
                   .textures = textureList(c.textures), .firstTime = 1000};
    runFrame(call, 1500, [] { glTranslatef(0, 0, -5); });
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const GlSnapshot after = glState();
    EXPECT_EQ(bool(after.blend), c.blend);
    EXPECT_EQ(after.blendSrc, c.blendSrc);
    EXPECT_EQ(after.blendDst, c.blendDst);
    EXPECT_EQ(after.depthFunc, c.depthFunc);
    EXPECT_EQ(bool(after.fog), c.fog);
    EXPECT_EQ(after.activeUnit, GL_TEXTURE0_ARB);
    EXPECT_EQ(after.matrixMode, GL_MODELVIEW);
    EXPECT_TRUE(after.depthTest);
    const bool tex[2] = {c.tex0, c.tex1}, gen[2] = {c.gen0, c.gen1};
    for (int u = 0; u < 2; ++u) {
      EXPECT_EQ(bool(after.unit[u].texture2d), tex[u]) << "unit " << u;
      EXPECT_EQ(bool(after.unit[u].gen[0]), gen[u]) << "unit " << u << " s";
      EXPECT_EQ(bool(after.unit[u].gen[1]), gen[u]) << "unit " << u << " t";
    }
    if (!c.colour.empty()) {
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(after.color[i], c.colour[i], 1e-6) << "colour " << i;
    }
    if (c.origin) {
      const GLfloat* m = after.modelview;
      for (int i = 0; i < 12; ++i) EXPECT_NEAR(m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-6) << i;
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(m[12 + i], (*c.origin)[i], 1e-5) << "origin " << i;
    }
    if (c.extra) c.extra();
  }
  gState.backdropPrimitive = GL_POLYGON;
}

// A missing texture list or an unknown object draws nothing and reads nothing.
TEST(Scenes3dTest, MissingTexturesOrObjectDrawNothing) {
  setUpScenes();
  TextureRef* textures = textureList({1, 2, 3, 4});
  struct Case {
    const char* name;
    SceneHandler handler;
    int32_t param;
    const TextureRef* textures;
  };
  const std::vector<Case> cases = {
      {"SHOWOBJ", sceneShowObj, kMeshId, nullptr},
      {"SHOWOBJ unknown", sceneShowObj, 99, textures},
      {"BLOBOBJ", sceneBlobObj, kStillBlobId, nullptr},
      {"BLOBOBJ unknown", sceneBlobObj, -1, textures},
      {"FLOWER", sceneFlower, kSpinningBlobId, nullptr},
      {"FLOWER unknown", sceneFlower, 99, textures},
      {"FLOWERSHADE unknown", sceneFlowerShade, 99, textures},
      {"LIGHTBLOBS", sceneLightBlobs, 0, nullptr},
      {"THREEBLOBS", sceneThreeBlobs, 0, nullptr},
      {"PLANE", scenePlane, 0, nullptr},
      {"2PLANES", sceneTwoPlanes, 0, nullptr},
      {"BACKSPHERE", sceneBackSphere, 0, nullptr},
      {"TUNNEL", sceneTunnel, 0, nullptr},
      {"JUMPINSPHERE", sceneJumpInSphere, 0, nullptr},
      {"LIGHTSPHERE", sceneLightSphere, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetState();
    SceneCall call{.scene = c.handler, .param = c.param, .textures = c.textures};
    runFrame(call, 5000, [] { glTranslatef(0, 0, -5); });
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint8_t> frame = readFrame();
    EXPECT_EQ(differingPixels(frame, std::vector<uint8_t>(frame.size(), 0)), 0);
    EXPECT_EQ(call.firstTime, 5000u);
  }
}

// Scenes moving with the music time show the same picture whenever their
// entry started; scenes with a local clock show the same picture at the same
// local time. Each case also shows motion within 700 ms, so sameness means
// something.
TEST(Scenes3dTest, ClocksDriveTheMotion) {
  setUpScenes();
  struct Case {
    const char* name;
    SceneHandler handler;
    int32_t param;
    bool absolute;
  };
  const std::vector<Case> cases = {
      {"BLOBOBJ", sceneBlobObj, kSpinningBlobId, true},
      {"FLOWER", sceneFlower, kSpinningBlobId, true},
      {"FLOWERSHADE", sceneFlowerShade, kSpinningBlobId, true},
      {"LIGHTBLOBS", sceneLightBlobs, 0, true},
      {"THREEBLOBS", sceneThreeBlobs, 0, true},
      {"JUMPINSPHERE", sceneJumpInSphere, 0, true},
      {"PLANE", scenePlane, 0, false},
      {"2PLANES", sceneTwoPlanes, 0, false},
      {"BACKSPHERE", sceneBackSphere, 0, false},
      {"TUNNEL", sceneTunnel, 0, false},
      {"LIGHTSPHERE", sceneLightSphere, 0, false},
  };
  TextureRef* textures = textureList({2, 1, 4, 3});
  auto frameAt = [&](const Case& c, uint32_t now, uint32_t firstTime) {
    resetState();
    SceneCall call{.scene = c.handler, .end = 200000, .fadeOutStart = 200000, .param = c.param,
                   .textures = textures, .firstTime = firstTime};
    runFrame(call, now, [] { glTranslatef(0, 0, -7); });
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return readFrame();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> reference = frameAt(c, 20000, 5000);
    std::vector<uint8_t> same = c.absolute ? frameAt(c, 20000, 12000) : frameAt(c, 50000, 35000);
    std::vector<uint8_t> later = frameAt(c, 20700, 5000);
    EXPECT_EQ(differingPixels(reference, same), 0);
    EXPECT_GT(differingPixels(reference, later), 500);
  }
}

// BLOBOBJ's spin takes the enabled time offset at half rate, as music time.
TEST(Scenes3dTest, BlobObjPoseFollowsTheTimeOffset) {
  setUpScenes();
  TextureRef* textures = textureList({1});
  auto poseAt = [&](uint32_t now, bool offset) {
    resetState();
    gState.timeOffset = 2.0f;
    SceneCall call{.scene = sceneBlobObj, .start = 0, .end = 200000, .fadeInEnd = 0,
                   .fadeOutStart = 200000, .param = kSpinningBlobId, .textures = textures,
                   .firstTime = 1000};
    runFrame(call, now, {}, [offset] { gState.timeOffsetEnabled = offset ? 1 : 0; });
    std::vector<float> m(16);
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    return m;
  };
  std::vector<float> withOffset = poseAt(30000, true);
  std::vector<float> later = poseAt(32000, false);
  std::vector<float> without = poseAt(30000, false);
  float moved = 0;
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(withOffset[i], later[i], 1e-4) << i;
    moved = std::max(moved, std::fabs(withOffset[i] - without[i]));
  }
  EXPECT_GT(moved, 0.1f);
}

// The backdrop is solid until the first PLANE frame and wire from then on.
TEST(Scenes3dTest, BackSphereTurnsToWiresAfterPlane) {
  setUpScenes();
  TextureRef* textures = textureList({1, 2, 3});
  auto coveredPixels = [&] {
    resetState();
    SceneCall call{.scene = sceneBackSphere, .textures = textures, .firstTime = 1000};
    runFrame(call, 3000);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint8_t> frame = readFrame();
    int covered = 0;
    for (int y = 80; y < 400; ++y)
      for (int x = 0; x < 640; ++x) {
        Rgb p = pixelAt(frame, x, y);
        if (p.r + p.g + p.b > 30) ++covered;
      }
    return covered;
  };
  const int viewport = 640 * 320;
  gState.backdropPrimitive = GL_POLYGON;
  EXPECT_GT(coveredPixels(), viewport * 99 / 100);
  EXPECT_EQ(gState.backdropPrimitive, static_cast<GLenum>(GL_POLYGON));

  resetState();
  SceneCall plane{.scene = scenePlane, .textures = textures, .firstTime = 1000};
  runFrame(plane, 3000);
  EXPECT_EQ(gState.backdropPrimitive, static_cast<GLenum>(GL_LINE_STRIP));
  EXPECT_LT(coveredPixels(), viewport / 2);
  gState.backdropPrimitive = GL_POLYGON;
}

// At fade 0 the silhouette has alpha 0 and the lit copies add black; at full
// strength the same frame changes.
TEST(Scenes3dTest, ThreeBlobsAtFadeZeroLeaveTheFrame) {
  setUpScenes();
  TextureRef* textures = textureList({1, 2, 3, 4});
  auto drawOver = [&](uint32_t fadeInEnd, std::vector<uint8_t>* before) {
    resetState();
    glClearColor(0.5f, 0.4f, 0.3f, 1.0f);
    SceneCall call{.scene = sceneThreeBlobs, .fadeInEnd = fadeInEnd, .textures = textures};
    runFrame(call, 2000, [&] {
      glTranslatef(0, 0, -4);
      *before = readFrame();
    });
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return readFrame();
  };
  std::vector<uint8_t> before;
  std::vector<uint8_t> faded = drawOver(3000, &before);  // first frame: local 0, f = 0
  EXPECT_EQ(differingPixels(before, faded), 0);
  std::vector<uint8_t> full = drawOver(1000, &before);
  EXPECT_GT(differingPixels(before, full), 2000);
}

// The tube's vertices, captured in feedback mode under a wide orthographic
// projection and taken back into the tube's own frame.
struct TubeExtent {
  int triangles = 0;
  double maxX = 0, maxY = 0, minZ = 1e9, maxZ = -1e9;
};

TubeExtent drawTunnelInFeedback(SceneCall& call, uint32_t now) {
  resetState();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(-10, 10, -10, 10, -10, 10);
  glMatrixMode(GL_MODELVIEW);
  std::vector<GLfloat> buffer(16384);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
  glRenderMode(GL_FEEDBACK);
  runFrame(call, now);
  GLint used = glRenderMode(GL_RENDER);
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  TubeExtent extent;
  EXPECT_GT(used, 0);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  for (GLint i = 0; i < used;) {
    GLint token = static_cast<GLint>(buffer[i++]);
    if (token != GL_POLYGON_TOKEN) {
      ADD_FAILURE() << "unexpected feedback token " << token;
      break;
    }
    GLint count = static_cast<GLint>(buffer[i++]);
    // The driver hands quads back as two triangles each.
    EXPECT_EQ(count, 3);
    ++extent.triangles;
    for (GLint v = 0; v < count; ++v, i += 3) {
      // Window to eye coordinates, then through the inverse of the rigid modelview.
      double eye[3] = {((buffer[i] - viewport[0]) / viewport[2] * 2 - 1) * 10,
                       ((buffer[i + 1] - viewport[1]) / viewport[3] * 2 - 1) * 10,
                       -(buffer[i + 2] * 2 - 1) * 10};
      double d[3] = {eye[0] - m[12], eye[1] - m[13], eye[2] - m[14]};
      double x = m[0] * d[0] + m[1] * d[1] + m[2] * d[2];
      double y = m[4] * d[0] + m[5] * d[1] + m[6] * d[2];
      double z = m[8] * d[0] + m[9] * d[1] + m[10] * d[2];
      extent.maxX = std::max(extent.maxX, std::fabs(x));
      extent.maxY = std::max(extent.maxY, std::fabs(y));
      extent.minZ = std::min(extent.minZ, z);
      extent.maxZ = std::max(extent.maxZ, z);
    }
  }
  return extent;
}

TEST(Scenes3dTest, TunnelRadiiAndStartTime) {
  setUpScenes();
  TextureRef* textures = textureList({1, 2});
  gState.tunnelStart = 0;
  SceneCall first{.scene = sceneTunnel, .start = 4000, .fadeInEnd = 4000, .textures = textures};
  // First frame: A = 2. The backdrop lies outside the volume and is dropped.
  TubeExtent extent = drawTunnelInFeedback(first, 5000);
  EXPECT_EQ(extent.triangles, 2 * 256);
  EXPECT_NEAR(extent.maxX, 1.0 / ((std::sin(1.0) + 0.11) * 4.9 + 1), 1e-4);
  EXPECT_NEAR(extent.maxY, 1.0 / ((std::cos(4.0) + 1.1) * 4.9), 1e-4);
  EXPECT_NEAR(extent.minZ, 0.0, 1e-4);
  EXPECT_NEAR(extent.maxZ, 8.0, 1e-4);
  EXPECT_EQ(first.firstTime, 5000u);
  EXPECT_EQ(gState.tunnelStart, 5000u);

  // Ten seconds on: A = 3.
  extent = drawTunnelInFeedback(first, 15000);
  EXPECT_NEAR(extent.maxX, 1.0 / ((std::sin(1.5) + 0.2 / 3 * 1.1) * 4.9 + 1), 1e-4);
  EXPECT_NEAR(extent.maxY, 1.0 / ((std::cos(6.0) + 1.1) * 4.9), 1e-4);
  EXPECT_EQ(gState.tunnelStart, 5000u);

  // A second entry restarts the shared start time at its own first frame.
  SceneCall second{.scene = sceneTunnel, .start = 9000, .fadeInEnd = 9000, .textures = textures};
  drawTunnelInFeedback(second, 16000);
  EXPECT_EQ(gState.tunnelStart, 16000u);
}

// TUNNEL leaves its unit-1 object planes; BLOBOBJ textures with them.
TEST(Scenes3dTest, BlobObjUsesTheUnitOnePlanesTunnelLeaves) {
  setUpScenes();
  TextureRef* tunnelTextures = textureList({1, 2});
  TextureRef* blobTextures = textureList({3, 2});  // white sphere map, gradient on unit 1
  auto drawBlob = [&] {
    SceneCall call{.scene = sceneBlobObj, .param = kStillBlobId, .textures = blobTextures,
                   .firstTime = 1000};
    runFrame(call, 3000);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return readFrame();
  };
  resetState();
  const GLfloat defaultS[4] = {1, 0, 0, 0}, defaultT[4] = {0, 1, 0, 0};
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glTexGenfv(GL_S, GL_OBJECT_PLANE, defaultS);
  glTexGenfv(GL_T, GL_OBJECT_PLANE, defaultT);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  std::vector<uint8_t> withDefaults = drawBlob();

  resetState();
  SceneCall tunnel{.scene = sceneTunnel, .textures = tunnelTextures, .firstTime = 1000};
  runFrame(tunnel, 3000);
  std::vector<uint8_t> afterTunnel = drawBlob();
  EXPECT_EQ(genModeOn(GL_TEXTURE1_ARB), GL_OBJECT_LINEAR);
  expectPlanes(GL_TEXTURE1_ARB, GL_OBJECT_PLANE, {-1.249f, 0, 0, 0}, {0, 0, -1.249f, 0});
  EXPECT_GT(differingPixels(withDefaults, afterTunnel), 1000);
}

// 2PLANES runs at half speed up to 217765 ms of music and at an eighth after:
// the same pose then needs four times the local time.
TEST(Scenes3dTest, TwoPlanesSlowsDownAfterItsMark) {
  setUpScenes();
  TextureRef* textures = textureList({1, 2, 3, 4});
  auto frameAt = [&](uint32_t now, uint32_t firstTime) {
    resetState();
    SceneCall call{.scene = sceneTwoPlanes, .start = 200000, .end = 240000, .fadeInEnd = 200000,
                   .fadeOutStart = 240000, .textures = textures, .firstTime = firstTime};
    runFrame(call, now);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return readFrame();
  };
  std::vector<uint8_t> atMark = frameAt(217765, 215765);      // local 2 s: T = 1
  std::vector<uint8_t> afterMark = frameAt(217766, 209766);   // local 8 s: T = 1
  std::vector<uint8_t> sameLocal = frameAt(217766, 215766);   // local 2 s: T = 0.25
  EXPECT_EQ(differingPixels(atMark, afterMark), 0);
  EXPECT_GT(differingPixels(atMark, sameLocal), 1000);
}

// Texture lists shorter than the scene needs fall back to their last entry.
TEST(Scenes3dTest, ShortTextureListsUseTheLastTexture) {
  setUpScenes();
  auto backSphere = [](const std::vector<int>& ids) {
    resetState();
    SceneCall call{.scene = sceneBackSphere, .textures = textureList(ids), .firstTime = 1000};
    runFrame(call, 3000);
    return readFrame();
  };
  gState.backdropPrimitive = GL_POLYGON;
  std::vector<uint8_t> third = backSphere({4, 1, 2, 3});
  EXPECT_EQ(differingPixels(third, backSphere({1, 2})), 0);
  EXPECT_EQ(differingPixels(third, backSphere({2})), 0);
  EXPECT_GT(differingPixels(third, backSphere({4, 2, 1})), 1000);
}

}  // namespace
