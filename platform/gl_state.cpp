// GL defaults after the context is made, the multitexture entry points, the
// gamma ramp, and the reset of the model view's hidden kind at each frame.
#include <cmath>
#include <cstring>

#include "platform/platform.h"

#ifndef ORVELLE_FIXED_GL
namespace orvelle_gl {
PFNGLMULTITEXCOORD1FARBPROC glMultiTexCoord1fARB = nullptr;
PFNGLMULTITEXCOORD2FARBPROC glMultiTexCoord2fARB = nullptr;
PFNGLACTIVETEXTUREARBPROC glActiveTextureARB = nullptr;
PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB = nullptr;
}  // namespace orvelle_gl
#endif

uint16_t gSavedGammaRamp[3][256];
bool gGammaSaved = false;

void buildGammaRamp(double gamma, uint16_t ramp[3][256]) {
  for (int i = 0; i < 256; ++i) {
    double p = std::pow(i * 0.00392156862745098, 1.0 / gamma);
    double v = 255.0 * p;
    if (v > 255.0) v = 255.0;
    uint16_t entry = static_cast<uint16_t>(static_cast<int>(v) * 256);
    ramp[0][i] = ramp[1][i] = ramp[2][i] = entry;
  }
}

bool platformHasGlExtension(const char* name) {
  const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!all) return false;
  size_t len = std::strlen(name);
  for (const char* p = all; (p = std::strstr(p, name)) != nullptr; p += len)
    if ((p == all || p[-1] == ' ') && (p[len] == ' ' || p[len] == '\0')) return true;
  return false;
}

void initGLState() {
#ifdef ORVELLE_FIXED_GL
  fixedGlInit();
#endif
  glEnable(GL_TEXTURE_2D);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glShadeModel(GL_SMOOTH);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  // Lines and points the scenes leave at GL's one pixel are one pixel of the
  // 640-wide view: as wide at any frame size.
  glLineWidth(gView.pixelScale);
  glPointSize(gView.pixelScale);

#ifndef ORVELLE_FIXED_GL
  glMultiTexCoord1fARB =
      reinterpret_cast<PFNGLMULTITEXCOORD1FARBPROC>(platformGetProcAddress("glMultiTexCoord1fARB"));
  glMultiTexCoord2fARB =
      reinterpret_cast<PFNGLMULTITEXCOORD2FARBPROC>(platformGetProcAddress("glMultiTexCoord2fARB"));
  glActiveTextureARB =
      reinterpret_cast<PFNGLACTIVETEXTUREARBPROC>(platformGetProcAddress("glActiveTextureARB"));
  glClientActiveTextureARB = reinterpret_cast<PFNGLCLIENTACTIVETEXTUREARBPROC>(
      platformGetProcAddress("glClientActiveTextureARB"));
#endif
  // The scenes switch between two texture units; without them they cannot draw.
  GLint units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
  if (!glActiveTextureARB || !glMultiTexCoord2fARB || !platformHasGlExtension("GL_ARB_multitexture") ||
      units < 2)
    fatalError("Main:This OpenGL driver lacks the ARB multitexture extension (two texture units).");

  // The window backend alone owns a display gamma; the ramp is only changed
  // when the display mode is.
  if (gPlatformOptions.backend == BackendKind::Window && !gPlatformOptions.windowed) {
    // A ramp that could not be saved could not be given back either: leave it.
    gGammaSaved = platformGetGammaRamp(gSavedGammaRamp);
    if (gGammaSaved) {
      uint16_t ramp[3][256];
      buildGammaRamp(1.0, ramp);  // the straight ramp: colours as drawn
      platformSetGammaRamp(ramp);
    }
  }
}

void resetModelviewKind() {
  static const GLfloat kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  static const GLfloat kZero[16] = {};
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  glMatrixMode(GL_MODELVIEW);
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  // A load of the values already there is skipped: another one goes first.
  glLoadMatrixf(kZero);
  glLoadMatrixf(kIdentity);
  // The raster position is computed through the matrix, which makes the
  // driver classify it now, from its values.
  glPushAttrib(GL_CURRENT_BIT);
  glRasterPos4f(0.0f, 0.0f, 0.0f, 1.0f);
  glPopAttrib();
  if (std::memcmp(m, kIdentity, sizeof m) != 0) glLoadMatrixf(m);
  glMatrixMode(GLenum(mode));
}
