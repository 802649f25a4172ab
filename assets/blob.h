// Blob surface: metaballs in a grid of cubic cells, polygonized by a
// surface-following walk, with analytic normals, drawn in immediate mode.
// Floor 2 (assets): may use platform.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gl.h"

// One surface vertex in grid units; light is 0 unless lightFactor was set
// when the surface was built.
struct BlobVertex {
  float x, y, z;
  float light;
  float normal[3];
};

// Read-only view of one polygon: its vertices in drawing order.
struct BlobPolygon {
  const BlobVertex* vertices;
  int count;
};

// The largest grid side init accepts. Every grid is asked for by the code
// (64 cells for blob objects, less in the scenes); the limit keeps a mistake
// from taking memory without bound: the shared lattice of a 128-cell grid
// takes 26 MB.
constexpr int kMaxBlobGridSide = 128;

class BlobSurface {
 public:
  BlobSurface() = default;
  // Same as default construction followed by init.
  BlobSurface(int nx, int ny, int nz) { init(nx, ny, nz); }

  // False, leaving an empty grid (no cells, so no surface), when a side
  // exceeds kMaxBlobGridSide; negative sides count as 0.
  bool init(int nx, int ny, int nz);
  // Position relative to the grid centre, in cells.
  void addBlob(float x, float y, float z, float strength, float radius);
  void polygonize();
  void draw();
  void release();

  // Settable at any time; none of them marks the surface dirty.
  float threshold = 0.6f;
  float scale[3] = {1.0f, 1.0f, 1.0f};
  GLenum primitive = GL_POLYGON;
  float lightFactor = 0.0f;

  // Read access for tests and tools. Polygon 0 is the one drawn first;
  // index runs to polygonCount() - 1.
  int polygonCount() const;
  int vertexCount() const;
  BlobPolygon polygon(int index) const;
  bool isDirty() const { return dirty_; }

 private:
  struct Blob {
    float x, y, z, strength, radius;
  };
  struct Point {
    float x, y, z, light;
  };
  struct Segment {
    Point start, end;
  };

  void reset();
  float fieldAt(int i, int j, int k);
  float lightAt(float x, float y, float z) const;
  void queueCell(int i, int j, int k);
  bool faceSegments(int a, int b, int c, int d);
  void buildCellPolygon();
  void walkSurface(int i, int j, int k);
  void computeNormals();

  // Oldest first; the newest blob is the back.
  std::vector<Blob> blobs_;
  // Vertices of all polygons in build order, each polygon's run already in
  // drawing order; polygonStart_ holds where each polygon's run begins.
  std::vector<BlobVertex> vertices_;
  std::vector<uint32_t> polygonStart_;

  Segment segments_[12] = {};
  int segmentCount_ = 0;
  int cellCorners_[8][3] = {};
  float cornerValues_[8] = {};

  int nx_ = 0, ny_ = 0, nz_ = 0;
  int cx_ = 0, cy_ = 0, cz_ = 0;
  bool dirty_ = true;
};
