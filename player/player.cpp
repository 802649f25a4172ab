// The player: the music and its clock, the keys that pause, jump and loop,
// the overlay and its key list, the timeline workbench (T), and the account of the frames shown and the
// time they took for the farewell.
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "player/player.h"
#include "archive/archive.h"
#include "overlay/overlay.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scenes/scenes.h"
#include "timeline/music.h"
#include "timeline/script.h"
#include "timeline/tempo.h"
#include "timeline/timeline.h"
#include "workbench/workbench.h"

PlayOptions gPlayOptions;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Tab goes round these: the compact one keeps to a few lines.
enum class OverlayMode { Off, Compact, Full };

// --info's hint at the key list shows this long after the start.
constexpr std::chrono::seconds kHintTime{5};

// The window's title while the show plays; a pause says where it holds instead.
constexpr char kPlayingCaption[] = "DEMOOOOOOOOOOOOO!!!";

struct Player {
  bool paused = false;
  bool redraw = false;   // paused: the held frame is to be shown again (a jump, a key)
  uint32_t heldMs = 0;   // the music time a pause holds
  OverlayMode overlay = OverlayMode::Off;
  bool overlayReady = false;  // its font opened
  bool keyList = false;       // F1
  SteadyClock::time_point hintUntil;  // --info: "F1: keys" shows until then
  bool hintShown = false;             // in the frame last drawn
  std::deque<SteadyClock::time_point> frameTimes;  // the last second's frames
  std::vector<std::string> reloadLines;  // the last reload's result or first errors
  bool hadScript = true;  // a script has been read: a failed reload keeps it
  bool folderGone = false;  // the show folder was deleted or moved away
  TrackLoad trackLoad = TrackLoad::Unchanged;  // what the last look at the track found
  PlayOptions given;  // the command line's range and loop, which Backspace brings back
  // For the farewell: frames drawn while the show ran, and the wall time
  // they took. A span opens when the show starts or goes on and closes at a
  // pause, a jump or a reload, whose replays draw nothing.
  uint32_t shownFrames = 0;
  double shownMs = 0;
  bool spanOpen = false;
  SteadyClock::time_point spanStart;
};
Player gPlayer;

// The show's beat grid: the script's tempo line, else the tempo found in the
// track, which the music looks for on a thread while the show plays.
struct GridFollow {
  TempoGrid clicking;                            // the grid the metronome was last given
  TempoSearch told = TempoSearch::NotAsked;      // the search's end as last said
  bool waiting = false;  // a bar or beat key waits for the tempo
  bool waitingBar = false, waitingForward = false;
};
GridFollow gGrid;

// The grid as known now, without asking for a search.
TempoGrid knownGrid() {
  if (hasGrid(gPlaying.show.tempo)) return gPlaying.show.tempo;
  TempoGrid grid;
  musicTempo(&grid);
  return grid;
}

// The grid for what the viewer asked (the overlay, a key): a script without a
// tempo line has the track's tempo looked for the first time it is needed,
// so a show that never needs it spends nothing on it.
TempoGrid playerGrid() {
  if (!hasGrid(gPlaying.show.tempo)) musicFindTempo();
  return knownGrid();
}

// The track's tempo is still being looked for.
bool findingTempo() { return !hasGrid(gPlaying.show.tempo) && musicTempo() == TempoSearch::Searching; }

void redrawHeld();

// Says once what the search found; the metronome follows the grid as it is
// found or reloaded.
void followGrid() {
  std::string error;
  TempoGrid found;
  TempoSearch search = musicTempo(&found, &error);
  if (search != gGrid.told && (search == TempoSearch::Found || search == TempoSearch::NotFound) &&
      !hasGrid(gPlaying.show.tempo)) {
    if (search == TempoSearch::Found)
      std::fprintf(stderr,
                   "orvelle: the script has no tempo line; bars and beats follow the track's: "
                   "// tempo %.3f %d/%d %.0f\n",
                   found.bpm, found.beatsPerBar, found.beatUnit, std::round(found.firstSample));
    else
      std::fprintf(stderr, "orvelle: the script has no tempo line and the track's was not found (%s)\n",
                   error.c_str());
  }
  // Paused, the held frame shows the bar.beat once it is known.
  if (search != gGrid.told && gGrid.told == TempoSearch::Searching) redrawHeld();
  gGrid.told = search;
  // A metronome that clicks asks for the tempo of a track just replaced.
  TempoGrid grid = musicClicks() ? playerGrid() : knownGrid();
  const TempoGrid& was = gGrid.clicking;
  if (grid.bpm == was.bpm && grid.firstSample == was.firstSample && grid.beatsPerBar == was.beatsPerBar) return;
  gGrid.clicking = grid;
  musicSetClickGrid(grid);
}

