// The player's core, the same in the program's window and the browser's
// page: pause and the jumps (by seconds, cuts, bars and beats), the loop
// marks, the overlay's modes and lines, the beat grid as the show knows it,
// and the account of the frames shown for the farewell. Each front end runs
// the frame loop on it and adds what only it has (player.cpp: the show
// folder's reloads, the workbench, the overlay's font; the page: its text).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "player/player.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scenes/scenes.h"
#include "timeline/script.h"
#include "timeline/music.h"
#include "timeline/tempo.h"
#include "timeline/timeline.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// The window's title while the show plays; a pause says where it holds instead.
constexpr char kPlayingCaption[] = "DEMOOOOOOOOOOOOO!!!";

constexpr char kFindingTempo[] = "finding the tempo...";

// The grid as known now, without asking for a search.
TempoGrid knownGrid(const PlayerState* player) {
  if (hasGrid(player->playing->show.tempo)) return player->playing->show.tempo;
  TempoGrid grid;
  musicTempo(&grid);
  return grid;
}

// The latest sample of millisecond `ms`: a beat that starts inside it has
// sounded by then.
double lastSampleOf(uint32_t ms) { return (double(ms) + 1) * 44.1 - 1e-6; }

void setMonotonic(Clock* clock, uint32_t ms) {
  clock->started = std::chrono::steady_clock::now() - std::chrono::milliseconds(ms);
}

void showPausedCaption(const PlayerState* player) {
  std::string caption = "Orvelle's Demo Engine GL v1.5 - paused at " + clockText(player->heldMs);
  platformSetCaption(caption.c_str());
}

void togglePause(PlayerState* player) {
  Clock* clock = &player->clock;
  if (!player->paused) {
    player->heldMs = uint32_t(clockNow(clock));
    if (musicClock(clock)) musicPause(true);
    playerCloseSpan(player);
    player->paused = true;
    showPausedCaption(player);
    playerRedrawHeld(player);  // with PAUSED on the overlay
    return;
  }
  player->paused = false;
  platformSetCaption(kPlayingCaption);
  playerRestartClockAt(player, player->heldMs);
}

uint32_t clampToRange(const PlayerState* player, int64_t ms) {
  if (ms < int64_t(player->options.from)) return player->options.from;
  if (ms > int64_t(player->options.to)) return player->options.to;
  return uint32_t(ms);
}

// Page Up within this long after a cut goes to the cut before it, as a
// second press on a media player's "previous" does.
constexpr uint32_t kCutGraceMs = 1000;

// The stops of Page Up / Down: the cuts (the times entries start) and the
// markers. The latest at or before `now`, or the earliest after it.
bool stopAtOrBefore(const Show& show, uint32_t now, uint32_t* stop) {
  bool found = entryStartAtOrBefore(show.entries.data(), uint32_t(show.entries.size()), now, stop);
  for (const ShowMarker& marker : show.markers)
    if (marker.ms <= now && (!found || marker.ms > *stop)) {
      *stop = marker.ms;
      found = true;
    }
  return found;
}
bool stopAfter(const Show& show, uint32_t now, uint32_t* stop) {
  bool found = entryStartAfter(show.entries.data(), uint32_t(show.entries.size()), now, stop);
  for (const ShowMarker& marker : show.markers)
    if (marker.ms > now && (!found || marker.ms < *stop)) {
      *stop = marker.ms;
      found = true;
    }
  return found;
}

// The stop before `now` (its own, or the one before when just past it), or --from.
uint32_t previousCut(const PlayerState* player, uint32_t now) {
  const Show& show = player->playing->show;
  uint32_t cut = 0;
  if (!stopAtOrBefore(show, now, &cut)) return player->options.from;
  if (now - cut < kCutGraceMs && cut > 0 && !stopAtOrBefore(show, cut - 1, &cut)) return player->options.from;
  return clampToRange(player, cut);
}

// The next stop after `now`, or `now` itself when there is none.
uint32_t nextCut(const PlayerState* player, uint32_t now) {
  uint32_t cut = 0;
  if (!stopAfter(player->playing->show, now, &cut)) return now;
  return clampToRange(player, cut);
}

