// Precalculated geometry: the shared display lists and the backdrop surface,
// built once before the music starts.
// Floor 2 (assets): may use the other asset modules and platform.
#pragma once
#include <cstdint>

#include "assets/blob.h"

extern uint32_t gLineLatticeList;
extern uint32_t gFloorTilesList;
extern uint32_t gPatchList;
extern uint32_t gSphereList;
extern uint32_t gConeList;
extern uint32_t gUnitQuadList;
extern uint32_t gGlowStackList;
extern uint32_t gCubeList;
extern uint32_t gSpriteQuadList;
extern BlobSurface gBackdropBlob;
extern float gSpherePoints[21 * 21][3];

void precalculate();
void drawPatch(const float* points, int rows, int columns, int repeat);
