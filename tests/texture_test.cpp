// Textures: JPEG decoding from memory (orientation, pixel bytes, greyscale,
// damaged data), upload-once binding, render targets and the fatal paths.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive/archive.h"
#include "assets/texture.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

// 16 x 16: the top half pure red, the bottom half pure blue.
std::string twoBandJpeg(int components) {
  std::vector<uint8_t> px(16 * 16 * components);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = &px[(y * 16 + x) * components];
      if (components == 1) {
        // Row 8 is the border between two rows of JPEG's 8 x 8 blocks, so in grey no block mixes
        // 230 with 20 and both come back nearly exact.
        p[0] = y < 8 ? 230 : 20;
      } else {
        p[0] = y < 8 ? 255 : 0, p[1] = 0, p[2] = y < 8 ? 0 : 255;
      }
    }
  return encodeJpeg(px.data(), 16, 16, components, 100);
}

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A colour picture decodes to four bytes per pixel, red, green, blue and 0, with the rows turned
// upside down. JPEG is lossy, so the colours are held to limits, while the fourth byte must be
// exactly 0.
TEST(Jpeg, ColourRowsBottomFirstAsRgbZero) {
  std::string jpeg = twoBandJpeg(3);
  DecodedImage image;
  char error[200];
  ASSERT_TRUE(decodeJpeg(bytes(jpeg), uint32_t(jpeg.size()), &image, error)) << error;
  EXPECT_EQ(image.width, 16u);
  EXPECT_EQ(image.height, 16u);
  EXPECT_EQ(image.components, 3);
  const uint8_t* bottomRow = image.pixels;                 // buffer row 0: the picture's last row
  const uint8_t* topRow = image.pixels + 15 * 16 * 4;      // buffer row 15: its first row
  EXPECT_GT(topRow[0], 240);
  EXPECT_LT(topRow[2], 15);
  EXPECT_LT(bottomRow[0], 15);
  EXPECT_GT(bottomRow[2], 240);
  for (int i = 0; i < 16 * 16; ++i) ASSERT_EQ(image.pixels[4 * i + 3], 0) << i;
  // The caller owns the pixels after a successful decode and releases them with free.
  std::free(image.pixels);
}

TEST(Jpeg, GreyscaleKeepsOneBytePerPixel) {
  std::string jpeg = twoBandJpeg(1);
  DecodedImage image;
  char error[200];
  ASSERT_TRUE(decodeJpeg(bytes(jpeg), uint32_t(jpeg.size()), &image, error)) << error;
  EXPECT_EQ(image.components, 1);
  // With one byte per pixel, offset 15 x 16 = 240 is the start of the picture's top row, and
  // offset 0 the start of its bottom row.
  EXPECT_NEAR(image.pixels[15 * 16], 230, 3);
  EXPECT_NEAR(image.pixels[0], 20, 3);
  std::free(image.pixels);
}

