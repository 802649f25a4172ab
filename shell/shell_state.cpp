// Shell globals, presentation, the fatal-error path and the farewell text.
#include <cstdio>
#include <cstdlib>

#include "shell/backend.h"
#include "shell/shell.h"

uint32_t gScreenWidth = 640;
uint32_t gScreenHeight = 480;
uint8_t gColorBits = 32;
uint8_t gDepthBits = 32;
double gGamma = 1.0;
uint8_t gQuit = 0;
uint32_t gFrameCount = 0;
ShellOptions gShellOptions;

const char kFatalCaption[] = "anyway Win SUXX";

void presentFrame() {
  ++gFrameCount;
  platformSwap();
  pumpMessages();
}

[[noreturn]] void fatalError(const char* text) {
  static bool inside = false;
  if (!inside) {
    inside = true;
    // Gives back the desktop's display mode and gamma ramp before the box.
    platformQuitPath();
    platformMessageBox(text, kFatalCaption, true);
  }
  std::exit(1);
}

std::string farewellText(uint32_t frames, uint32_t endMs, bool playedMusic) {
  if (!playedMusic) return "thanks for watching\nthe show ended before the music started";
  if (endMs == 0) return "thanks for watching\nno music time passed";
  char text[128];
  std::snprintf(text, sizeof text, "thanks for watching\naverage %.2f fps",
                static_cast<double>(frames) * 1000.0 / endMs);
  return text;
}
