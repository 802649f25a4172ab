// Blob surface: metaballs in a grid of cubic cells, polygonized by a
// surface-following walk, with analytic normals, drawn in immediate mode.
#pragma once
#include <cstdint>

#include "shell/gl.h"

class BlobSurface {
 public:
  void init(int nx, int ny, int nz);
  void addBlob(float x, float y, float z, float strength, float radius);
  void polygonize();
  void draw();
  void release();

  // Settable at any time; none of them marks the surface dirty.
  float threshold = 0.6f;
  float scale[3] = {1.0f, 1.0f, 1.0f};
  GLenum primitive = GL_POLYGON;
  float lightFactor = 0.0f;

  // Read access for tests and tools.
  int polygonCount() const;
  int vertexCount() const;

 private:
  // Storage is owned by the implementation in assets/blob.cpp.
  struct Impl;
  Impl* impl_ = nullptr;
  int nx_ = 0, ny_ = 0, nz_ = 0;
  int cx_ = 0, cy_ = 0, cz_ = 0;
  bool dirty_ = true;
};