// The latest sample of millisecond `ms`: a beat that starts inside it has
// sounded by then.
double lastSampleOf(uint32_t ms) { return (double(ms) + 1) * 44.1 - 1e-6; }

void openSpan() {
  gPlayer.spanStart = SteadyClock::now();
  gPlayer.spanOpen = true;
}

void closeSpan() {
  if (!gPlayer.spanOpen) return;
  gPlayer.shownMs += std::chrono::duration<double, std::milli>(SteadyClock::now() - gPlayer.spanStart).count();
  gPlayer.spanOpen = false;
}

bool musicClock(const Clock* clock) { return clock->source == ClockSource::Music; }

void setMonotonic(Clock* clock, uint32_t ms) {
  clock->started = std::chrono::steady_clock::now() - std::chrono::milliseconds(ms);
}

// The clock goes on from `ms`: the music from there (its device only when not
// paused), or the monotonic clock set there.
// A jump onto the beat grid passes the beat's own sample, which lies between
// two milliseconds.
void restartClockAt(Clock* clock, uint32_t ms, int64_t sample = -1) {
  if (musicClock(clock)) {
    if (sample >= 0)
      musicSeekSample(uint64_t(sample));
    else
      musicSeek(ms);
    if (!gPlayer.paused) musicPause(false);
  } else {
    setMonotonic(clock, ms);
  }
  if (!gPlayer.paused) openSpan();
}

void seek(Clock* clock, uint32_t ms, int64_t sample = -1, bool approximate = false);

void showPausedCaption() {
  std::string caption = "Orvelle's Demo Engine GL v1.5 - paused at " + clockText(gPlayer.heldMs);
  platformSetCaption(caption.c_str());
}

// Paused: the held frame drawn again, as a jump to where it holds leaves the
// show, so a key's effect on the overlay shows at once.
void redrawHeld() {
  if (!gPlayer.paused) return;
  jumpTo(gPlayer.heldMs, kJumpFps, 1);
  gPlayer.redraw = true;
}

// Jumps picture and music to `ms`: the device stops while the show replays,
// so sound and picture go on together. `approximate` (the workbench's
// scrubbing) trades the frames before `ms` for speed.
void seek(Clock* clock, uint32_t ms, int64_t sample, bool approximate) {
  closeSpan();
  if (musicClock(clock)) musicPause(true);
  if (approximate)
    scrubTo(ms, kJumpFps, 1);
  else
    jumpTo(ms, kJumpFps, 1);
  restartClockAt(clock, ms, sample);
  gPlayer.heldMs = ms;
  // While paused nothing is drawn: the jump's own frame must be, or the
  // window keeps showing the time the pause began.
  gPlayer.redraw = gPlayer.paused;
  if (gPlayer.paused) showPausedCaption();
}

void togglePause(Clock* clock) {
  if (!gPlayer.paused) {
    gPlayer.heldMs = uint32_t(clockNow(clock));
    if (musicClock(clock)) musicPause(true);
    closeSpan();
    gPlayer.paused = true;
    showPausedCaption();
    redrawHeld();  // with PAUSED on the overlay
    return;
  }
  gPlayer.paused = false;
  platformSetCaption(kPlayingCaption);
  restartClockAt(clock, gPlayer.heldMs);
}

// A replaced track is decoded again (its tempo then looked for anew); the
// caller sets the music time on it.
void reloadMusic() {
  TrackLoad load = musicLoadTrack();
  bool complained = gPlayer.trackLoad == TrackLoad::Missing || gPlayer.trackLoad == TrackLoad::Undecodable;
  if (load != TrackLoad::Unchanged) gPlayer.trackLoad = load;
  if ((load == TrackLoad::Missing || load == TrackLoad::Undecodable) && !complained)
    std::fprintf(stderr, "orvelle: reload: quorrin.mp3 %s; the old track plays on\n",
                 load == TrackLoad::Missing ? "is gone" : "does not decode");
}

