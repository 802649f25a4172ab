// Precalculated geometry: the shared display lists and the backdrop surface,
// built once before the music starts.
// Floor 2 (assets): may use the other asset modules and platform.
#pragma once
#include <cstdint>

#include "assets/blob.h"

// The precalculated geometry, in one value: the shared display lists (0 until
// precalculate() has run), the sphere's points and the backdrop surface, which
// exists for the whole process, like the archive.
struct Precalculated {
  uint32_t lineLatticeList = 0;
  uint32_t floorTilesList = 0;
  uint32_t patchList = 0;
  uint32_t sphereList = 0;
  uint32_t coneList = 0;
  uint32_t unitQuadList = 0;
  uint32_t glowStackList = 0;
  uint32_t cubeList = 0;
  uint32_t spriteQuadList = 0;
  BlobSurface backdropBlob;
  float spherePoints[21 * 21][3] = {};

  Precalculated() { backdropBlob.init(12, 12, 12); }
  ~Precalculated() { backdropBlob.release(); }
  Precalculated(const Precalculated&) = delete;
  Precalculated& operator=(const Precalculated&) = delete;
};
extern Precalculated gPrecalc;

void precalculate();
void drawPatch(const float* points, int rows, int columns, int repeat);
