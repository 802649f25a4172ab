// Headless backend on EGL: Mesa's surfaceless platform, a 640 x 480 pbuffer
// and the desktop OpenGL API, or OpenGL ES 2 under the fixed-function layer.
// Message boxes become lines on the terminal.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

#include "platform/backend.h"
#include "platform/platform.h"

static EGLDisplay gEglDisplay = EGL_NO_DISPLAY;
static EGLSurface gEglSurface = EGL_NO_SURFACE;
static EGLContext gEglContext = EGL_NO_CONTEXT;

static bool eglOpen() {
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay)
    gEglDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (gEglDisplay == EGL_NO_DISPLAY || !eglInitialize(gEglDisplay, &major, &minor)) {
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
    if (!eglChooseConfig(gEglDisplay, attributes, configs, 64, &matching)) continue;
    for (EGLint i = 0; i < matching && found == 0; ++i) {
      EGLint alpha = -1;
      eglGetConfigAttrib(gEglDisplay, configs[i], EGL_ALPHA_SIZE, &alpha);
      if (kAlpha ? alpha >= kAlpha : alpha == 0) config = configs[i], found = 1;
    }
    if (found == 1) break;
  }
  if (found != 1) fatalError("Main:Can't Find A Suitable PixelFormat.");
  const EGLint size[] = {EGL_WIDTH, EGLint(gScreenWidth), EGL_HEIGHT, EGLint(gScreenHeight), EGL_NONE};
  gEglSurface = eglCreatePbufferSurface(gEglDisplay, config, size);
  if (gEglSurface == EGL_NO_SURFACE) fatalError("Main:Can't Set The PixelFormat.");
#ifdef ORVELLE_FIXED_GL
  if (!eglBindAPI(EGL_OPENGL_ES_API)) fatalError("Main:Can't Create A GL Rendering Context.");
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  gEglContext = eglCreateContext(gEglDisplay, config, EGL_NO_CONTEXT, contextAttributes);
#else
  if (!eglBindAPI(EGL_OPENGL_API)) fatalError("Main:Can't Create A GL Rendering Context.");
  // No attributes: a desktop GL context with the compatibility profile.
  gEglContext = eglCreateContext(gEglDisplay, config, EGL_NO_CONTEXT, nullptr);
#endif
  if (gEglContext == EGL_NO_CONTEXT) fatalError("Main:Can't Create A GL Rendering Context.");
  if (!eglMakeCurrent(gEglDisplay, gEglSurface, gEglSurface, gEglContext))
    fatalError("Main:Can't activate GLRC.");
  initGLState();
  return true;
}

static void eglSetCaption(const char*) {}

static void eglSwap() {
  if (gEglContext != EGL_NO_CONTEXT) glFlush();
}

static void eglPump() {
  if (gSignalled) gQuit = 1;
}

static void eglQuitPath() { gQuit = 1; }

static void eglClose() {
#ifdef ORVELLE_FIXED_GL
  if (gEglContext != EGL_NO_CONTEXT) fixedGlShutdown();
#endif
  if (gEglDisplay != EGL_NO_DISPLAY) {
    eglMakeCurrent(gEglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (gEglContext != EGL_NO_CONTEXT) eglDestroyContext(gEglDisplay, gEglContext);
    if (gEglSurface != EGL_NO_SURFACE) eglDestroySurface(gEglDisplay, gEglSurface);
    eglTerminate(gEglDisplay);
  }
  gEglContext = EGL_NO_CONTEXT;
  gEglSurface = EGL_NO_SURFACE;
  gEglDisplay = EGL_NO_DISPLAY;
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