// The show read again from its folder, at the music time it has.
void reload(Clock* clock, std::shared_ptr<const ScriptDocument> document = nullptr) {
  uint32_t now = gPlayer.paused ? gPlayer.heldMs : uint32_t(clockNow(clock));
  closeSpan();
  if (musicClock(clock)) musicPause(true);
  // A show folder deleted and extracted anew is another folder at the same path.
  if (gArchive.reopenReplacedFolder())
    std::fprintf(stderr, "orvelle: %s is a new folder; the show is read from it\n", gPakPath.c_str());
  ReloadReport report = reloadShow(now, std::move(document));
  workbenchShowChanged();
  gPlayer.reloadLines.clear();
  if (report.ok) {
    if (musicClock(clock)) reloadMusic();
    char line[80];
    if (gPlayer.hadScript)
      std::snprintf(line, sizeof line, "reload: ok in %.0f ms", report.ms);
    else
      std::snprintf(line, sizeof line, "reload: the script is here, the show starts (%.0f ms)", report.ms);
    gPlayer.hadScript = true;
    std::fprintf(stderr, "orvelle: %s\n", line);
    gPlayer.reloadLines.push_back(line);
  } else if (gPlayer.hadScript) {
    std::fprintf(stderr, "orvelle: reload: the script has errors; the last good one plays on\n");
    gPlayer.reloadLines.push_back(std::string(1, kOverlayErrorMark) + "reload: errors, the last good script plays on");
  } else {
    std::fprintf(stderr, "orvelle: reload: the script has errors; nothing plays until it loads\n");
    gPlayer.reloadLines.push_back(std::string(1, kOverlayErrorMark) + "reload: errors, nothing plays until the script loads");
  }
  for (const std::string& message : report.messages) {
    if (gPlayer.reloadLines.size() >= 5) break;
    bool error = message.find(": warning: ") == std::string::npos;
    gPlayer.reloadLines.push_back(error ? kOverlayErrorMark + message : message);
  }
  restartClockAt(clock, now);
  gPlayer.redraw = true;  // a paused show shows the reloaded frame
}

// False, having said why, when the overlay's font cannot be opened.
bool overlayReady() {
  if (gPlayer.overlayReady) return true;
  std::string error;
  if (!overlayInit(&error)) {
    std::fprintf(stderr, "orvelle: %s\n", error.c_str());
    return false;
  }
  gPlayer.overlayReady = true;
  return true;
}

// Tab: off, compact, full, off again.
void cycleOverlay() {
  if (!overlayReady()) return;
  switch (gPlayer.overlay) {
    case OverlayMode::Off: gPlayer.overlay = OverlayMode::Compact; break;
    case OverlayMode::Compact: gPlayer.overlay = OverlayMode::Full; break;
    case OverlayMode::Full: gPlayer.overlay = OverlayMode::Off; break;
  }
}

void toggleKeyList() {
  if (overlayReady()) gPlayer.keyList = !gPlayer.keyList;
}

const char* const kKeyList[] = {
    "Space       pause / play",
    "Left Right  back / on 2 s (Shift: 10 s)",
    "Home        to the start of the range",
    "PgUp PgDn   previous / next cut",
    "Ctrl+PgUp PgDn      previous / next bar",
    "Ctrl+Left Right     previous / next beat",
    "M           metronome on / off",
    "[ ]         loop from / to here",
    "Backspace   the command line's range",
    "Tab         overlay: compact, full, off",
    "F5          reload the show folder",
    "T           the timeline workbench",
    "F1          this list",
    "Esc         quit",
};

std::string fpsText() {
  char text[40];
  std::snprintf(text, sizeof text, "%zu fps", gPlayer.frameTimes.size());
  return text;
}

