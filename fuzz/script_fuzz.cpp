// Fuzz target: the show script as `orvelle check` parses it, in check mode
// against the built-in scene table. No archive is open, so every load line is
// reported as missing and only the parser itself runs; the members have
// targets of their own.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "assets/store.h"
#include "assets/texture.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "timeline/document.h"
#include "timeline/script.h"

namespace {

void freeObjects() {
  while (gObjects.meshes) {
    MeshObject* next = gObjects.meshes->next;
    freeObjMesh(&gObjects.meshes->mesh);
    delete gObjects.meshes;
    gObjects.meshes = next;
  }
  while (gObjects.blobs) {
    BlobObject* next = gObjects.blobs->next;
    gObjects.blobs->surface.release();
    delete gObjects.blobs;
    gObjects.blobs = next;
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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Show show = parseScriptText(reinterpret_cast<const char*>(data), size, kSceneTable,
                              kSceneCount, {.check = true});
  // Every entry kept is one the player can run: a table scene, known textures.
  for (const SceneEntry& e : show.entries) {
    if (!knownHandler(e.handler)) std::abort();
    for (const TextureRef* t = e.textures; t; t = t->next)
      if (!knownTextureId(t->textureId)) std::abort();
  }
  // The document keeps every byte, and its statements follow one another
  // from the byte order mark to the end.
  const ScriptDocument& doc = *show.document;
  if (doc.text.size() != size || std::memcmp(doc.text.data(), data, size) != 0) std::abort();
  uint64_t at = doc.start;
  for (const ScriptStatement& st : doc.statements) {
    if (st.span.offset != at || st.span.length == 0) std::abort();
    at += st.span.length;
  }
  if (at != size) std::abort();
  // The spans lie within the text.
  for (const ShowLine& line : show.lines)
    for (const ScriptSpan& span : line.times)
      if (span.offset < line.text.offset || span.offset + span.length > line.text.offset + line.text.length ||
          line.text.offset + line.text.length > size)
        std::abort();
  // What a run leaves behind in the store would pile up over millions of runs
  // and read as a leak.
  freeObjects();
  return 0;
}
