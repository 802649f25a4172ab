// The fixed-function layer on its own, on the headless GLES2 context: display
// lists, attribute stacks, eye planes, errors, smooth wide lines and pixel
// read-back. Built only as fixed_gl_layer_gles_test, against the layer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/platform.h"

namespace {

// Each test sets state or draws through fixed-function GL calls, then checks the outcome by
// reading pixels or querying state back. All share one headless context, opened on first use, so
// state left by one test is still there in the next. Every test therefore starts with flatView,
// which resets the matrices, a list of capabilities and the buffers, but not the colour, line
// width or blend function.
void openContext() {
  static bool open = false;
  if (open) return;
  open = true;
  gPlatformOptions.backend = BackendKind::Headless;
  platformOpen();
}

// A pixel-exact 2D view of the whole 640 x 480 frame, nothing enabled.
void flatView() {
  openContext();
  glViewport(0, 0, 640, 480);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 640, 0, 480, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_FOG, GL_TEXTURE_2D, GL_LINE_SMOOTH}) glDisable(cap);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Coordinates count from the bottom left, matching the projection of flatView.
std::vector<uint8_t> pixel(int x, int y) {
  std::vector<uint8_t> rgb(3);
  // One RGB pixel is 3 bytes, so alignment 1 keeps the row as long as the vector. The default of 4
  // is put back for later reads.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return rgb;
}

void quad(float x0, float y0, float x1, float y1) {
  glBegin(GL_QUADS);
  glVertex3f(x0, y0, 0);
  glVertex3f(x1, y0, 0);
  glVertex3f(x1, y1, 0);
  glVertex3f(x0, y1, 0);
  glEnd();
}

}  // namespace

TEST(FixedGlLayer, ListsRecordAndReplay) {
  flatView();
  glColor3f(1, 0, 0);
  quad(100, 100, 200, 200);
  EXPECT_EQ(pixel(150, 150), (std::vector<uint8_t>{255, 0, 0}));

  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  // The colour is set outside the push and pop, so it outlives the list, while the translation
  // does not.
  glColor3f(0, 1, 0);
  glPushMatrix();
  glTranslatef(200, 0, 0);
  quad(100, 100, 200, 200);
  glPopMatrix();
  glEndList();
  // Compiled only: nothing drawn, the colour untouched.
  EXPECT_EQ(pixel(350, 150), (std::vector<uint8_t>{0, 0, 0}));
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_EQ(colour[0], 1.0f);

  glCallList(list);
  // The second call shows whether the matrix leaked: the quad lands at x 300 to 400 both times,
  // and an unbalanced list would leave a shift of 400 in m[12].
  glCallList(list);
  EXPECT_EQ(pixel(350, 150), (std::vector<uint8_t>{0, 255, 0}));
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_EQ(colour[1], 1.0f);
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  EXPECT_EQ(m[12], 0.0f) << "the list's push and pop balance";
  glDeleteLists(list, 1);
  EXPECT_FALSE(glIsList(list));
}

TEST(FixedGlLayer, AttribStackRestoresWhatWasPushed) {
  flatView();
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glFogf(GL_FOG_START, 3.0f);
  // Texture generation belongs to a unit. Unit 1 gets the mode, then unit 0 is selected again so
  // that the push saves 0 as the active one.
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glColor4f(0.5f, 0.5f, 0.5f, 0.5f);

  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glDisable(GL_BLEND);
  glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
  glFogf(GL_FOG_START, 9.0f);
  // Unit 1 stays selected up to the pop, which must bring back both the selector and this unit's
  // own mode.
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  glColor3f(1, 1, 1);
  glPopAttrib();

  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  GLint v = 0;
  glGetIntegerv(GL_BLEND_DST, &v);
  EXPECT_EQ(v, GL_ONE);
  GLfloat start = 0;
  glGetFloatv(GL_FOG_START, &start);
  EXPECT_EQ(start, 3.0f);
  glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &v);
  EXPECT_EQ(v, GL_TEXTURE0_ARB) << "the active unit is attribute state too";
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &v);
  EXPECT_EQ(v, GL_SPHERE_MAP);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  // glColor3f set alpha to 1, so 0.5 here can only come from the restored colour.
  EXPECT_EQ(colour[3], 0.5f);

  // The current bit alone: the colour comes back, the blending stays changed.
  glPushAttrib(GL_CURRENT_BIT);
  glColor3f(1, 0, 0);
  glDisable(GL_BLEND);
  glPopAttrib();
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_EQ(colour[0], 0.5f);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST(FixedGlLayer, EyePlanesAreKeptInEyeSpace) {
  flatView();
  glTranslatef(2.0f, 0.0f, 0.0f);
  const GLfloat plane[4] = {1, 0, 0, 0};
  glTexGenfv(GL_S, GL_EYE_PLANE, plane);
  // Changing the matrix before the query shows that the plane was transformed when it was given,
  // not when it is read.
  glLoadIdentity();
  GLfloat got[4];
  glGetTexGenfv(GL_S, GL_EYE_PLANE, got);
  // The plane times the inverse of the modelview it was given under.
  EXPECT_EQ(got[0], 1.0f);
  // The inverse moves x by -2, so the plane x = 0 becomes x - 2 = 0 in eye space.
  EXPECT_EQ(got[3], -2.0f);
}