// The scene lines playing at `now`: script line, scene, its own time, its fade
// ("-" for a scene that does not fade with its times).
void addSceneLines(uint32_t now, std::vector<std::string>* lines) {
  const std::vector<SceneEntry>& entries = gPlaying.show.entries;
  const std::vector<ShowLine>& where = gPlaying.show.lines;
  char text[160];
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const SceneEntry& e = entries[i];
    if (now < e.start || now >= e.end) continue;
    const uint32_t firstTime = i < gPlaying.state.firstTime.size() ? gPlaying.state.firstTime[i] : 0;
    uint32_t local = firstTime && now >= firstTime ? now - firstTime : 0;
    const SceneDescriptor& row = kSceneTable[where[i].row];
    const char* name = row.name;
    if (fadesWithItsTimes(row)) {
      double fade = fadeEnvelope(local, e.start, e.end, e.fadeInEnd, e.fadeOutStart,
                                 gPlaying.state.brightness);
      std::snprintf(text, sizeof text, "%4d %-12s %7.3f s  fade %.2f", where[i].line, name, local * 0.001, fade);
    } else {
      std::snprintf(text, sizeof text, "%4d %-12s %7.3f s  -", where[i].line, name, local * 0.001);
    }
    lines->push_back(text);
  }
}

constexpr char kFindingTempo[] = "finding the tempo...";

std::vector<std::string> overlayLines(uint32_t now) {
  std::vector<std::string> lines;
  const bool full = gPlayer.overlay == OverlayMode::Full;
  if (gPlayer.overlay != OverlayMode::Off) {
    std::string head = (gPlayer.paused ? "PAUSED " : "") + clockText(now);
    if (TempoGrid grid = playerGrid(); hasGrid(grid)) head += "  " + barBeatText(grid, lastSampleOf(now));
    else if (findingTempo()) head += "  " + std::string(kFindingTempo);
    if (full) {
      char sample[40];
      std::snprintf(sample, sizeof sample, "  sample %llu", static_cast<unsigned long long>(uint64_t(now) * 44100 / 1000));
      lines.push_back(head + sample);
      // Paused, the few frames drawn again tell nothing of the rate.
      const auto& times = gPlayer.frameTimes;
      double frameMs = times.size() >= 2
                           ? std::chrono::duration<double, std::milli>(times.back() - times[times.size() - 2]).count()
                           : 0.0;
      char frame[40];
      std::snprintf(frame, sizeof frame, "frame %.1f ms  ", frameMs);
      if (!gPlayer.paused) lines.push_back(frame + fpsText());
      addSceneLines(now, &lines);
    } else {
      lines.push_back(gPlayer.paused ? head : head + "  " + fpsText());
    }
    if (gPlayOptions.loop)
      lines.push_back("loop " + clockText(gPlayOptions.from) + " to " + clockText(gPlayOptions.to));
    else if (gPlayOptions.from != gPlayer.given.from)
      lines.push_back("from " + clockText(gPlayOptions.from) + " (Home goes there)");
    size_t reloadShown = full ? gPlayer.reloadLines.size() : std::min<size_t>(1, gPlayer.reloadLines.size());
    lines.insert(lines.end(), gPlayer.reloadLines.begin(), gPlayer.reloadLines.begin() + long(reloadShown));
  }
  if (gPlayer.overlay == OverlayMode::Off && gGrid.waiting && findingTempo()) lines.push_back(kFindingTempo);
  gPlayer.hintShown = gPlayer.overlay != OverlayMode::Off && !gPlayer.keyList && SteadyClock::now() < gPlayer.hintUntil;
  if (gPlayer.hintShown) lines.push_back("F1: keys");
  if (gPlayer.keyList) lines.insert(lines.end(), std::begin(kKeyList), std::end(kKeyList));
  return lines;
}

// ---- the timeline workbench ----

// The clock the workbench's jumps act on (the frame loop's own).
Clock* gWorkbenchClock = nullptr;

