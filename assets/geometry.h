// Geometry helpers: linear fog and in-place rotation of point arrays.
// Floor 2 (assets): may use platform.
#pragma once
#include <cstdint>

void setLinearFog(float start, float end, float red, float green, float blue, float alpha);
// points: records of four floats (x, y, z, w); angles in degrees.
void rotatePoints(float* points, int32_t count, float ax, float ay, float az);
