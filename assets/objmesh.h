// Wavefront OBJ meshes as exporters write them: the reader and the drawing.
// Floor 2 (assets): may use platform.
#pragma once
#include <cstdint>
#include <string>

// The most lines of each keyword ("v", "vt", "vn", "f") and the most triangles
// a mesh may have: ten million faces already take 360 MB of arrays.
constexpr uint32_t kMaxObjElements = 10'000'000;

// One triangle; a polygon of the file becomes several.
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

// Reads `text` (the member's bytes, `size` of them; null when size is 0) into
// `mesh`, leaving displayList alone. Faces are "v", "v/t", "v//n" or "v/t/n"
// corners (negative indices count back from the last element read), three or
// more, split into triangles (concave outlines too); "o", "g", "s", "usemtl",
// "mtllib" and "#" lines are skipped. Corners without a texture coordinate
// get (0, 0) (appended to texCoords); without a normal, a smooth one made from
// the faces around the same place (appended to normals). Returns false and sets `error` to
// "<line>: <reason>" naming the offending token when the text is malformed
// or has no faces or more than kMaxObjElements lines of one keyword (found
// before anything is allocated); the mesh then holds no arrays.
bool readObjMesh(ObjMesh* mesh, const char* text, uint32_t size, std::string* error);
// Loads the mesh from its member text; a bad mesh writes
// "<memberName>:<line>: <reason>" to standard error and ends the program with
// "Data File Corrupted".
void loadObjMesh(ObjMesh* mesh, const char* memberName, const char* text, uint32_t size);
// One GL_POLYGON per face, per corner texture coordinate, normal, vertex.
void drawObjMesh(const ObjMesh* mesh);
// Frees the arrays (the show keeps its meshes; tests and tools do not).
void freeObjMesh(ObjMesh* mesh);