// The panels after the frame, or over the held frame while paused; a jump
// they ask for is the player's seek, kept within the show.
void drawWorkbench(uint32_t now) {
  if (!workbenchActive()) return;
  WorkbenchView view;
  view.nowMs = now;
  view.paused = gPlayer.paused;
  view.loopFromMs = gPlayOptions.from;
  view.loopToMs = gPlayOptions.to;
  view.loop = gPlayOptions.loop;
  view.grid = playerGrid();
  view.gridPending = findingTempo();
  view.playerKeys = kKeyList;
  view.playerKeyCount = int(std::size(kKeyList));
  WorkbenchAction action = workbenchFrame(view);
  if (!gWorkbenchClock) return;
  // An edit was saved: the show is read again at once rather than when the folder's watch notices.
  if (action.reload) {
    platformFolderForgetChanges();
    reload(gWorkbenchClock, action.document);
  }
  if (action.seekMs >= 0) seek(gWorkbenchClock, uint32_t(std::min<int64_t>(action.seekMs, showEndMs())));
  if (action.scrubMs >= 0)
    seek(gWorkbenchClock, uint32_t(std::min<int64_t>(action.scrubMs, showEndMs())), -1, true);
}

void toggleWorkbench() {
  if (workbenchActive()) {
    workbenchClose();
  } else if (!workbenchOpen(&gPlaying.show, gPakPath)) {
    return;
  }
  redrawHeld();
}

// ---- end of the workbench ----

// After each frame, before it is shown: the frame rate and the overlay.
bool playerOutput(uint32_t now, void*) {
  auto t = SteadyClock::now();
  if (!gPlayer.paused) ++gPlayer.shownFrames;
  gPlayer.frameTimes.push_back(t);
  while (t - gPlayer.frameTimes.front() > std::chrono::seconds(1)) gPlayer.frameTimes.pop_front();
  if (gPlayer.overlayReady) overlayDraw(overlayLines(now), 8, 8);
  drawWorkbench(now);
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
  const SceneEntry* entries = gPlaying.show.entries.data();
  const uint32_t count = uint32_t(gPlaying.show.entries.size());
  uint32_t cut = 0;
  if (!entryStartAtOrBefore(entries, count, now, &cut)) return gPlayOptions.from;
  if (now - cut < kCutGraceMs && cut > 0 && !entryStartAtOrBefore(entries, count, cut - 1, &cut))
    return gPlayOptions.from;
  return clampToRange(cut);
}

// The next cut after `now`, or `now` itself when there is none.
uint32_t nextCut(uint32_t now) {
  uint32_t cut = 0;
  const std::vector<SceneEntry>& entries = gPlaying.show.entries;
  if (!entryStartAfter(entries.data(), uint32_t(entries.size()), now, &cut)) return now;
  return clampToRange(cut);
}

// Ctrl with Page Up / Down and Left / Right: the next step of `beats` beats
// on the grid after `now`, or the one at or before it (the one before that
// when just past it, as Page Up does with cuts). -1 without a grid.
int64_t gridStep(uint32_t now, int beats, bool forward) {
  TempoGrid grid = playerGrid();
  if (!hasGrid(grid)) return -1;
  const double step = beatLength(grid) * beats;
  const double at = lastSampleOf(now);
  int64_t k = int64_t(std::floor((at - grid.firstSample) / step));
  if (forward) {
    k = std::max<int64_t>(k + 1, 0);
  } else {
    const double grace = std::min(step / 4, 44100.0);
    if (at - (grid.firstSample + double(k) * step) < grace) --k;
    if (k < 0) return -1;
  }
  return std::llround(grid.firstSample + double(k) * step);
}

// Jumps by a bar or a beat on the grid, or to the range's start when there is
// none before. While the track's tempo is being looked for the key waits
// for it, and the overlay says so.
void seekGrid(Clock* clock, uint32_t now, bool bar, bool forward) {
  TempoGrid grid = playerGrid();
  if (!hasGrid(grid)) {
    if (findingTempo()) {
      gGrid.waiting = true;
      gGrid.waitingBar = bar;
      gGrid.waitingForward = forward;
      overlayReady();
      return;
    }
    std::fprintf(stderr, "orvelle: no bars or beats: the script has no tempo line and none was found in the track\n");
    return;
  }
  int64_t sample = gridStep(now, bar ? grid.beatsPerBar : 1, forward);
  if (sample < 0) {
    seek(clock, gPlayOptions.from);
    return;
  }
  uint32_t ms = uint32_t(sample * 1000 / 44100);
  if (ms < gPlayOptions.from || ms > gPlayOptions.to) {
    if (forward && ms > gPlayOptions.to) return;
    seek(clock, clampToRange(ms));
    return;
  }
  seek(clock, ms, sample);
}

