// Wavefront OBJ meshes: the accepted subset, the reader and the drawing.
#pragma once
#include <cstdint>
#include <string>

struct ObjFace {
  uint32_t corner[3][3];  // per corner: position, texture, normal index (1-based)
};

struct ObjMesh {
  uint32_t displayList = 0;
  uint32_t faceCount = 0;
  float* positions = nullptr;
  float* texCoords = nullptr;
  float* normals = nullptr;
  ObjFace* faces = nullptr;
  uint32_t positionCount = 0;
  uint32_t texCoordCount = 0;
  uint32_t normalCount = 0;
};

// Reads `text` (the member's bytes) into `mesh`. Returns false and fills
// `error` with the line and the reason when the text is malformed or has no
// faces. `memberName` only serves the message.
bool readObjMesh(ObjMesh* mesh, const char* text, uint32_t size, std::string* error);
// Loads the mesh from its member text; a bad mesh ends the program with
// "Data File Corrupted" after naming the member and line on standard error.
void loadObjMesh(ObjMesh* mesh, const char* memberName, const char* text, uint32_t size);
void drawObjMesh(const ObjMesh* mesh);
