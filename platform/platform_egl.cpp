// Headless backend on EGL: Mesa's surfaceless platform, a pbuffer of the frame's size
// and the desktop OpenGL API, or OpenGL ES 2 under the fixed-function layer.
// Message boxes become lines on the terminal.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

#include "platform/backend.h"
#include "platform/platform.h"

// The headless backend's whole state.
struct EglBackend {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
};
static EglBackend gEgl;

static bool eglOpen() {
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay)
    gEgl.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (gEgl.display == EGL_NO_DISPLAY || !eglInitialize(gEgl.display, &major, &minor)) {
    std::fprintf(stderr, "orvelle: no headless EGL display (EGL error 0x%x)\n", eglGetError());
    fatalError("Main:Can't Find A Suitable PixelFormat.");
  }
  EGLConfig config = nullptr;
  EGLint found = 0;
  // The deepest depth buffer the driver gives, starting from the asked 32 bits,
  // in a config with no alpha bits, as the window's pixel format.
  const int depths[] = {32, 24, 16};
#ifdef ORVELLE_FIXED_GL
  // GLES2 copies the frame into RGBA textures only from a frame with alpha:
  // any alpha will do, the colour depth is the one the desktop context gets.
  const EGLint kAlpha = 1, kRenderable = EGL_OPENGL_ES2_BIT;
#else
  const EGLint kAlpha = 0, kRenderable = EGL_OPENGL_BIT;
#endif
  for (int depth : depths) {
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8,
                                 EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, kAlpha,
                                 EGL_DEPTH_SIZE, depth, EGL_RENDERABLE_TYPE, kRenderable,
                                 EGL_NONE};
    EGLConfig configs[64];
    EGLint matching = 0;
    if (!eglChooseConfig(gEgl.display, attributes, configs, 64, &matching)) continue;
    for (EGLint i = 0; i < matching && found == 0; ++i) {
      EGLint alpha = -1;
      eglGetConfigAttrib(gEgl.display, configs[i], EGL_ALPHA_SIZE, &alpha);
      if (kAlpha ? alpha >= kAlpha : alpha == 0) config = configs[i], found = 1;
    }
    if (found == 1) break;
  }
  if (found != 1) fatalError("Main:Can't Find A Suitable PixelFormat.");
  const EGLint size[] = {EGL_WIDTH, EGLint(gView.frame.width), EGL_HEIGHT, EGLint(gView.frame.height), EGL_NONE};
  gEgl.surface = eglCreatePbufferSurface(gEgl.display, config, size);
  if (gEgl.surface == EGL_NO_SURFACE) fatalError("Main:Can't Set The PixelFormat.");
#ifdef ORVELLE_FIXED_GL
  if (!eglBindAPI(EGL_OPENGL_ES_API)) fatalError("Main:Can't Create A GL Rendering Context.");
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  gEgl.context = eglCreateContext(gEgl.display, config, EGL_NO_CONTEXT, contextAttributes);
#else
  if (!eglBindAPI(EGL_OPENGL_API)) fatalError("Main:Can't Create A GL Rendering Context.");
  // No attributes: a desktop GL context with the compatibility profile.
  gEgl.context = eglCreateContext(gEgl.display, config, EGL_NO_CONTEXT, nullptr);
#endif
  if (gEgl.context == EGL_NO_CONTEXT) fatalError("Main:Can't Create A GL Rendering Context.");
  if (!eglMakeCurrent(gEgl.display, gEgl.surface, gEgl.surface, gEgl.context))
    fatalError("Main:Can't activate GLRC.");
  initGLState();
  return true;
}

static void eglSetCaption(const char*) {}

static void eglSwap() {
  if (gEgl.context != EGL_NO_CONTEXT) glFlush();
}

static void eglPump() {
  if (gSignalled) gQuit = 1;
}

static void eglQuitPath() { gQuit = 1; }

static void eglClose() {
#ifdef ORVELLE_FIXED_GL
  if (gEgl.context != EGL_NO_CONTEXT) fixedGlShutdown();
#endif
  if (gEgl.display != EGL_NO_DISPLAY) {
    eglMakeCurrent(gEgl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (gEgl.context != EGL_NO_CONTEXT) eglDestroyContext(gEgl.display, gEgl.context);
    if (gEgl.surface != EGL_NO_SURFACE) eglDestroySurface(gEgl.display, gEgl.surface);
    eglTerminate(gEgl.display);
  }
  gEgl.context = EGL_NO_CONTEXT;
  gEgl.surface = EGL_NO_SURFACE;
  gEgl.display = EGL_NO_DISPLAY;
  gQuit = 1;
}

static void eglMessageBox(const char* text, const char*, bool isError) {
  std::fprintf(isError ? stderr : stdout, "%s\n", text);
  std::fflush(isError ? stderr : stdout);
}

static void* eglGetProc(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }
static bool eglGetGammaRamp(uint16_t[3][256]) { return false; }
static bool eglSetGammaRamp(const uint16_t[3][256]) { return false; }

const PlatformBackend kEglBackend = {eglOpen,      eglSetCaption, eglSwap,    eglPump,
                                     eglQuitPath,  eglClose,      eglMessageBox, eglGetProc,
                                     eglGetGammaRamp, eglSetGammaRamp};
