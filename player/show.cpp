// The life of a show: window and context, archive, loading picture, script,
// render targets and precalculation; then music and timeline; then teardown
// and the farewell box.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "player/player.h"
#include "archive/archive.h"
#include "assets/precalc.h"
#include "assets/texture.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "timeline/music.h"
#include "timeline/script.h"
#include "timeline/timeline.h"

std::string gPakPath = "orla.pak";
PlayingShow gPlaying;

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

// Why the loading picture cannot come from the show, for the box of the fatal
// error that follows (the terminal says it its own way); "" when it can.
static std::string showProblem(bool opened, int openErrno) {
  namespace fs = std::filesystem;
  if (!opened) {
    std::string missing = missingPakText(gPakPath);
    return missing.empty() ? "cannot open " + gPakPath + ": " + std::strerror(openErrno) : missing;
  }
  if (gArchive.damaged()) return gArchive.damage();
  if (gArchive.memberSize("loading.jpg") > 0) return "";
  if (!gArchive.isFolder()) return "loading.jpg: no such member in " + gPakPath;
  std::error_code error;
  if (fs::is_empty(gPakPath, error)) return gPakPath + ": the folder is empty";
  bool script = fs::exists(fs::path(gPakPath) / "veskar.demo", error);
  return gPakPath + ": no loading.jpg" + (script ? "" : " and no veskar.demo") + " in the folder";
}

void startShow(const ParseOptions& options) {
  // A resized window keeps the show's letterbox: its frame size does not change.
  platformSetResizeHook([] { setViewport(gView); });
  platformOpen();
  pumpMessages();
  // The loading picture then fails and ends the run, as for a missing member.
  bool opened = gArchive.open(gPakPath.c_str());
  int openErrno = errno;
  if (!opened)
    std::fprintf(stderr, "orvelle: %s\n", showProblem(opened, openErrno).c_str());
  else if (gVerbose)
    std::fprintf(stderr, "orvelle: opened %s\n", gPakPath.c_str());
  platformSetFatalCause(showProblem(opened, openErrno));
  setViewport(gView);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  drawLoadingPicture();
  platformSetCaption("Pharsing script file");
  gPlaying.show = parseScript(kSceneTable, kSceneCount, options);
  // A play run does not go on past a script error.
  if (!gPlaying.show.failure.empty()) fatalError(gPlaying.show.failure.c_str());
  createScreenTextures();
  precalculate();
  bindTexture(0);
  saveShowStart();
}

int runShow(const PlayOptions& given) {
  PlayOptions options = given;
  startShow();
  if (!gQuit) {
    if (int code = settlePlayRange(&options)) {
      platformClose();
      return code;
    }
  }
  bool played = false;
  PlayedShow shown;
  if (!gQuit) {
    shown = playDemo(&gPlaying, options);
    played = true;
  }
  platformClose();
  gPlaying.show = Show{};
  std::string text = farewellText(shown.frames, shown.ms, played);
  // A run that nobody waits on at the end (the workbench's, or one asked not
  // to) says goodbye on the terminal and ends.
  if (options.edit || options.noFarewell)
    std::printf("%s\n", text.c_str());
  else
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
