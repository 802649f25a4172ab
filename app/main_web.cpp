// The browser build's entry points, called by the page (web/src/index.html):
// webPrepare hands every picture and track of the archive to the page to
// decode, webPlay starts the show on the music's clock with one pass of the
// frame loop per animation frame, webRenderAt draws the frame at a moment
// through a jump (as `render --at` does) and reads it back.
// The player is the program's own core with the keys of its table that need
// no desktop; the overlay's lines are text on the page; Esc ends the show.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/commands.h"
#include "archive/archive.h"
#include "assets/texture.h"
#include "overlay/overlay.h"
#include "platform/platform.h"
#include "platform/printable.h"
#include "platform/text.h"
#include "timeline/music.h"
#include "timeline/script.h"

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
// One show per page load: the engine's state is the first show's from then
// on, so another archive comes with a fresh page.
bool gShowStarted = false;

bool isJpeg(const uint8_t* data, uint32_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// The player's core (player/core.cpp) as in the program's window, its keys
// those of the table that need no desktop; the overlay is text on the page.
struct WebPlayer {
  PlayerState player;
  FrameLoop loop{};
};
WebPlayer gWeb;

void showOverlay(uint32_t now) {
  std::string text;
  for (const std::string& line : playerOverlayLines(&gWeb.player, now)) {
    if (!text.empty()) text += '\n';
    text += line.starts_with(kOverlayErrorMark) ? line.substr(1) : line;
  }
  pageOverlay(text.c_str());
}

LoopStep control(Clock*, void*) {
  playerFollowGrid(&gWeb.player);
  playerTakeKeys(&gWeb.player);
  return playerStep(&gWeb.player);
}

bool output(uint32_t now, void*) {
  playerFrameShown(&gWeb.player);
  showOverlay(now);
  return true;
}

void finish() {
  emscripten_cancel_main_loop();
  playerCloseSpan(&gWeb.player);
  audioClose();
  platformClose();
  pageEnded(farewellText(gWeb.player.shownFrames, uint32_t(gWeb.player.shownMs), true).c_str());
}

void animationFrame(void*) {
  gWeb.loop.endMs = playerEndMs(&gWeb.player);
  if (frameLoopStep(&gWeb.loop) == FrameLoopPass::Ended) finish();
}

// Why a member the show needs cannot be used, for the page.
std::string memberProblem(const std::string& name) {
  const std::string shown = printable(name);
  if (gArchive.damaged()) {
    // The damage names the archive by its path here; the page names it itself.
    std::string damage = gArchive.damage();
    if (damage.starts_with(gPakPath + ": ")) damage.erase(0, gPakPath.size() + 2);
    return shown + " cannot be read: the archive is damaged (" + damage + ")";
  }
  if (gArchive.lastLoadSaid()) return shown + " cannot be read from the archive";
  return shown + " is not in the archive";
}

struct Preparing {
  uint64_t pixels = 0;               // of the pictures the show will hold
  std::unordered_set<uint64_t> sent;  // pictures handed to the page by hash
};

// Hands a picture to the page once its size is known to fit: a side past
// the largest texture or pixels past the show's budget are refused before
// anything is decoded. False with gProblem set.
bool sendPicture(Preparing* prep, const std::string& name, int line) {
  uint32_t size = 0;
  const uint8_t* data = gArchive.loadMember(name.c_str(), &size);
  if (!data) {
    gProblem = memberProblem(name);
    return false;
  }
  const std::string where = line ? "veskar.demo line " + std::to_string(line) + ": " : "";
  uint32_t width = 0, height = 0;
  bool ok = true;
  // A header that does not read is the engine's to name when it loads it.
  if (isJpeg(data, size) && readJpegSize(data, size, &width, &height)) {
    const uint64_t pixels = uint64_t{width} * height;
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
      gProblem = where + printable(name) + ": picture of " + std::to_string(width) + " x " +
                 std::to_string(height) + " pixels is larger than the largest texture (" +
                 std::to_string(kMaxPictureSide) + " x " + std::to_string(kMaxPictureSide) + ")";
      ok = false;
    } else if (prep->pixels + pixels > kPicturePixelBudget) {
      gProblem = where + "Pictures Too Large : " + printable(name) + " (" + std::to_string(width) +
                 " x " + std::to_string(height) + " pixels would bring the show's pictures to " +
                 std::to_string(prep->pixels + pixels) + " pixels, more than the " +
                 std::to_string(kPicturePixelBudget) + " they may hold)";
      ok = false;
    } else {
      prep->pixels += pixels;
      const uint64_t hash = hashBytes(data, size);
      if (prep->sent.insert(hash).second)
        pageDecodePicture(uint32_t(hash), uint32_t(hash >> 32), name.c_str(), data, size);
    }
  }
  gArchive.releaseMember(data);
  return ok;
}

