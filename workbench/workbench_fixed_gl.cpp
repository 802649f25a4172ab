// The workbench where the engine draws through the fixed-function layer: it
// draws the show off screen and copies it into the window with desktop
// OpenGL's framebuffer blits, which that build does not have, so asking for
// it says so and the player goes on without it.
#ifdef ORVELLE_FIXED_GL
#include <cstdio>

#include "workbench/workbench.h"

bool workbenchOpen(const Show*, const std::string&) {
  std::fprintf(stderr, "orvelle: the timeline workbench needs the desktop OpenGL build\n");
  return false;
}
void workbenchClose() {}
bool workbenchActive() { return false; }
bool workbenchWantsFrame() { return false; }
WorkbenchAction workbenchFrame(const WorkbenchView&) { return {}; }
void workbenchShowChanged() {}
void workbenchFrameBegins() {}
void workbenchShutdown() {}
#endif
