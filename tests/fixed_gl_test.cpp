// The fixed-function layer's mipmap builder against GLU's on desktop GL: the
// levels gluBuild2DMipmaps uploads, texel for texel.
#include <gtest/gtest.h>

#include <random>

#include "fixedgl/fixed_gl.h"
#include "platform/gl.h"
#include "support/test_support.h"

// Random images go through gluBuild2DMipmaps into a texture and through fixedGlBuildMipmaps into
// memory, and the two chains are compared. Level count and sizes are asserted before any bytes,
// since the byte loop indexes the layer's pixels by the size GL reports.
TEST(FixedGl, MipmapsMatchGlu) {
  // Halving with rounding, odd sides, thin images, luminance and RGBA; sides
  // not a power of two are scaled first.
  useHeadlessContext();
  // A fixed seed gives the same images on each run, so a mismatch can be repeated.
  std::mt19937 random(7);
  const struct {
    int width, height, components;
  } cases[] = {{8, 8, 4}, {16, 4, 4}, {1, 8, 4}, {32, 1, 1}, {64, 32, 1}, {12, 12, 4}, {20, 6, 1}};
  for (const auto& c : cases) {
    std::vector<uint8_t> pixels(size_t(c.width) * size_t(c.height) * size_t(c.components));
    for (uint8_t& p : pixels) p = uint8_t(random());
    const GLenum format = c.components == 4 ? GL_RGBA : GL_LUMINANCE;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    ASSERT_EQ(gluBuild2DMipmaps(GL_TEXTURE_2D, c.components, c.width, c.height, format, GL_UNSIGNED_BYTE,
                                pixels.data()),
              0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    std::vector<FixedGlLevel> levels = fixedGlBuildMipmaps(pixels.data(), c.width, c.height, c.components, 4096);
    GLint glLevels = 0;
    // A level that was never uploaded reports width 0, which ends the count. An 8 x 8 image has
    // sides 8, 4, 2 and 1, so 4 levels.
    for (GLint w = 1; glLevels < 16; ++glLevels) {
      glGetTexLevelParameteriv(GL_TEXTURE_2D, glLevels, GL_TEXTURE_WIDTH, &w);
      if (w == 0) break;
    }
    ASSERT_EQ(size_t(glLevels), levels.size()) << c.width << " x " << c.height;
    int worst = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
      const FixedGlLevel& l = levels[i];
      GLint w = 0, h = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, GLint(i), GL_TEXTURE_WIDTH, &w);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, GLint(i), GL_TEXTURE_HEIGHT, &h);
      ASSERT_EQ(w, l.width);
      ASSERT_EQ(h, l.height);
      std::vector<uint8_t> got(size_t(w) * size_t(h) * size_t(c.components));
      // The buffer has no room for row padding, so rows must be packed tightly.
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glGetTexImage(GL_TEXTURE_2D, GLint(i), format, GL_UNSIGNED_BYTE, got.data());
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      for (size_t p = 0; p < got.size(); ++p) worst = std::max(worst, std::abs(int(got[p]) - int(l.pixels[p])));
    }
    // The largest difference over all levels must be 0: no rounding slack is allowed.
    EXPECT_EQ(worst, 0) << c.width << " x " << c.height << " x " << c.components;
    glDeleteTextures(1, &name);
  }
}
