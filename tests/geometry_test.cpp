// Point rotation (order, sense, zero-angle skip) and the linear fog state.
#include "assets/geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gl.h"
#include "tests/support/test_support.h"

namespace {

// Checks point rotation against a table of expected vectors, and fog setup by reading the GL state
// back. The rotation tests work in place on plain arrays of x, y, z, w records and need no
// context. The fog test makes a headless context current before its first GL call.
struct Turn {
  const char* name;
  float ax, ay, az;
  float in[3], out[3];
};

TEST(RotatePoints, TurnsAboutZThenYThenXInTheGlRotateSense) {
  // Angles are in degrees. In "all 90", z takes (1, 0, 0) to (0, 1, 0), y leaves that on its axis,
  // and x lifts it to (0, 0, 1).
  const std::vector<Turn> cases = {
      {"z 90", 0, 0, 90, {1, 0, 0}, {0, 1, 0}},
      {"y 90", 0, 90, 0, {1, 0, 0}, {0, 0, -1}},
      {"x 90", 90, 0, 0, {0, 1, 0}, {0, 0, 1}},
      {"all 90", 90, 90, 90, {1, 0, 0}, {0, 0, 1}},
      // z before x: the other order would leave (1, 0, 0) at (0, 1, 0).
      {"z then x", 90, 0, 90, {1, 0, 0}, {0, 0, 1}},
      {"z 30 on a longer vector", 0, 0, 30, {2, 0, 5}, {1.7320508f, 1, 5}},
      {"negative y", 0, -90, 0, {0, 0, 3}, {-3, 0, 0}},
  };
  for (const Turn& c : cases) {
    SCOPED_TRACE(c.name);
    // Two records, so the stride of four floats and the untouched w show.
    float points[8] = {c.in[0], c.in[1], c.in[2], 7.5f, c.in[0], c.in[1], c.in[2], -2.25f};
    rotatePoints(points, 2, c.ax, c.ay, c.az);
    for (int p = 0; p < 2; ++p) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(points[4 * p + k], c.out[k], 1e-6f) << p << "," << k;
    }
    EXPECT_EQ(points[3], 7.5f);
    EXPECT_EQ(points[7], -2.25f);
  }
}

TEST(RotatePoints, ZeroAnglesAndEmptyCountsLeaveBitsAlone) {
  // A turn by 0 that were not skipped would turn (-0, -1) into (+0, -1).
  const float original[8] = {-0.0f, -1.0f, -0.0f, 1.0f, 1e-30f, 3.0f, -7.0f, 0.5f};
  float points[8];
  std::memcpy(points, original, sizeof points);
  rotatePoints(points, 2, 0.0f, 0.0f, 0.0f);
  // Compares bytes because -0.0f == 0.0f, so a float comparison would miss a lost sign.
  EXPECT_EQ(std::memcmp(points, original, sizeof points), 0);
  rotatePoints(points, 2, -0.0f, -0.0f, -0.0f);
  EXPECT_EQ(std::memcmp(points, original, sizeof points), 0);
  // The angles are nonzero here, so only the count can keep the points unchanged.
  rotatePoints(points, 0, 90.0f, 45.0f, 30.0f);
  EXPECT_EQ(std::memcmp(points, original, sizeof points), 0);
  rotatePoints(points, -3, 90.0f, 45.0f, 30.0f);
  EXPECT_EQ(std::memcmp(points, original, sizeof points), 0);
}

TEST(SetLinearFog, SwitchesOnLinearFogWithColourAndRange) {
  useHeadlessContext();
  // Starts from fog off and another mode, so the checks below cannot pass on leftover state.
  glDisable(GL_FOG);
  glFogi(GL_FOG_MODE, GL_EXP);
  setLinearFog(10.0f, 100.0f, 0.25f, 0.5f, 0.75f, 1.0f);
  EXPECT_TRUE(glIsEnabled(GL_FOG));
  GLint mode = 0;
  glGetIntegerv(GL_FOG_MODE, &mode);
  EXPECT_EQ(mode, GL_LINEAR);
  GLfloat start = 0, end = 0, color[4] = {0, 0, 0, 0};
  glGetFloatv(GL_FOG_START, &start);
  glGetFloatv(GL_FOG_END, &end);
  glGetFloatv(GL_FOG_COLOR, color);
  // Exact comparison works because all these values are exactly representable as floats.
  EXPECT_EQ(start, 10.0f);
  EXPECT_EQ(end, 100.0f);
  EXPECT_EQ(color[0], 0.25f);
  EXPECT_EQ(color[1], 0.5f);
  EXPECT_EQ(color[2], 0.75f);
  EXPECT_EQ(color[3], 1.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glDisable(GL_FOG);
}

}  // namespace
