// Linear fog set-up and in-place rotation of point arrays, shared by scenes.
#include "assets/geometry.h"

#include <cmath>
#include <numbers>

#include "platform/gl.h"

static constexpr float kDegToRad = float(std::numbers::pi / 180.0);
static_assert(kDegToRad == 0.017453292f);

void setLinearFog(float start, float end, float red, float green, float blue, float alpha) {
  const GLfloat color[4] = {red, green, blue, alpha};
  glFogfv(GL_FOG_COLOR, color);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, start);
  glFogf(GL_FOG_END, end);
  glEnable(GL_FOG);
}

void rotatePoints(float* points, int32_t count, float ax, float ay, float az) {
  // The y and x turns run with negated angles in the formulas below, which
  // gives the glRotatef sense for all three: p' = Rx(ax) Ry(ay) Rz(az) p.
  const float rz = az * kDegToRad;
  const float ry = ay * -kDegToRad;
  const float rx = ax * -kDegToRad;
  for (int32_t n = 0; n < count; ++n) {
    float* p = &points[size_t(n) * 4];
    float x = p[0], y = p[1], z = p[2];
    // Exact-zero angles are skipped: saves the sine and cosine and leaves
    // the coordinates bit for bit alone.
    if (rz != 0.0f) {
      const float c = std::cos(rz), s = std::sin(rz);
      const float nx = c * x - s * y;
      y = c * y + s * x;
      x = nx;
    }
    if (ry != 0.0f) {
      const float c = std::cos(ry), s = std::sin(ry);
      const float nx = c * x - s * z;
      z = c * z + s * x;
      x = nx;
    }
    if (rx != 0.0f) {
      const float c = std::cos(rx), s = std::sin(rx);
      const float ny = c * y + s * z;
      z = c * z - s * y;
      y = ny;
    }
    p[0] = x;
    p[1] = y;
    p[2] = z;
  }
}
