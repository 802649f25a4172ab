// Fuzz target: a Wavefront OBJ member as `orvelle check` reads it. A mesh that
// is accepted must have faces whose every index points into its arrays.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "assets/objmesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ObjMesh mesh;
  std::string error;
  const char* text = size ? reinterpret_cast<const char*>(data) : nullptr;
  if (readObjMesh(&mesh, text, static_cast<uint32_t>(size), &error)) {
    if (mesh.faceCount == 0) std::abort();
    const uint32_t counts[3] = {mesh.positionCount, mesh.texCoordCount, mesh.normalCount};
    for (uint32_t f = 0; f < mesh.faceCount; ++f)
      for (const auto& corner : mesh.faces[f].corner)
        for (int k = 0; k < 3; ++k)
          if (corner[k] < 1 || corner[k] > counts[k]) std::abort();
    freeObjMesh(&mesh);
  } else if (mesh.positions || mesh.texCoords || mesh.normals || mesh.faces || error.empty()) {
    std::abort();
  }
  return 0;
}
