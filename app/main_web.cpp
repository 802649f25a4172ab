// The browser build's entry points, called by the page (web/src/index.html):
// webPrepare hands every picture and track of the archive to the page to
// decode, webPlay starts the show on the music's clock with one pass of the
// frame loop per animation frame, webRenderAt draws the frame at a moment
// through a jump (as `render --at` does) and reads it back.
// The player here is small: Space pauses, Left and Right jump 2 s (10 s with
// Shift), Home goes back to the start, Tab shows the time and frame rate as
// text on the page, Esc ends the show.
#include <emscripten/emscripten.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "archive/archive.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "timeline/music.h"

namespace {

// clang-format off
EM_JS(void, pageDecodePicture, (uint32_t lo, uint32_t hi, const char* name, const uint8_t* data, uint32_t size), {
  Module.orvelleDecodePicture(lo, hi, UTF8ToString(name), HEAPU8.slice(data, data + size));
});
EM_JS(void, pageDecodeTrack, (uint32_t lo, uint32_t hi, const char* name, const uint8_t* data, uint32_t size), {
  Module.orvelleDecodeTrack(lo, hi, UTF8ToString(name), HEAPU8.slice(data, data + size));
});
EM_JS(void, pageOverlay, (const char* text), {
  if (Module.orvelleOverlay) Module.orvelleOverlay(UTF8ToString(text));
});
EM_JS(void, pageEnded, (const char* text), {
  if (Module.orvelleEnded) Module.orvelleEnded(UTF8ToString(text));
});
// clang-format on

std::string gProblem;

bool isJpeg(const uint8_t* data, uint32_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

struct WebPlayer {
  Clock clock;
  FrameLoop loop{};
  bool paused = false;
  bool redraw = false;
  uint32_t heldMs = 0;
  bool overlay = false;
  uint32_t frames = 0;
  std::chrono::steady_clock::time_point started;
  std::vector<std::chrono::steady_clock::time_point> recent;  // the last second's frames
};
WebPlayer gWeb;

bool musicClock() { return gWeb.clock.source == ClockSource::Music; }

void restartClockAt(uint32_t ms) {
  if (musicClock()) {
    musicSeek(ms);
    if (!gWeb.paused) audioPause(false);
  } else {
    gWeb.clock.started = std::chrono::steady_clock::now() - std::chrono::milliseconds(ms);
  }
}

void seekTo(int64_t ms) {
  if (ms < 0) ms = 0;
  if (ms > showEndMs()) ms = showEndMs();
  if (musicClock()) audioPause(true);
  jumpTo(uint32_t(ms), kJumpFps, 1);
  gWeb.heldMs = uint32_t(ms);
  restartClockAt(uint32_t(ms));
  gWeb.redraw = gWeb.paused;
}

void togglePause() {
  if (!gWeb.paused) {
    gWeb.heldMs = uint32_t(clockNow(&gWeb.clock));
    if (musicClock()) audioPause(true);
    gWeb.paused = true;
    jumpTo(gWeb.heldMs, kJumpFps, 1);
    gWeb.redraw = true;
    return;
  }
  gWeb.paused = false;
  restartClockAt(gWeb.heldMs);
}

void showOverlay(uint32_t now) {
  if (!gWeb.overlay) {
    pageOverlay("");
    return;
  }
  char text[160];
  std::snprintf(text, sizeof text, "%s / %s%s\n%zu fps", clockText(now).c_str(), clockText(showEndMs()).c_str(),
                gWeb.paused ? "  PAUSED" : "", gWeb.recent.size());
  pageOverlay(text);
}

LoopStep control(Clock* clock, void*) {
  KeyPress keys[16];
  int n = platformTakeKeys(keys, 16);
  for (int i = 0; i < n; ++i) {
    int64_t now = gWeb.paused ? gWeb.heldMs : int64_t(clockNow(clock));
    int64_t step = keys[i].shift ? 10000 : 2000;
    switch (keys[i].key) {
      case PlatformKey::Space:
        togglePause();
        break;
      case PlatformKey::Left:
        seekTo(now - step);
        break;
      case PlatformKey::Right:
        seekTo(now + step);
        break;
      case PlatformKey::Home:
        seekTo(0);
        break;
      case PlatformKey::Tab:
        gWeb.overlay = !gWeb.overlay;
        gWeb.redraw = gWeb.paused;
        break;
      default:
        break;
    }
  }
  if (!gWeb.paused) return LoopStep::Draw;
  if (!gWeb.redraw) return LoopStep::Wait;
  gWeb.redraw = false;
  if (!musicClock()) gWeb.clock.started = std::chrono::steady_clock::now() - std::chrono::milliseconds(gWeb.heldMs);
  return LoopStep::Draw;
}

bool output(uint32_t now, void*) {
  auto t = std::chrono::steady_clock::now();
  gWeb.recent.push_back(t);
  while (!gWeb.recent.empty() && t - gWeb.recent.front() > std::chrono::seconds(1))
    gWeb.recent.erase(gWeb.recent.begin());
  if (!gWeb.paused) ++gWeb.frames;
  showOverlay(now);
  return true;
}

void finish() {
  emscripten_cancel_main_loop();
  audioClose();
  uint32_t ms = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - gWeb.started)
                             .count());
  platformClose();
  pageEnded(farewellText(gWeb.frames, ms, true).c_str());
}