// Ctrl with Page Up / Down and Left / Right: the next step of `beats` beats
// on the grid after `now`, or the one at or before it (the one before that
// when just past it, as Page Up does with cuts). -1 without a grid.
int64_t gridStep(const PlayerState* player, uint32_t now, int beats, bool forward) {
  TempoGrid grid = playerGrid(player);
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
void seekGrid(PlayerState* player, uint32_t now, bool bar, bool forward) {
  TempoGrid grid = playerGrid(player);
  if (!hasGrid(grid)) {
    if (playerFindingTempo(player)) {
      player->gridWaiting = true;
      player->waitingBar = bar;
      player->waitingForward = forward;
      return;
    }
    std::fprintf(stderr, "orvelle: no bars or beats: the script has no tempo line and none was found in the track\n");
    return;
  }
  int64_t sample = gridStep(player, now, bar ? grid.beatsPerBar : 1, forward);
  if (sample < 0) {
    playerSeek(player, player->options.from);
    return;
  }
  uint32_t ms = uint32_t(sample * 1000 / 44100);
  if (ms < player->options.from || ms > player->options.to) {
    if (forward && ms > player->options.to) return;
    playerSeek(player, clampToRange(player, ms));
    return;
  }
  playerSeek(player, ms, sample);
}

// [ and ]: the range starts here, or ends here and loops; a start at or past
// the end drops the loop.
void setLoopStart(PlayerState* player, uint32_t now) {
  PlayOptions& o = player->options;
  o.from = now;
  if (o.to <= now) {
    o.to = player->given.to > now ? player->given.to : player->playing->show.endMs;
    o.loop = false;
  }
}

void setLoopEnd(PlayerState* player, uint32_t now) {
  if (now <= player->options.from) return;
  player->options.to = now;
  player->options.loop = true;
}

std::string fpsText(const PlayerState* player) {
  char text[40];
  std::snprintf(text, sizeof text, "%zu fps", player->frameTimes.size());
  return text;
}

// The scene lines playing at `now`: script line, scene, its own time, its fade
// ("-" for a scene that does not fade with its times).
void addSceneLines(const PlayingShow* playing, uint32_t now, std::vector<std::string>* lines) {
  const std::vector<SceneEntry>& entries = playing->show.entries;
  const std::vector<ShowLine>& where = playing->show.lines;
  char text[160];
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const SceneEntry& e = entries[i];
    if (now < e.start || now >= e.end) continue;
    const uint32_t firstTime = i < playing->state.firstTime.size() ? playing->state.firstTime[i] : 0;
    uint32_t local = firstTime && now >= firstTime ? now - firstTime : 0;
    const SceneDescriptor& row = kSceneTable[where[i].row];
    const char* name = row.name;
    if (fadesWithItsTimes(row)) {
      double fade = fadeEnvelope(local, e.start, e.end, e.fadeInEnd, e.fadeOutStart, playing->state.brightness);
      std::snprintf(text, sizeof text, "%4d %-12s %7.3f s  fade %.2f", where[i].line, name, local * 0.001, fade);
    } else {
      std::snprintf(text, sizeof text, "%4d %-12s %7.3f s  -", where[i].line, name, local * 0.001);
    }
    lines->push_back(text);
  }
}

}  // namespace

TempoGrid playerGrid(const PlayerState* player) {
  if (!hasGrid(player->playing->show.tempo)) musicFindTempo();
  return knownGrid(player);
}

bool playerFindingTempo(const PlayerState* player) {
  return !hasGrid(player->playing->show.tempo) && musicTempo() == TempoSearch::Searching;
}