TEST(FixedGlLayer, ErrorsAreReportedAndBadValuesRefused) {
  flatView();
  // Errors left by earlier calls would otherwise be taken for the ones provoked below.
  while (glGetError() != GL_NO_ERROR) {
  }
  glPopMatrix();
  EXPECT_EQ(glGetError(), GLenum(GL_STACK_UNDERFLOW));
  glFogf(GL_FOG_DENSITY, 0.25f);
  glFogf(GL_FOG_DENSITY, -1.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  GLfloat density = 0;
  glGetFloatv(GL_FOG_DENSITY, &density);
  EXPECT_EQ(density, 0.25f) << "a negative density leaves the old one";
  glBegin(GL_TRIANGLES);
  glBegin(GL_TRIANGLES);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  glEnd();
  // The first glEnd closes the open primitive; this one has none to close and raises the error.
  // Reading it clears it, hence GL_NO_ERROR afterwards.
  glEnd();
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(FixedGlLayer, SmoothWideLinesCoverTheirWidth) {
  flatView();
  // Smoothing puts coverage into alpha, so blending white over black turns it into brightness that
  // can be summed.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LINE_SMOOTH);
  glLineWidth(2.1f);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_LINES);
  // With width 2.1 around y 240.3 the line spans 239.25 to 241.35: rows 239, 240 and 241 are
  // covered by about 0.75, 1 and 0.35.
  glVertex3f(100, 240.3f, 0);
  glVertex3f(500, 240.3f, 0);
  glEnd();
  glDisable(GL_LINE_SMOOTH);
  glLineWidth(1.0f);
  glDisable(GL_BLEND);
  // Across the line the coverage adds up to its width, its middle whole.
  int sum = 0, brightest = 0;
  for (int y = 234; y < 247; ++y) {
    int v = pixel(300, y)[0];
    sum += v;
    brightest = std::max(brightest, v);
  }
  EXPECT_EQ(brightest, 255);
  EXPECT_NEAR(sum / 255.0, 2.1, 0.25);
  EXPECT_EQ(pixel(300, 250)[0], 0);
  EXPECT_EQ(pixel(90, 240)[0], 0) << "nothing beyond the ends";
}

TEST(FixedGlLayer, ReadPixelsPacksRgbRowsByTheAlignment) {
  flatView();
  glColor3f(0, 0, 1);
  // Covers exactly the 3 x 2 pixels read below.
  quad(10, 10, 13, 12);
  // Three RGB pixels are 9 bytes a row: aligned to 4, each row takes 12.
  std::vector<uint8_t> rows(24, 7);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(10, 10, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(rows[size_t(row * 12 + x * 3)], 0);
      EXPECT_EQ(rows[size_t(row * 12 + x * 3 + 2)], 255);
    }
    // The filler 7 must survive in bytes 9 to 11 and 21 to 23.
    for (int pad = 9; pad < 12; ++pad) EXPECT_EQ(rows[size_t(row * 12 + pad)], 7) << "padding untouched";
  }
}