// A bar or beat key that waited acts once the search has ended, from where
// the show is then.
void actOnWaitingKey(Clock* clock) {
  if (!gGrid.waiting || findingTempo()) return;
  gGrid.waiting = false;
  uint32_t now = gPlayer.paused ? gPlayer.heldMs : uint32_t(clockNow(clock));
  seekGrid(clock, now, gGrid.waitingBar, gGrid.waitingForward);
  if (!gPlayer.redraw) redrawHeld();
}

// [ and ]: the range starts here, or ends here and loops; a start at or past
// the end drops the loop.
void setLoopStart(uint32_t now) {
  gPlayOptions.from = now;
  if (gPlayOptions.to <= now) {
    gPlayOptions.to = gPlayer.given.to > now ? gPlayer.given.to : showEndMs();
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
  bool shownChanged = false;  // paused, the held frame is drawn again
  for (int i = 0; i < n; ++i) {
    int64_t now = gPlayer.paused ? gPlayer.heldMs : int64_t(clockNow(clock));
    shownChanged = true;
    int64_t step = keys[i].shift ? 10000 : 2000;
    switch (keys[i].key) {
      case PlatformKey::Space:
        togglePause(clock);
        break;
      case PlatformKey::Left:
        if (keys[i].ctrl)
          seekGrid(clock, uint32_t(now), false, false);
        else
          seek(clock, clampToRange(now - step));
        break;
      case PlatformKey::Right:
        if (keys[i].ctrl)
          seekGrid(clock, uint32_t(now), false, true);
        else
          seek(clock, clampToRange(now + step));
        break;
      case PlatformKey::M:
        musicSetClicks(!musicClicks());
        if (musicClicks() && !hasGrid(playerGrid()))
          std::fprintf(stderr, "orvelle: the metronome waits for a tempo: the script has none yet\n");
        break;
      case PlatformKey::Home:
        seek(clock, gPlayOptions.from);
        break;
      case PlatformKey::PageUp:
        if (keys[i].ctrl)
          seekGrid(clock, uint32_t(now), true, false);
        else
          seek(clock, previousCut(uint32_t(now)));
        break;
      case PlatformKey::PageDown:
        if (keys[i].ctrl)
          seekGrid(clock, uint32_t(now), true, true);
        else if (uint32_t cut = nextCut(uint32_t(now)); cut != uint32_t(now))
          seek(clock, cut);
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
        cycleOverlay();
        break;
      case PlatformKey::F1:
        toggleKeyList();
        break;
      case PlatformKey::F5:
        reload(clock);
        break;
      case PlatformKey::T:
        toggleWorkbench();
        break;
    }
  }
  // A jump or a reload has drawn the held frame already.
  if (shownChanged && !gPlayer.redraw) redrawHeld();
}

// A show folder deleted or moved away: said once; the show plays on, and a
// folder made again at the path is read as a save would be.
void noteFolderGone() {
  bool gone = platformFolderGone();
  if (gone == gPlayer.folderGone) return;
  gPlayer.folderGone = gone;
  if (!gone) return;
  std::fprintf(stderr,
               "orvelle: the show folder %s is gone; the last show plays on, and a folder made again "
               "there is read at once\n",
               gPakPath.c_str());
  gPlayer.reloadLines.assign(1, std::string(1, kOverlayErrorMark) + "the show folder is gone; the last show plays on");
  redrawHeld();
}

LoopStep playerControl(Clock* clock, void*) {
  followGrid();
  actOnWaitingKey(clock);
  noteFolderGone();
  handleKeys(clock);
  // A folder that is gone has nothing to read; its return is a change.
  if (platformFolderChanged() && !platformFolderGone()) reload(clock);
  if (gPlayer.paused) {
    if (gPlayer.hintShown && SteadyClock::now() >= gPlayer.hintUntil && !gPlayer.redraw) redrawHeld();
    if (!gPlayer.redraw && workbenchWantsFrame()) {
      // The held frame stays in the workbench's own buffer: only the panels are drawn again.
      drawWorkbench(gPlayer.heldMs);
      if (!gPlayer.redraw) platformSwap();
    }
    if (!gPlayer.redraw) return LoopStep::Wait;
    gPlayer.redraw = false;
    // The paused device holds the music clock at heldMs; the monotonic one runs on.
    if (!musicClock(clock)) setMonotonic(clock, gPlayer.heldMs);
    workbenchFrameBegins();
    return LoopStep::Draw;
  }
  if (gPlayOptions.loop) {
    uint64_t now = clockNow(clock);
    // A track shorter than the range stops the music at its end: loop there.
    bool trackEnded = musicClock(clock) && now >= musicLengthMs();
    if (now > gPlayOptions.to || trackEnded) seek(clock, gPlayOptions.from);
  }
  workbenchFrameBegins();
  return LoopStep::Draw;
}

// A show without its script plays black: say so, in a folder until one is saved.
void sayWhenTheScriptIsMissing() {
  std::error_code error;
  bool present = gArchive.isFolder() ? std::filesystem::exists(std::filesystem::path(gPakPath) / "veskar.demo", error)
                                     : gArchive.memberSize("veskar.demo") > 0;
  if (present) return;
  gPlayer.hadScript = false;
  std::fprintf(stderr, "orvelle: no script: %s has no veskar.demo; the show stays black%s\n", gPakPath.c_str(),
               gArchive.isFolder() ? " until one is saved there" : "");
  gPlayer.reloadLines.push_back(std::string(1, kOverlayErrorMark) + "no script: veskar.demo is missing");
  if (gPlayer.overlay == OverlayMode::Off) cycleOverlay();
}

}  // namespace