void playerFollowGrid(PlayerState* player) {
  std::string error;
  TempoGrid found;
  TempoSearch search = musicTempo(&found, &error);
  if (search != player->told && (search == TempoSearch::Found || search == TempoSearch::NotFound) &&
      !hasGrid(player->playing->show.tempo)) {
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
  if (search != player->told && player->told == TempoSearch::Searching) playerRedrawHeld(player);
  player->told = search;
  // A metronome that clicks asks for the tempo of a track just replaced.
  TempoGrid grid = musicClicks() ? playerGrid(player) : knownGrid(player);
  // Only this thread gives the music its grid, so reading it here races with nothing.
  const TempoGrid& was = gMusic.clickGrid;
  if (grid.bpm != was.bpm || grid.firstSample != was.firstSample || grid.beatsPerBar != was.beatsPerBar)
    musicSetClickGrid(grid);
  // A bar or beat key that waited acts once the search has ended, from where
  // the show is then.
  if (!player->gridWaiting || playerFindingTempo(player)) return;
  player->gridWaiting = false;
  uint32_t now = player->paused ? player->heldMs : uint32_t(clockNow(&player->clock));
  seekGrid(player, now, player->waitingBar, player->waitingForward);
  if (!player->redraw) playerRedrawHeld(player);
}

bool musicClock(const Clock* clock) { return clock->source == ClockSource::Music; }

void playerOpenSpan(PlayerState* player) {
  player->spanStart = SteadyClock::now();
  player->spanOpen = true;
}

void playerCloseSpan(PlayerState* player) {
  if (!player->spanOpen) return;
  player->shownMs += std::chrono::duration<double, std::milli>(SteadyClock::now() - player->spanStart).count();
  player->spanOpen = false;
}

// The music goes on from `ms` (its device only when not paused), or the
// monotonic clock is set there. A jump onto the beat grid passes the beat's
// own sample, which lies between two milliseconds.
void playerRestartClockAt(PlayerState* player, uint32_t ms, int64_t sample) {
  Clock* clock = &player->clock;
  if (musicClock(clock)) {
    if (sample >= 0)
      musicSeekSample(uint64_t(sample));
    else
      musicSeek(ms);
    if (!player->paused) musicPause(false);
  } else {
    setMonotonic(clock, ms);
  }
  if (!player->paused) playerOpenSpan(player);
}

// As a jump to where the pause holds leaves the show.
void playerRedrawHeld(PlayerState* player) {
  if (!player->paused) return;
  jumpTo(player->heldMs, kJumpFps, 1);
  player->redraw = true;
}

// The device stops while the show replays, so sound and picture go on together.
void playerSeek(PlayerState* player, uint32_t ms, int64_t sample, bool approximate) {
  playerCloseSpan(player);
  if (musicClock(&player->clock)) musicPause(true);
  if (approximate)
    scrubTo(ms, kJumpFps, 1);
  else
    jumpTo(ms, kJumpFps, 1);
  playerRestartClockAt(player, ms, sample);
  player->heldMs = ms;
  // While paused nothing is drawn: the jump's own frame must be, or the
  // window keeps showing the time the pause began.
  player->redraw = player->paused;
  if (player->paused) showPausedCaption(player);
}

void playerAct(PlayerState* player, PlayerAction action, OwnAction own) {
  if (own && own(player, action)) return;
  const int64_t now = player->paused ? player->heldMs : int64_t(clockNow(&player->clock));
  const uint32_t at = uint32_t(now);
  switch (action) {
    case PlayerAction::Pause: togglePause(player); break;
    case PlayerAction::Back: playerSeek(player, clampToRange(player, now - 2000)); break;
    case PlayerAction::Forward: playerSeek(player, clampToRange(player, now + 2000)); break;
    case PlayerAction::BackFar: playerSeek(player, clampToRange(player, now - 10000)); break;
    case PlayerAction::ForwardFar: playerSeek(player, clampToRange(player, now + 10000)); break;
    case PlayerAction::PreviousBeat: seekGrid(player, at, false, false); break;
    case PlayerAction::NextBeat: seekGrid(player, at, false, true); break;
    case PlayerAction::PreviousBar: seekGrid(player, at, true, false); break;
    case PlayerAction::NextBar: seekGrid(player, at, true, true); break;
    case PlayerAction::RangeStart: playerSeek(player, player->options.from); break;
    case PlayerAction::PreviousCut: playerSeek(player, previousCut(player, at)); break;
    case PlayerAction::NextCut:
      if (uint32_t cut = nextCut(player, at); cut != at) playerSeek(player, cut);
      break;
    case PlayerAction::Metronome:
      musicSetClicks(!musicClicks());
      if (musicClicks() && !hasGrid(playerGrid(player)))
        std::fprintf(stderr, "orvelle: the metronome waits for a tempo: the script has none yet\n");
      break;
    case PlayerAction::LoopStart: setLoopStart(player, at); break;
    case PlayerAction::LoopEnd: setLoopEnd(player, at); break;
    case PlayerAction::CommandLineRange:
      player->options.from = player->given.from;
      player->options.to = player->given.to;
      player->options.loop = player->given.loop;
      break;
    case PlayerAction::Overlay:
      // Off, compact, full, off again.
      switch (player->overlay) {
        case OverlayMode::Off: player->overlay = OverlayMode::Compact; break;
        case OverlayMode::Compact: player->overlay = OverlayMode::Full; break;
        case OverlayMode::Full: player->overlay = OverlayMode::Off; break;
      }
      break;
    case PlayerAction::KeyList: player->keyList = !player->keyList; break;
    case PlayerAction::Reload:
    case PlayerAction::Workbench:
      break;  // the front end's own
  }
}

void playerTakeKeys(PlayerState* player, OwnAction own) {
  KeyPress keys[16];
  int n = platformTakeKeys(keys, 16);
  bool shownChanged = false;  // paused, the held frame is drawn again
  for (int i = 0; i < n; ++i) {
    const PlayerKey* row = findPlayerKey(keys[i], player->native);
    if (!row) continue;
    shownChanged = true;
    playerAct(player, row->action, own);
  }
  // A jump or a reload has drawn the held frame already.
  if (shownChanged && !player->redraw) playerRedrawHeld(player);
}

void playerHintGone(PlayerState* player) {
  if (player->paused && player->hintShown && SteadyClock::now() >= player->hintUntil && !player->redraw)
    playerRedrawHeld(player);
}

LoopStep playerStep(PlayerState* player) {
  Clock* clock = &player->clock;
  if (player->paused) {
    playerHintGone(player);
    if (!player->redraw) return LoopStep::Wait;
    player->redraw = false;
    // The paused device holds the music clock at heldMs; the monotonic one runs on.
    if (!musicClock(clock)) setMonotonic(clock, player->heldMs);
    return LoopStep::Draw;
  }
  if (player->options.loop) {
    uint64_t now = clockNow(clock);
    // A track shorter than the range stops the music at its end: loop there.
    bool trackEnded = musicClock(clock) && now >= musicLengthMs();
    if (now > player->options.to || trackEnded) playerSeek(player, player->options.from);
  }
  return LoopStep::Draw;
}

uint32_t playerEndMs(const PlayerState* player) {
  // The time read after a loop's jump back may lie past a range shorter than
  // a frame, which must not end the show.
  return player->options.loop ? UINT32_MAX : player->options.to;
}

void playerFrameShown(PlayerState* player) {
  auto t = SteadyClock::now();
  if (!player->paused) ++player->shownFrames;
  player->frameTimes.push_back(t);
  while (t - player->frameTimes.front() > std::chrono::seconds(1)) player->frameTimes.pop_front();
}

std::vector<std::string> playerOverlayLines(PlayerState* player, uint32_t now) {
  std::vector<std::string> lines;
  const bool full = player->overlay == OverlayMode::Full;
  if (player->overlay != OverlayMode::Off) {
    std::string head = (player->paused ? "PAUSED " : "") + clockText(now);
    if (TempoGrid grid = playerGrid(player); hasGrid(grid)) head += "  " + barBeatText(grid, lastSampleOf(now));
    else if (playerFindingTempo(player)) head += "  " + std::string(kFindingTempo);
    if (full) {
      char sample[40];
      std::snprintf(sample, sizeof sample, "  sample %llu", static_cast<unsigned long long>(uint64_t(now) * 44100 / 1000));
      lines.push_back(head + sample);
      // Paused, the few frames drawn again tell nothing of the rate.
      const auto& times = player->frameTimes;
      double frameMs = times.size() >= 2
                           ? std::chrono::duration<double, std::milli>(times.back() - times[times.size() - 2]).count()
                           : 0.0;
      char frame[40];
      std::snprintf(frame, sizeof frame, "frame %.1f ms  ", frameMs);
      if (!player->paused) lines.push_back(frame + fpsText(player));
      addSceneLines(player->playing, now, &lines);
    } else {
      lines.push_back(player->paused ? head : head + "  " + fpsText(player));
    }
    const PlayOptions& o = player->options;
    if (o.loop)
      lines.push_back("loop " + clockText(o.from) + " to " + clockText(o.to));
    else if (o.from != player->given.from)
      lines.push_back("from " + clockText(o.from) + " (Home goes there)");
    size_t reloadShown = full ? player->reloadLines.size() : std::min<size_t>(1, player->reloadLines.size());
    lines.insert(lines.end(), player->reloadLines.begin(), player->reloadLines.begin() + long(reloadShown));
  }
  if (player->overlay == OverlayMode::Off && player->gridWaiting && playerFindingTempo(player))
    lines.push_back(kFindingTempo);
  player->hintShown = player->overlay != OverlayMode::Off && !player->keyList && SteadyClock::now() < player->hintUntil;
  if (player->hintShown) lines.push_back("F1: keys");
  if (player->keyList) {
    std::vector<std::string> keys = playerKeyList(player->native);
    lines.insert(lines.end(), keys.begin(), keys.end());
  }
  return lines;
}