TEST(Jpeg, DamagedDataEndsCleanly) {
  std::vector<uint8_t> noise(64 * 64 * 3);
  // Each byte moves on by 7919 mod 251 = 138, a repeatable pattern that compresses badly, so the
  // scan fills enough of the file for the cut at three quarters to fall inside it.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 7919) % 251);
  std::string jpeg = encodeJpeg(noise.data(), 64, 64, 3);
  DecodedImage image;
  char error[200];
  // Cut in the middle of the scan: the decoder gets an end marker and finishes.
  std::string cut = jpeg.substr(0, jpeg.size() * 3 / 4);
  // Without a warning buffer the decoder's message goes to stderr, so it has to be captured around
  // the call.
  testing::internal::CaptureStderr();
  bool decoded = decodeJpeg(bytes(cut), uint32_t(cut.size()), &image, error);
  std::string warnings = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(decoded) << error;
  EXPECT_NE(warnings.find("Premature end of JPEG file"), std::string::npos) << warnings;
  EXPECT_EQ(image.width, 64u);
  std::free(image.pixels);
  // A caller that can name the picture takes the warning instead.
  char warning[200] = "stale";
  testing::internal::CaptureStderr();
  decoded = decodeJpeg(bytes(cut), uint32_t(cut.size()), &image, error, warning);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(decoded) << error;
  EXPECT_STREQ(warning, "Premature end of JPEG file");
  std::free(image.pixels);
  // The buffer still holds the cut picture's message here, so the empty string expected below
  // shows that a decode clears it.
  decoded = decodeJpeg(bytes(jpeg), uint32_t(jpeg.size()), &image, error, warning);
  ASSERT_TRUE(decoded) << error;
  EXPECT_STREQ(warning, "") << "a whole picture has no warning";
  std::free(image.pixels);
  // Not a JPEG at all, and a header whose segment length skips past the end.
  std::string garbage = "this is not a picture";
  EXPECT_FALSE(decodeJpeg(bytes(garbage), uint32_t(garbage.size()), &image, error));
  EXPECT_NE(std::string(error).size(), 0u);
  // A start marker, then an APP1 segment that claims 0xFFF0 = 65520 bytes where only three follow.
  std::string skip = std::string("\xFF\xD8\xFF\xE1\xFF\xF0", 6) + "abc";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(decodeJpeg(bytes(skip), uint32_t(skip.size()), &image, error));
  testing::internal::GetCapturedStderr();
  // The same image struct held a pointer that was freed above, so a failed decode has to reset it
  // to null or a caller could free it twice.
  EXPECT_EQ(image.pixels, nullptr);
}

// A header may claim any size; the pixels are never allocated for one beyond
// the largest texture.
TEST(Jpeg, PicturesClaimingHugeSizesAreRefusedFromTheHeader) {
  // 8193 is one past the 8192 limit, and the last two cases show that either side alone is enough
  // for a refusal.
  const struct {
    int width, height;
    const char* shown;
  } cases[] = {{23852, 23371, "23852 x 23371"}, {8193, 8, "8193 x 8"}, {8, 40000, "8 x 40000"}};
  for (const auto& c : cases) {
    std::string jpeg = claimingSize(solidJpeg(8, 8, 1, 2, 3), c.width, c.height);
    DecodedImage image;
    char error[200];
    EXPECT_FALSE(decodeJpeg(bytes(jpeg), uint32_t(jpeg.size()), &image, error)) << c.shown;
    EXPECT_NE(std::string(error).find(std::string("picture of ") + c.shown + " pixels is larger"),
              std::string::npos)
        << error;
    EXPECT_EQ(image.pixels, nullptr);
  }
}

// Gives the tests a GL context and an open pak, made once per suite. The archive, the textures and
// the GL state are global and carry over between tests, so each test loads into ids of its own and
// counts uploads from a starting value.
class TextureUpload : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    useHeadlessContext();
    std::string path = makeTempDir() + "/tex.pak";
    // cut.jpg loses its last 40 bytes, end marker included, and huge.jpg is a small picture whose
    // header claims 23852 x 23371.
    writeTestPak(path, {{"bands.jpg", twoBandJpeg(3)}, {"grey.jpg", twoBandJpeg(1)},
                        {"odd.jpg", solidJpeg(5, 3, 255, 255, 255)},
                        {"cut.jpg", twoBandJpeg(3).substr(0, twoBandJpeg(3).size() - 40)},
                        {"huge.jpg", claimingSize(solidJpeg(8, 8, 1, 2, 3), 23852, 23371)}});
    ASSERT_TRUE(gArchive.open(path.c_str()));
  }
};