PlayedShow playDemo() {
  platformSetCaption("Sound Stuff");
  Clock clock;
  clock.source = ClockSource::Monotonic;
  // Muted too: the waveform shows it, and the clock stands at its end.
  TrackLoad load = musicLoadTrack();
  // Missing, the show plays on its own clock; damaged, it is an error.
  if (load == TrackLoad::Missing) failUnreadableMember("quorrin.mp3");
  if (!gMusic.pcm.empty()) {
    clock.source = ClockSource::Music;
  } else {
    std::fprintf(stderr, "orvelle: quorrin.mp3 %s; playing without music\n",
                 load == TrackLoad::Missing ? "is not in the archive" : "could not be decoded");
  }
  musicSetMuted(gPlatformOptions.mute);
  if (!audioOpen(musicStream, &gMusic)) fatalError("Can't initialize device");
  musicRewind();
  platformSetCaption(kPlayingCaption);
  clockStart(&clock);
  gPlayer = Player{};
  gPlayer.trackLoad = load;
  gGrid = GridFollow{};
  gGrid.told = musicTempo();  // found before the show, by the command line, and said there
  if (gArchive.isFolder()) platformWatchFolder(gPakPath.c_str());
  gPlayer.given = gPlayOptions;
  if (gPlayOptions.info && overlayReady()) {
    gPlayer.overlay = OverlayMode::Full;
    gPlayer.hintUntil = SteadyClock::now() + kHintTime;
  }
  sayWhenTheScriptIsMissing();
  followGrid();
  gWorkbenchClock = &clock;
  if (gPlayOptions.edit) workbenchOpen(&gPlaying.show, gPakPath);
  if (gPlayOptions.from > 0) seek(&clock, gPlayOptions.from);
  gFrameCount = 0;
  if (musicClock(&clock)) musicPause(false);
  openSpan();
  FrameLoop loop{&clock, gPlayOptions.to, playerOutput, nullptr, playerControl, {}};
  for (;;) {
    // A loop turns in playerControl; the time read after its jump back may
    // lie past a range shorter than a frame, which must not end the show.
    loop.endMs = gPlayOptions.loop ? UINT32_MAX : gPlayOptions.to;
    FrameLoopPass pass = frameLoopStep(&loop);
    if (pass == FrameLoopPass::Ended) break;
    if (pass == FrameLoopPass::Waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Nothing waits for a tempo any more.
  musicStopTempoSearch();
  closeSpan();
  workbenchShutdown();
  gWorkbenchClock = nullptr;
  if (gPlayer.overlayReady) overlayShutdown();
  audioClose();
  return PlayedShow{gPlayer.shownFrames, uint32_t(gPlayer.shownMs)};
}