void animationFrame(void*) {
  if (frameLoopStep(&gWeb.loop) == FrameLoopPass::Ended) finish();
}

}  // namespace

// Opens the archive the page wrote at `path` and hands its pictures and
// tracks to the page to decode. "" when it opened, else why not, in words.
extern "C" EMSCRIPTEN_KEEPALIVE const char* webPrepare(const char* path) {
  gPakPath = path;
  gProblem.clear();
  std::vector<PakMember> members;
  std::string error;
  if (!readPakTable(path, &members, &error)) {
    gProblem = error.empty() ? "the archive cannot be read" : error;
    return gProblem.c_str();
  }
  if (!gArchive.open(path)) {
    gProblem = "the archive cannot be opened";
    return gProblem.c_str();
  }
  if (gArchive.damaged()) {
    gProblem = gArchive.damage();
    return gProblem.c_str();
  }
  for (const PakMember& member : members) {
    uint32_t size = 0;
    const uint8_t* data = gArchive.loadMember(member.name.c_str(), &size);
    if (!data) continue;
    uint64_t hash = hashBytes(data, size);
    const std::string& name = member.name;
    if (isJpeg(data, size))
      pageDecodePicture(uint32_t(hash), uint32_t(hash >> 32), name.c_str(), data, size);
    else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mp3") == 0)
      pageDecodeTrack(uint32_t(hash), uint32_t(hash >> 32), name.c_str(), data, size);
    gArchive.releaseMember(data);
  }
  return "";
}

// Once the page has decoded everything: the start-up, the music from the
// start, then one frame per animation frame until the end or Esc.
extern "C" EMSCRIPTEN_KEEPALIVE void webPlay(int mute) {
  gPlatformOptions.mute = mute != 0;
  startShow();
  if (gQuit) return;
  gWeb = WebPlayer{};
  gWeb.clock.source = ClockSource::Monotonic;
  if (!gPlatformOptions.mute) {
    uint32_t size = 0;
    const uint8_t* data = gArchive.loadMember("quorrin.mp3", &size);
    bool decoded = data && decodeMp3(data, size, &gMusic.pcm);
    gArchive.releaseMember(data);
    if (decoded)
      gWeb.clock.source = ClockSource::Music;
    else
      std::fprintf(stderr, "orvelle: quorrin.mp3 %s; playing without music\n",
                   data ? "could not be decoded" : "is not in the archive");
    if (!audioOpen(musicStream, &gMusic)) fatalError("Can't initialize device");
  }
  musicRewind();
  platformSetCaption("DEMOOOOOOOOOOOOO!!!");
  clockStart(&gWeb.clock);
  gWeb.started = std::chrono::steady_clock::now();
  gFrameCount = 0;
  if (musicClock()) audioPause(false);
  gWeb.loop = FrameLoop{&gWeb.clock, showEndMs(), output, nullptr, control, {}};
  emscripten_set_main_loop_arg(animationFrame, nullptr, 0, false);
}

// The start-up without music, for drawing single frames.
extern "C" EMSCRIPTEN_KEEPALIVE int webStartSilent() {
  gPlatformOptions.mute = true;
  startShow();
  return gQuit ? 0 : 1;
}

// The frame at `t` as a continuous run at 60 frames a second draws it, read
// back into `rgb` (640 x 480, rows top first).
extern "C" EMSCRIPTEN_KEEPALIVE void webRenderAt(uint32_t t, uint8_t* rgb) {
  jumpTo(t, kJumpFps, 1);
  Clock clock;
  clock.source = ClockSource::FixedStep;
  clock.fromMs = t;
  clockStart(&clock);
  runFrameLoop(&clock, t, nullptr, nullptr);
  readBackBuffer(rgb);
}

extern "C" EMSCRIPTEN_KEEPALIVE uint32_t webShowEndMs() { return showEndMs(); }

int main() { return 0; }