TEST_F(TextureUpload, UploadsOnceAndBindsAfterwards) {
  uint32_t before = gTextures.uploadedCount;
  loadTexture("bands.jpg", 7);
  EXPECT_EQ(gTextures.uploadedCount, before + 1);
  GLuint name = gTextures.names[7];
  EXPECT_NE(name, 0u);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), name);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  // Unbinding first means the check below passes only if bindTexture really binds again; the
  // second call shows that repeating it uploads nothing.
  glBindTexture(GL_TEXTURE_2D, 0);
  bindTexture(7);
  bindTexture(7);
  EXPECT_EQ(gTextures.uploadedCount, before + 1);
  EXPECT_EQ(gTextures.names[7], name);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), name);
  GLint minFilter = 0, wrap = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
  EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_NEAREST);
  EXPECT_EQ(wrap, GL_REPEAT);
  // Level 0 holds the picture with its top row at t = 1 (the last row read back).
  std::vector<uint8_t> rgb(16 * 16 * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Reads whichever texture is bound, here still number 7. At three bytes per pixel the last row
  // starts at 15 x 16 x 3 = 720.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  EXPECT_GT(rgb[15 * 16 * 3], 240);   // top row red
  EXPECT_GT(rgb[2], 240);             // bottom row blue
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureUpload, GreyAndOddSizedPicturesUpload) {
  loadTexture("grey.jpg", 8);
  std::vector<uint8_t> rgb(16 * 16 * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Relies on loadTexture leaving the new texture bound.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  EXPECT_NEAR(rgb[15 * 16 * 3], 230, 4);
  EXPECT_NEAR(rgb[15 * 16 * 3 + 1], 230, 4) << "grey spreads to all channels";
  EXPECT_NEAR(rgb[0], 20, 4);
  loadTexture("odd.jpg", 9);  // rescaled to a power of two by the mipmap builder
  GLint w = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  // The 5-pixel width becomes 4, the nearest power of two.
  EXPECT_EQ(w, 4);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureUpload, PicturesCutShortLoadAndAreNamed) {
  testing::internal::CaptureStderr();
  loadTexture("cut.jpg", 10);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "cut.jpg: Premature end of JPEG file\n");
  EXPECT_NE(findLoadedImage(10), nullptr);
  testing::internal::CaptureStderr();
  // The third argument keeps the warning quiet, for a caller that has already reported it.
  loadTexture("cut.jpg", 11, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the caller has said it";
}

TEST_F(TextureUpload, RenderTargetsHaveTheirSizes) {
  createScreenTextures();
  // Each row is a texture id with its expected width and height.
  const int sizes[][3] = {{kScreenTexId, 512, 256}, {kSmallTexId, 64, 32}, {kScreen4TexId, 8, 256}};
  for (auto& s : sizes) {
    glBindTexture(GL_TEXTURE_2D, gTextures.names[s[0]]);
    GLint w = 0, h = 0, filter = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(w, s[1]);
    EXPECT_EQ(h, s[2]);
    // A render target uses a filter without mipmaps, unlike the loaded pictures, since only level
    // 0 would be redrawn.
    EXPECT_EQ(filter, GL_LINEAR);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  bindTexture(kScreen4TexId);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), gScreen4Tex);
}

using TextureDeath = TextureUpload;

TEST_F(TextureDeath, FatalPaths) {
  // In this style each death check starts the test program afresh and runs this test up to that
  // statement, so the child sets up its own context and pak instead of using a forked copy.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Nothing has been loaded as number 5, so there is no texture to bind.
  EXPECT_EXIT(bindTexture(5), testing::ExitedWithCode(1), "Texture Manager:Unable to bind texture no.5");
  EXPECT_EXIT(loadTexture("nothere.jpg", 3), testing::ExitedWithCode(1), "Data File Corrupted!");
  // 64 is the first id past the highest one allowed, 63.
  EXPECT_EXIT(loadTexture("bands.jpg", 64), testing::ExitedWithCode(1), "at most 63 script textures");
  EXPECT_EXIT(loadTexture("huge.jpg", 3), testing::ExitedWithCode(1),
              "huge\\.jpg: picture of 23852 x 23371 pixels is larger.*Data File Corrupted!");
  // Even where the GL would take more, 8192 is the most.
  GLint glMax = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glMax);
  // The limit is the smaller of the driver's maximum and 8192, so the expected text is built at
  // run time and holds on any driver.
  std::string most = std::to_string(std::min(glMax, 8192));
  EXPECT_EXIT(loadTexture("huge.jpg", 3), testing::ExitedWithCode(1),
              "largest texture \\(" + most + " x " + most + "\\)");
}

}  // namespace
