// The browser build's entry points, called by the page (web/src/index.html):
// webPrepare hands every picture and track of the archive to the page to
// decode, webPlay starts the show on the music's clock with one pass of the
// frame loop per animation frame, webRenderAt draws the frame at a moment
// through a jump (as `render --at` does) and reads it back.
// The player is the program's own core with the keys of its table that need
// no desktop; the overlay's lines are text on the page; Esc ends the show.
// webLink lands on a moment of a link (#t=, &loop=), read as the command
// line reads times; webState tells the page (and its tests) where the player
// is; the metronome's clicks are scheduled on Web Audio beside the track.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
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
#include "timeline/tempo.h"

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
// Each drawn frame, before it is shown: the page may read it back.
EM_JS(void, pageFrameDrawn, (uint32_t now), {
  if (Module.orvelleFrameDrawn) Module.orvelleFrameDrawn(now);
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

// The page's own key, beside the table's (F1 lists it).
constexpr char kLinkKeyLine[] = "L           copy a link to this moment";

void showOverlay(uint32_t now) {
  std::vector<std::string> lines = playerOverlayLines(&gWeb.player, now);
  // The key list ends with Esc's line; the page's key goes before it.
  if (gWeb.player.keyList && !lines.empty()) lines.insert(lines.end() - 1, kLinkKeyLine);
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line.starts_with(kOverlayErrorMark) ? line.substr(1) : line;
  }
  pageOverlay(text.c_str());
}

// The metronome: the beats of the next moments handed to Web Audio, which
// clicks them on the track's own clock.
void scheduleClicks() {
  const PlayerState& p = gWeb.player;
  if (!musicClicks() || p.paused || !musicClock(&p.clock)) return;
  TempoGrid grid = playerGrid(&p);
  if (hasGrid(grid)) webAudioClicks(grid.firstSample, beatLength(grid), grid.beatsPerBar);
}

LoopStep control(Clock*, void*) {
  playerFollowGrid(&gWeb.player);
  playerTakeKeys(&gWeb.player);
  return playerStep(&gWeb.player);
}

bool output(uint32_t now, void*) {
  playerFrameShown(&gWeb.player);
  showOverlay(now);
  scheduleClicks();
  pageFrameDrawn(now);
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

namespace {

// A link's time as the command line reads it: ms, m:ss.mmm or bBAR[.BEAT] on
// the script's tempo. False with gProblem set.
bool linkTime(const char* what, const std::string& text, uint32_t* ms, int64_t* sample) {
  GridTime grid;
  *sample = -1;
  if (!parseTime(text.c_str(), ms, &grid)) {
    gProblem = std::string(what) + "=" + printable(text) + " is not a time (ms, m:ss.mmm or bBAR.BEAT)";
    return false;
  }
  if (grid.bar) {
    TempoGrid tempo = playerGrid(&gWeb.player);
    if (!hasGrid(tempo)) {
      gProblem = std::string(what) + "=" + printable(text) + " needs the show's tempo, and its script has no tempo line";
      return false;
    }
    if (grid.beat > tempo.beatsPerBar) {
      gProblem = std::string(what) + "=" + printable(text) + ": a bar has " + std::to_string(tempo.beatsPerBar) +
                 " beats";
      return false;
    }
    const double at = barBeatSample(tempo, grid.bar, int(grid.beat));
    *ms = at < 0 ? 0 : uint32_t(std::min(std::floor(at * 1000.0 / 44100.0), 4e9));
    *sample = std::llround(std::max(at, 0.0));
  }
  if (*ms > showEndMs()) {
    gProblem = std::string(what) + "=" + printable(text) + " lies past the show's end at " + clockText(showEndMs());
    return false;
  }
  return true;
}

}  // namespace

// A link to a moment: the show goes to `t` (empty: stays), loops `loop`
// ("FROM-TO", empty: none), and with `hold` waits there paused. "" when all
// is well, else why not, in words (the rest of the link still applies).
extern "C" EMSCRIPTEN_KEEPALIVE const char* webLink(const char* t, const char* loop, int hold) {
  gProblem.clear();
  PlayerState* player = &gWeb.player;
  if (!gShowStarted || !player->playing) {
    gProblem = "the show has not started";
    return gProblem.c_str();
  }
  std::string problems;
  const std::string range = loop;
  if (!range.empty()) {
    const size_t dash = range.find('-');
    uint32_t from = 0, to = 0;
    int64_t sample = 0;
    if (dash == std::string::npos) {
      problems = "loop=" + printable(range) + " needs FROM-TO";
    } else if (!linkTime("loop", range.substr(0, dash), &from, &sample) ||
               !linkTime("loop", range.substr(dash + 1), &to, &sample)) {
      problems = gProblem;
    } else if (to <= from) {
      problems = "loop=" + printable(range) + " ends before it starts";
    } else {
      player->options.from = from;
      player->options.to = to;
      player->options.loop = true;
    }
  }
  uint32_t ms = 0;
  int64_t sample = -1;
  const bool haveTime = *t && linkTime("t", t, &ms, &sample);
  if (*t && !haveTime) problems += (problems.empty() ? "" : "\n") + gProblem;
  if (!*t && !range.empty() && problems.empty()) {
    ms = player->options.from;
    sample = -1;
  }
  if (hold && !player->paused) playerAct(player, PlayerAction::Pause);
  if (haveTime || (!*t && !range.empty() && problems.empty())) playerSeek(player, ms, sample);
  gProblem = problems;
  return gProblem.c_str();
}

// Where the player is, as JSON: the music time shown, pause, overlay, key
// list, metronome, the range and loop, the frames drawn.
extern "C" EMSCRIPTEN_KEEPALIVE const char* webState() {
  static std::string json;
  const PlayerState& p = gWeb.player;
  if (!p.playing) return "{}";
  const uint32_t now = p.paused ? p.heldMs : uint32_t(clockNow(&p.clock));
  const char* overlay = p.overlay == OverlayMode::Off ? "off" : p.overlay == OverlayMode::Compact ? "compact" : "full";
  char text[400];
  std::snprintf(text, sizeof text,
                "{\"ms\":%u,\"paused\":%s,\"overlay\":\"%s\",\"keyList\":%s,\"metronome\":%s,"
                "\"from\":%u,\"to\":%u,\"loop\":%s,\"frames\":%u,\"clicks\":%u,\"end\":%u}",
                now, p.paused ? "true" : "false", overlay, p.keyList ? "true" : "false",
                musicClicks() ? "true" : "false", p.options.from, p.options.to, p.options.loop ? "true" : "false",
                p.shownFrames, webAudioClickCount(), showEndMs());
  json = text;
  return json.c_str();
}

// The frame just drawn, read back into `rgb` (640 x 480, rows top first);
// only while the page is told of a drawn frame.
extern "C" EMSCRIPTEN_KEEPALIVE void webReadFrame(uint8_t* rgb) { readBackBuffer(rgb); }

int main() { return 0; }
