// Platform globals, presentation, back-buffer read-back and the fatal-error path.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/platform.h"

// Shows each finished frame, ends the program on a fatal error, and reads the back buffer into RGB
// rows, top row first. The frame counter rises before the swap, and messages are pumped after it.
ViewTarget gView = kDefaultView;
uint8_t gQuit = 0;
uint32_t gFrameCount = 0;
PlatformOptions gPlatformOptions;

const char kFatalCaption[] = "anyway Win SUXX";

static std::string gFatalCause;
void platformSetFatalCause(const std::string& cause) { gFatalCause = cause; }
const std::string& platformFatalCause() { return gFatalCause; }

void presentFrame() {
  ++gFrameCount;
  platformSwap();
  pumpMessages();
}

[[noreturn]] void fatalError(const char* text) {
  // Set before the quit path and the message box run, so a fatal error raised inside either goes
  // straight to the exit instead of recursing.
  static bool inside = false;
  if (!inside) {
    inside = true;
    // Gives back the desktop's display mode and gamma ramp before the box.
    platformQuitPath();
    platformMessageBox(text, kFatalCaption, true);
  }
  std::exit(1);
}

void readBackBuffer(uint8_t* rgb) {
  const int w = gView.frame.width, h = gView.frame.height;
  std::vector<uint8_t> bottomUp(size_t(w) * h * 3);
  GLint packAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  // The buffer has no row padding: at alignment 4, a width of 638 would take 1916 bytes a row
  // instead of 1914 and overrun it.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  for (int y = 0; y < h; ++y)
    std::copy_n(bottomUp.data() + size_t(h - 1 - y) * w * 3, size_t(w) * 3, rgb + size_t(y) * w * 3);
}
