// Frame time of the object, lit blob, plane, backdrop, tunnel, sphere and
// flower scenes on the headless backend: each scene alone in a frame with
// typical arguments, finished with glFinish so the rasterisation is counted.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_context.h"
#include "archive/archive.h"
#include "assets/precalc.h"
#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "assets/store.h"

namespace {

constexpr int32_t kBenchMeshId = 40;
constexpr int32_t kBenchBlobId = 40;

// A UV sphere of 32 x 16 segments (1024 triangles) as an OBJ mesh's display list.
void addBenchMesh() {
  if (findMeshObject(kBenchMeshId) != nullptr) return;
  MeshObject* object = addMeshObject(kBenchMeshId, "", "");
  object->mesh.displayList = glGenLists(1);
  glNewList(object->mesh.displayList, GL_COMPILE);
  auto corner = [](int i, int j) {
    float a = 6.2831855f * static_cast<float>(i) / 32.0f, b = 3.1415927f * static_cast<float>(j) / 16.0f;
    float n[3] = {std::sin(b) * std::cos(a), std::cos(b), std::sin(b) * std::sin(a)};
    glTexCoord2f(static_cast<float>(i) / 32.0f, static_cast<float>(j) / 16.0f);
    glNormal3fv(n);
    glVertex3f(2 * n[0], 2 * n[1], 2 * n[2]);
  };
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 16; ++j) {
      glBegin(GL_POLYGON);
      corner(i, j), corner(i + 1, j), corner(i + 1, j + 1);
      glEnd();
      glBegin(GL_POLYGON);
      corner(i, j), corner(i + 1, j + 1), corner(i, j + 1);
      glEnd();
    }
  glEndList();
}

// A blob object as the parser makes one: 64-cell grid, three blobs, compiled.
void addBenchBlob() {
  if (findBlobObject(kBenchBlobId) != nullptr) return;
  BlobObject* object = addBlobObject(kBenchBlobId, "", "");
  object->spin[0] = 20, object->spin[1] = 35, object->spin[2] = 50;
  object->position[2] = -25;
  object->surface.addBlob(0, 0, 0, 10, 6);
  object->surface.addBlob(4, 2, 0, 6, 4);
  object->surface.addBlob(-3, 3, 1, 6, 4);
  compileBlobObject(object);
}

// The shared scene context plus one mesh and one blob object.
void use3dBenchContext() {
  useBenchContext();
  addBenchMesh();
  addBenchBlob();
}

// One frame as the timeline runs it, inside a 20 s entry at full strength,
// after a camera `cameraZ` units along z (the object scenes rely on one).
void runScene(benchmark::State& state, SceneHandler handler, int32_t param, TextureRef* textures,
              float cameraZ = -8.0f) {
  use3dBenchContext();
  ShowState show;
  uint32_t now = 6000;
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    show.timeOffsetEnabled = 0;
    glTranslatef(0.0f, 0.0f, cameraZ);
    glDepthFunc(GL_LEQUAL);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    uint32_t firstTime = 1000;
    const SceneEntry entry{handler, 1000, 21000, 2000, 20000, param, textures};
    handler(FrameContext{now, entry, firstTime, show, gView});
    glFinish();
    now += 16;  // keep the animation moving as the show would
    if (now > 20000) now = 6000;
  }
}

void BM_ShowObj(benchmark::State& s) { runScene(s, sceneShowObj, kBenchMeshId, benchList({2, 3})); }
void BM_BlobObj(benchmark::State& s) { runScene(s, sceneBlobObj, kBenchBlobId, benchList({3, 2})); }
void BM_LightBlobs(benchmark::State& s) { runScene(s, sceneLightBlobs, 0, benchList({3, 2})); }
void BM_ThreeBlobs(benchmark::State& s) { runScene(s, sceneThreeBlobs, 0, benchList({3, 2, 4, 1})); }
void BM_Plane(benchmark::State& s) { runScene(s, scenePlane, 0, benchList({2, 3, 3, 1})); }
void BM_TwoPlanes(benchmark::State& s) { runScene(s, sceneTwoPlanes, 0, benchList({2, 3, 3, 1})); }
void BM_BackSphere(benchmark::State& s) { runScene(s, sceneBackSphere, 0, benchList({2, 3, 3})); }
void BM_Tunnel(benchmark::State& s) { runScene(s, sceneTunnel, 0, benchList({2, 3})); }
void BM_JumpInSphere(benchmark::State& s) { runScene(s, sceneJumpInSphere, 0, benchList({3, 2})); }
void BM_LightSphere(benchmark::State& s) { runScene(s, sceneLightSphere, 0, benchList({1})); }
// The petals turn about the object's own centre: seen from 20 units away.
void BM_Flower(benchmark::State& s) { runScene(s, sceneFlower, kBenchBlobId, benchList({3, 2}), -20.0f); }
void BM_FlowerShade(benchmark::State& s) {
  runScene(s, sceneFlowerShade, kBenchBlobId, benchList({3, 2}), -20.0f);
}

}  // namespace

BENCHMARK(BM_ShowObj)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobObj)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightBlobs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeBlobs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoPlanes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackSphere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tunnel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpInSphere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightSphere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flower)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowerShade)->Unit(benchmark::kMillisecond);
