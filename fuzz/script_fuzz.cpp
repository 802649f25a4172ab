// Fuzz target: the show script as `orvelle check` parses it, in check mode
// against the built-in scene table. No archive is open, so every load line is
// reported as missing and only the parser itself runs; the members have
// targets of their own.
#include <cstdint>
#include <cstdlib>

#include "assets/store.h"
#include "assets/texture.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "timeline/script.h"

namespace {

void freeObjects() {
  while (gMeshObjects) {
    MeshObject* next = gMeshObjects->next;
    freeObjMesh(&gMeshObjects->mesh);
    delete gMeshObjects;
    gMeshObjects = next;
  }
  while (gBlobObjects) {
    BlobObject* next = gBlobObjects->next;
    gBlobObjects->surface.release();
    delete gBlobObjects;
    gBlobObjects = next;
  }
}

bool knownHandler(SceneHandler handler) {
  for (const SceneDescriptor& row : kSceneTable)
    if (row.handler == handler) return true;
  return false;
}

bool knownTextureId(int32_t id) {
  return (id >= 1 && id <= kMaxScriptTextures) || id == kScreenTexId || id == kScreen4TexId;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gPlatformOptions.backend = BackendKind::Headless;
  gScriptCheckMode = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every run starts afresh: what a run leaves behind would pile up over
  // millions of runs and read as a leak.
  gScriptErrorCount = 0;
  gScriptWarningCount = 0;
  gScriptMessages.clear();
  gScriptMessages.shrink_to_fit();
  parseScriptText(reinterpret_cast<const char*>(data), size, kSceneTable, kSceneCount);
  // Every entry kept is one the player can run: a table scene, known textures.
  for (uint32_t i = 0; i < gSceneWordCount / 8; ++i) {
    if (!knownHandler(gScenes[i].handler)) std::abort();
    for (const TextureRef* t = gScenes[i].textures; t; t = t->next)
      if (!knownTextureId(t->textureId)) std::abort();
  }
  releaseScenes();
  freeObjects();
  return 0;
}
