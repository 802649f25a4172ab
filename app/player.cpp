// The player: the music and its clock, the keys that pause, jump and loop,
// and the account of the music time actually played for the farewell.
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "app/app.h"
#include "archive/archive.h"
#include "overlay/overlay.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scenes/scenes.h"
#include "timeline/music.h"
#include "timeline/script.h"
#include "timeline/timeline.h"

PlayOptions gPlayOptions;

namespace {

struct Player {
  bool paused = false;
  bool redraw = false;        // a jump while paused: its frame is still to be shown
  uint32_t heldMs = 0;        // the music time a pause holds
  uint32_t segmentStart = 0;  // where the music last started playing on
  uint64_t playedMs = 0;      // music time played before segmentStart
  bool overlay = false;
  std::deque<std::chrono::steady_clock::time_point> frameTimes;  // the last second's frames
  std::vector<std::string> reloadLines;  // the last reload's result or first errors
  uint64_t musicHash = 0;
  PlayOptions given;  // the command line's range and loop, which Backspace brings back
};
Player gPlayer;

bool musicClock(const Clock* clock) { return clock->source == ClockSource::Music; }

void setMonotonic(Clock* clock, uint32_t ms) {
  clock->started = std::chrono::steady_clock::now() - std::chrono::milliseconds(ms);
}

void closeSegment(uint32_t endMs) {
  if (endMs > gPlayer.segmentStart) gPlayer.playedMs += endMs - gPlayer.segmentStart;
}

// The clock goes on from `ms`: the music from there (its device only when not
// paused), or the monotonic clock set there.
void restartClockAt(Clock* clock, uint32_t ms) {
  if (musicClock(clock)) {
    musicSeek(ms);
    if (!gPlayer.paused) audioPause(false);
  } else {
    setMonotonic(clock, ms);
  }
  gPlayer.segmentStart = ms;
}

// Jumps picture and music to `ms`: the device stops while the show replays,
// so sound and picture go on together.
void seek(Clock* clock, uint32_t ms) {
  if (!gPlayer.paused) closeSegment(uint32_t(clockNow(clock)));
  if (musicClock(clock)) audioPause(true);
  jumpTo(ms, kJumpFps, 1);
  restartClockAt(clock, ms);
  gPlayer.heldMs = ms;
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
  restartClockAt(clock, gPlayer.heldMs);
}

// A replaced track is decoded again; the caller sets the music time on it.
void reloadMusic() {
  uint32_t size = 0;
  const uint8_t* data = gArchive.loadMember("quorrin.mp3", &size);
  uint64_t hash = data ? hashBytes(data, size) : 0;
  std::vector<int16_t> pcm;
  bool decoded = hash != gPlayer.musicHash && data && decodeMp3(data, size, &pcm);
  gArchive.releaseMember(data);  // the track plays from its PCM
  if (hash == gPlayer.musicHash) return;
  gPlayer.musicHash = hash;
  if (!decoded) {
    std::fprintf(stderr, "orvelle: reload: quorrin.mp3 does not decode; the old track plays on\n");
    return;
  }
  gMusicPcm.swap(pcm);
}

// The show read again from its folder, at the music time it has.
void reload(Clock* clock) {
  uint32_t now = gPlayer.paused ? gPlayer.heldMs : uint32_t(clockNow(clock));
  if (!gPlayer.paused) closeSegment(now);
  if (musicClock(clock)) audioPause(true);
  ReloadReport report = reloadShow(now);
  gPlayer.reloadLines.clear();
  if (report.ok) {
    if (musicClock(clock)) reloadMusic();
    char line[80];
    std::snprintf(line, sizeof line, "reload: ok in %.0f ms", report.ms);
    std::fprintf(stderr, "orvelle: %s\n", line);
    gPlayer.reloadLines.push_back(line);
  } else {
    std::fprintf(stderr, "orvelle: reload: the script has errors; the last good one plays on\n");
    gPlayer.reloadLines.push_back(std::string(1, kOverlayErrorMark) + "reload: errors, the last good script plays on");
  }
  for (const std::string& message : report.messages) {
    if (gPlayer.reloadLines.size() >= 5) break;
    bool error = message.find(": warning: ") == std::string::npos;
    gPlayer.reloadLines.push_back(error ? kOverlayErrorMark + message : message);
  }
  restartClockAt(clock, now);
  gPlayer.redraw = true;  // a paused show shows the reloaded frame
}

void toggleOverlay() {
  if (!gPlayer.overlay) {
    std::string error;
    if (!overlayInit(&error)) {
      std::fprintf(stderr, "orvelle: %s\n", error.c_str());
      return;
    }
  }
  gPlayer.overlay = !gPlayer.overlay;
}

std::vector<std::string> overlayLines(uint32_t now) {
  std::vector<std::string> lines;
  char text[160];
  std::snprintf(text, sizeof text, "%s  sample %llu", clockText(now).c_str(),
                static_cast<unsigned long long>(uint64_t(now) * 44100 / 1000));
  lines.push_back(text);
  const auto& times = gPlayer.frameTimes;
  double frameMs = times.size() >= 2
                       ? std::chrono::duration<double, std::milli>(times.back() - times[times.size() - 2]).count()
                       : 0.0;
  std::snprintf(text, sizeof text, "frame %.1f ms  %zu fps", frameMs, times.size());
  lines.push_back(text);
  const SceneEntry* entries = timelineWorkingCopy();
  for (uint32_t i = 0; i < gSceneWordCount / 8; ++i) {
    const SceneEntry& e = entries[i];
    if (now < e.start || now >= e.end) continue;
    uint32_t local = e.firstTime && now >= e.firstTime ? now - e.firstTime : 0;
    double fade = fadeEnvelope(local, e.start, e.end, e.fadeInEnd, e.fadeOutStart);
    std::snprintf(text, sizeof text, "%4d %-12s %7.3f s  fade %.2f", gSceneLines[i].line,
                  kSceneTable[gSceneLines[i].row].name, local * 0.001, fade);
    lines.push_back(text);
  }
  if (gPlayOptions.loop)
    lines.push_back("loop " + clockText(gPlayOptions.from) + " to " + clockText(gPlayOptions.to));
  else if (gPlayOptions.from != gPlayer.given.from)
    lines.push_back("from " + clockText(gPlayOptions.from) + " (Home goes there)");
  for (const std::string& line : gPlayer.reloadLines) lines.push_back(line);
  return lines;
}

// After each frame, before it is shown: the frame rate and the overlay.
bool playerOutput(uint32_t now, void*) {
  auto t = std::chrono::steady_clock::now();
  gPlayer.frameTimes.push_back(t);
  while (t - gPlayer.frameTimes.front() > std::chrono::seconds(1)) gPlayer.frameTimes.pop_front();
  if (gPlayer.overlay) overlayDraw(overlayLines(now), 8, 8);
  return true;
}

uint32_t clampToRange(int64_t ms) {
  if (ms < int64_t(gPlayOptions.from)) return gPlayOptions.from;
  if (ms > int64_t(gPlayOptions.to)) return gPlayOptions.to;
  return uint32_t(ms);
}

// Page Up within this long after a cut goes to the cut before it, as a
// second press on a media player's "previous" does.
constexpr uint32_t kCutGraceMs = 1000;

// The cut before `now` (its own, or the one before when just past it), or --from.
uint32_t previousCut(uint32_t now) {
  const SceneEntry* entries = timelineWorkingCopy();
  const uint32_t count = gSceneWordCount / 8;
  uint32_t cut = 0;
  if (!entryStartAtOrBefore(entries, count, now, &cut)) return gPlayOptions.from;
  if (now - cut < kCutGraceMs && cut > 0 && !entryStartAtOrBefore(entries, count, cut - 1, &cut))
    return gPlayOptions.from;
  return clampToRange(cut);
}

// The next cut after `now`, or `now` itself when there is none.
uint32_t nextCut(uint32_t now) {
  uint32_t cut = 0;
  if (!entryStartAfter(timelineWorkingCopy(), gSceneWordCount / 8, now, &cut)) return now;
  return clampToRange(cut);
}

// [ and ]: the range starts here, or ends here and loops; a start at or past
// the end drops the loop.
void setLoopStart(uint32_t now) {
  gPlayOptions.from = now;
  if (gPlayOptions.to <= now) {
    gPlayOptions.to = gPlayer.given.to > now ? gPlayer.given.to : kShowEndMs;
    gPlayOptions.loop = false;
  }
}

void setLoopEnd(uint32_t now) {
  if (now <= gPlayOptions.from) return;
  gPlayOptions.to = now;
  gPlayOptions.loop = true;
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
      case PlatformKey::PageUp:
        seek(clock, previousCut(uint32_t(now)));
        break;
      case PlatformKey::PageDown:
        if (uint32_t cut = nextCut(uint32_t(now)); cut != uint32_t(now)) seek(clock, cut);
        break;
      case PlatformKey::LeftBracket:
        setLoopStart(uint32_t(now));
        break;
      case PlatformKey::RightBracket:
        setLoopEnd(uint32_t(now));
        break;
      case PlatformKey::Backspace:
        gPlayOptions.from = gPlayer.given.from;
        gPlayOptions.to = gPlayer.given.to;
        gPlayOptions.loop = gPlayer.given.loop;
        break;
      case PlatformKey::Tab:
        toggleOverlay();
        break;
      case PlatformKey::F5:
        reload(clock);
        break;
      default:
        break;
    }
  }
}

