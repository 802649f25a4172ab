// The player: the music and its clock, the keys that pause, jump and loop,
// and the account of the music time actually played for the farewell.
#include <cstdio>

#include "app/app.h"
#include "archive/archive.h"
#include "platform/platform.h"
#include "timeline/music.h"
#include "timeline/timeline.h"

PlayOptions gPlayOptions;

namespace {

struct Player {
  bool paused = false;
  bool redraw = false;        // a jump while paused: its frame is still to be shown
  uint32_t heldMs = 0;        // the music time a pause holds
  uint32_t segmentStart = 0;  // where the music last started playing on
  uint64_t playedMs = 0;      // music time played before segmentStart
};
Player gPlayer;

bool musicClock(const Clock* clock) { return clock->source == ClockSource::Music; }

void setMonotonic(Clock* clock, uint32_t ms) {
  clock->started = std::chrono::steady_clock::now() - std::chrono::milliseconds(ms);
}

void closeSegment(uint32_t endMs) {
  if (endMs > gPlayer.segmentStart) gPlayer.playedMs += endMs - gPlayer.segmentStart;
}

// Jumps picture and music to `ms`: the device stops while the show replays,
// so sound and picture go on together.
void seek(Clock* clock, uint32_t ms) {
  if (!gPlayer.paused) closeSegment(uint32_t(clockNow(clock)));
  if (musicClock(clock)) audioPause(true);
  jumpTo(ms, kJumpFps, 1);
  if (musicClock(clock)) {
    musicSeek(ms);
    if (!gPlayer.paused) audioPause(false);
  } else {
    setMonotonic(clock, ms);
  }
  gPlayer.heldMs = ms;
  gPlayer.segmentStart = ms;
  // While paused nothing is drawn: the jump's own frame must be, or the
  // window keeps showing the time the pause began.
  gPlayer.redraw = gPlayer.paused;
}

void togglePause(Clock* clock) {
  if (!gPlayer.paused) {
    gPlayer.heldMs = uint32_t(clockNow(clock));
    if (musicClock(clock)) audioPause(true);
    closeSegment(gPlayer.heldMs);
    gPlayer.paused = true;
    return;
  }
  gPlayer.paused = false;
  if (musicClock(clock)) {
    musicSeek(gPlayer.heldMs);
    audioPause(false);
  } else {
    setMonotonic(clock, gPlayer.heldMs);
  }
  gPlayer.segmentStart = gPlayer.heldMs;
}

uint32_t clampToRange(int64_t ms) {
  if (ms < int64_t(gPlayOptions.from)) return gPlayOptions.from;
  if (ms > int64_t(gPlayOptions.to)) return gPlayOptions.to;
  return uint32_t(ms);
}

void handleKeys(Clock* clock) {
  KeyPress keys[16];
  int n = platformTakeKeys(keys, 16);
  for (int i = 0; i < n; ++i) {
    int64_t now = gPlayer.paused ? gPlayer.heldMs : int64_t(clockNow(clock));
    int64_t step = keys[i].shift ? 10000 : 2000;
    switch (keys[i].key) {
      case PlatformKey::Space:
        togglePause(clock);
        break;
      case PlatformKey::Left:
        seek(clock, clampToRange(now - step));
        break;
      case PlatformKey::Right:
        seek(clock, clampToRange(now + step));
        break;
      case PlatformKey::Home:
        seek(clock, gPlayOptions.from);
        break;
      default:
        break;
    }
  }
}

LoopStep playerControl(Clock* clock, void*) {
  handleKeys(clock);
  if (gPlayer.paused) {
    if (!gPlayer.redraw) return LoopStep::Wait;
    gPlayer.redraw = false;
    // The paused device holds the music clock at heldMs; the monotonic one runs on.
    if (!musicClock(clock)) setMonotonic(clock, gPlayer.heldMs);
    return LoopStep::Draw;
  }
  if (gPlayOptions.loop) {
    uint64_t now = clockNow(clock);
    // A track shorter than the range stops the music at its end: loop there.
    bool trackEnded = musicClock(clock) && now >= musicLengthMs();
    if (now > gPlayOptions.to || trackEnded) seek(clock, gPlayOptions.from);
  }
  return LoopStep::Draw;
}

}  // namespace

uint32_t playDemo() {
  platformSetCaption("Sound Stuff");
  Clock clock;
  clock.source = ClockSource::Monotonic;
  if (!gPlatformOptions.mute) {
    uint32_t size = 0;
    const uint8_t* data = gArchive.loadMember("quorrin.mp3", &size);
    if (data && decodeMp3(data, size, &gMusicPcm)) {
      clock.source = ClockSource::Music;
    } else {
      std::fprintf(stderr, "orvelle: quorrin.mp3 %s; playing without music\n",
                   data ? "could not be decoded" : "is not in the archive");
    }
    if (!audioOpen(musicStream)) fatalError("Can't initialize device");
  }
  musicRewind();
  platformSetCaption("DEMOOOOOOOOOOOOO!!!");
  clockStart(&clock);
  gPlayer = Player{};
  if (gPlayOptions.from > 0) seek(&clock, gPlayOptions.from);
  gFrameCount = 0;
  if (musicClock(&clock)) audioPause(false);
  runFrameLoop(&clock, gPlayOptions.to, nullptr, nullptr, playerControl);
  if (!gPlayer.paused) closeSegment(uint32_t(clockNow(&clock)));
  audioClose();
  return uint32_t(gPlayer.playedMs);
}