// A mesh or blob description the script loads: only whether it reads.
bool checkMember(const std::string& name) {
  uint32_t size = 0;
  const uint8_t* data = gArchive.loadMember(name.c_str(), &size);
  if (!data) gProblem = memberProblem(name);
  gArchive.releaseMember(data);
  return data != nullptr;
}

}  // namespace

// Opens the archive the page wrote at `path` and hands the pictures the show
// names (the loading picture and each "texture" line's) and the track to the
// page to decode. Every member the show needs is read here, so a missing or
// damaged one is said before the show is offered. "" when all is well, else
// why not, in words.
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
  Preparing prep;
  if (!sendPicture(&prep, "loading.jpg", 0)) return gProblem.c_str();
  uint32_t size = 0;
  const uint8_t* script = gArchive.loadMember("veskar.demo", &size);
  if (!script) {
    gProblem = memberProblem("veskar.demo");
    return gProblem.c_str();
  }
  std::vector<ScriptMember> named = scriptMembers(reinterpret_cast<const char*>(script), size);
  gArchive.releaseMember(script);
  for (const ScriptMember& member : named) {
    bool ok = member.kind == ScriptMember::Picture ? sendPicture(&prep, member.name, member.line)
                                                   : checkMember(member.name);
    if (!ok) return gProblem.c_str();
  }
  // Without a track the show plays on its own clock; a damaged one is an error.
  const uint8_t* track = gArchive.loadMember("quorrin.mp3", &size);
  if (!track && gArchive.lastLoadSaid()) {
    gProblem = memberProblem("quorrin.mp3");
    return gProblem.c_str();
  }
  if (track) {
    const uint64_t hash = hashBytes(track, size);
    pageDecodeTrack(uint32_t(hash), uint32_t(hash >> 32), "quorrin.mp3", track, size);
  }
  gArchive.releaseMember(track);
  return "";
}

// Once the page has decoded everything: the start-up, the music from the
// start, then one frame per animation frame until the end or Esc. 1 when the
// music plays, 0 when the show plays without it or did not start, -1 for a
// second call, which does nothing.
extern "C" EMSCRIPTEN_KEEPALIVE int webPlay(int mute) {
  if (gShowStarted) return -1;
  gShowStarted = true;
  gPlatformOptions.mute = mute != 0;
  startShow();
  if (gQuit) return 0;
  gWeb = WebPlayer{};
  PlayerState* player = &gWeb.player;
  player->playing = &gPlaying;
  player->native = false;
  player->clock.source = ClockSource::Monotonic;
  if (!gPlatformOptions.mute) {
    uint32_t size = 0;
    const uint8_t* data = gArchive.loadMember("quorrin.mp3", &size);
    bool decoded = data && decodeMp3(data, size, &gMusic.pcm);
    gArchive.releaseMember(data);
    if (decoded)
      player->clock.source = ClockSource::Music;
    else
      std::fprintf(stderr, "orvelle: quorrin.mp3 %s; playing without music\n",
                   data ? "could not be decoded" : "is not in the archive");
    if (!audioOpen(musicStream, &gMusic)) fatalError("Can't initialize device");
  }
  player->options.to = showEndMs();
  player->given = player->options;
  player->told = musicTempo();
  musicRewind();
  platformSetCaption("DEMOOOOOOOOOOOOO!!!");
  clockStart(&player->clock);
  gFrameCount = 0;
  if (musicClock(&player->clock)) musicPause(false);
  playerOpenSpan(player);
  gWeb.loop = FrameLoop{&gPlaying, &player->clock, playerEndMs(player), output, nullptr, control, {}};
  emscripten_set_main_loop_arg(animationFrame, nullptr, 0, false);
  return musicClock(&player->clock) ? 1 : 0;
}

// The start-up without music, for drawing single frames.
extern "C" EMSCRIPTEN_KEEPALIVE int webStartSilent() {
  if (gShowStarted) return 0;
  gShowStarted = true;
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
  runFrameLoop(&gPlaying, &clock, t, nullptr, nullptr);
  readBackBuffer(rgb);
}

extern "C" EMSCRIPTEN_KEEPALIVE uint32_t webShowEndMs() { return showEndMs(); }

int main() { return 0; }
