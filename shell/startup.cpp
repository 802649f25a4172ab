// The life of a show: window and context, archive, loading picture, script,
// render targets and precalculation; then music and timeline; then teardown
// and the farewell box.
#include "archive/archive.h"
#include "assets/precalc.h"
#include "assets/texture.h"
#include "shell/shell.h"
#include "timeline/music.h"
#include "timeline/script.h"
#include "timeline/timeline.h"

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
  gArchive.open(gShellOptions.pakPath.c_str());
  setViewport();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  drawLoadingPicture();
  platformSetCaption("Pharsing script file");
  parseScript();
  createScreenTextures();
  precalculate();
  bindTexture(0);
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
  return 0;
}