LoopStep playerControl(Clock* clock, void*) {
  handleKeys(clock);
  if (platformFolderChanged()) reload(clock);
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
  uint64_t musicHash = 0;  // a reload decodes the track again only when it changed
  if (!gPlatformOptions.mute) {
    uint32_t size = 0;
    const uint8_t* data = gArchive.loadMember("quorrin.mp3", &size);
    if (data) musicHash = hashBytes(data, size);
    bool decoded = data && decodeMp3(data, size, &gMusicPcm);
    gArchive.releaseMember(data);  // the track plays from its PCM
    if (decoded) {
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
  gPlayer.musicHash = musicHash;
  if (gArchive.isFolder()) platformWatchFolder(gPakPath.c_str());
  gPlayer.given = gPlayOptions;
  if (gPlayOptions.info) toggleOverlay();
  if (gPlayOptions.from > 0) seek(&clock, gPlayOptions.from);
  gFrameCount = 0;
  if (musicClock(&clock)) audioPause(false);
  runFrameLoop(&clock, gPlayOptions.to, playerOutput, nullptr, playerControl);
  if (!gPlayer.paused) closeSegment(uint32_t(clockNow(&clock)));
  if (gPlayer.overlay) overlayShutdown();
  audioClose();
  return uint32_t(gPlayer.playedMs);
}
