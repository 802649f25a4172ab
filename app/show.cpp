// The life of a show: window and context, archive, loading picture, script,
// render targets and precalculation; then music and timeline; then teardown
// and the farewell box.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "archive/archive.h"
#include "assets/precalc.h"
#include "assets/texture.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "timeline/music.h"
#include "timeline/script.h"
#include "timeline/timeline.h"

std::string gPakPath = "orla.pak";

// The farewell box's caption: where the makers can be found.
static const char kFarewellCaption[] = "Orvelle's Demo Engine - orvelle.example.org";

static void drawLoadingPicture() {
  loadTexture("loading.jpg", 0);
  bindTexture(0);
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 1.0f);
  glVertex3f(-0.40960002f, 0.20480001f, -0.24350001f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex3f(0.40960002f, 0.20480001f, -0.24350001f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex3f(0.40960002f, -0.20480001f, -0.24350001f);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(-0.40960002f, -0.20480001f, -0.24350001f);
  glEnd();
  platformSwap();  // not a counted frame
}

void startShow() {
  gGamma = 1.0;
  gScreenWidth = 640;
  gScreenHeight = 480;
  gColorBits = 32;
  gDepthBits = 32;
  platformOpen();
  pumpMessages();
  // The loading picture then fails and ends the run, as for a missing member.
  if (!gArchive.open(gPakPath.c_str())) {
    int error = errno;
    std::string missing = missingPakText(gPakPath);
    if (!missing.empty())
      std::fprintf(stderr, "orvelle: %s\n", missing.c_str());
    else
      std::fprintf(stderr, "orvelle: cannot open %s: %s\n", gPakPath.c_str(), std::strerror(error));
  } else if (gVerbose) {
    std::fprintf(stderr, "orvelle: opened %s\n", gPakPath.c_str());
  }
  setViewport();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  drawLoadingPicture();
  platformSetCaption("Pharsing script file");
  parseScript(kSceneTable, kSceneCount);
  createScreenTextures();
  precalculate();
  bindTexture(0);
  saveShowStart();
}

int runShow() {
  startShow();
  bool played = false;
  uint32_t endMs = 0;
  if (!gQuit) {
    endMs = playDemo();
    played = true;
  }
  platformClose();
  delete[] gScenes;
  gScenes = nullptr;
  std::string text = farewellText(gFrameCount, endMs, played);
  platformMessageBox(text.c_str(), kFarewellCaption, false);
  // Stopped from outside: the desktop is given back and the farewell said, but
  // the exit code tells the caller the show did not end by itself.
  if (int sig = platformSignal()) return 128 + sig;
  return 0;
}

std::string farewellText(uint32_t frames, uint32_t endMs, bool playedMusic) {
  if (!playedMusic) return "thanks for watching\nthe show ended before the music started";
  if (endMs == 0) return "thanks for watching\nno music time passed";
  char text[128];
  std::snprintf(text, sizeof text, "thanks for watching\naverage %.2f fps",
                static_cast<double>(frames) * 1000.0 / endMs);
  return text;
}
