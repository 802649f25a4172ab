// The player in the program's window: the music and its clock, the core's
// keys and overlay (core.cpp) with the overlay's font, the show folder's
// reloads, the timeline workbench (T), and the account of the frames shown
// and the time they took for the farewell.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "player/player.h"
#include "archive/archive.h"
#include "overlay/overlay.h"
#include "platform/platform.h"
#include "timeline/music.h"
#include "timeline/timeline.h"
#include "workbench/workbench.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// --info's hint at the key list shows this long after the start.
constexpr std::chrono::seconds kHintTime{5};

constexpr char kPlayingCaption[] = "DEMOOOOOOOOOOOOO!!!";

// False, having said why, when the overlay's font cannot be opened.
bool overlayReady(PlayerState* player) {
  if (player->overlayFont) return true;
  std::string error;
  if (!overlayInit(&error)) {
    std::fprintf(stderr, "orvelle: %s\n", error.c_str());
    return false;
  }
  player->overlayFont = true;
  return true;
}

// A replaced track is decoded again (its tempo then looked for anew); the
// caller sets the music time on it.
void reloadMusic(PlayerState* player) {
  TrackLoad load = musicLoadTrack();
  bool complained = player->trackLoad == TrackLoad::Missing || player->trackLoad == TrackLoad::Undecodable;
  if (load != TrackLoad::Unchanged) player->trackLoad = load;
  if ((load == TrackLoad::Missing || load == TrackLoad::Undecodable) && !complained)
    std::fprintf(stderr, "orvelle: reload: quorrin.mp3 %s; the old track plays on\n",
                 load == TrackLoad::Missing ? "is gone" : "does not decode");
}

// The show read again from its folder, at the music time it has.
void reload(PlayerState* player, std::shared_ptr<const ScriptDocument> document = nullptr) {
  Clock* clock = &player->clock;
  uint32_t now = player->paused ? player->heldMs : uint32_t(clockNow(clock));
  playerCloseSpan(player);
  if (musicClock(clock)) musicPause(true);
  // A show folder deleted and extracted anew is another folder at the same path.
  if (gArchive.reopenReplacedFolder())
    std::fprintf(stderr, "orvelle: %s is a new folder; the show is read from it\n", gPakPath.c_str());
  ReloadReport report = reloadShow(now, std::move(document));
  workbenchShowChanged();
  player->reloadLines.clear();
  if (report.ok) {
    if (musicClock(clock)) reloadMusic(player);
    char line[80];
    if (player->hadScript)
      std::snprintf(line, sizeof line, "reload: ok in %.0f ms", report.ms);
    else
      std::snprintf(line, sizeof line, "reload: the script is here, the show starts (%.0f ms)", report.ms);
    player->hadScript = true;
    std::fprintf(stderr, "orvelle: %s\n", line);
    player->reloadLines.push_back(line);
  } else if (player->hadScript) {
    std::fprintf(stderr, "orvelle: reload: the script has errors; the last good one plays on\n");
    player->reloadLines.push_back(std::string(1, kOverlayErrorMark) + "reload: errors, the last good script plays on");
  } else {
    std::fprintf(stderr, "orvelle: reload: the script has errors; nothing plays until it loads\n");
    player->reloadLines.push_back(std::string(1, kOverlayErrorMark) +
                                  "reload: errors, nothing plays until the script loads");
  }
  for (const std::string& message : report.messages) {
    if (player->reloadLines.size() >= 5) break;
    bool error = message.find(": warning: ") == std::string::npos;
    player->reloadLines.push_back(error ? kOverlayErrorMark + message : message);
  }
  playerRestartClockAt(player, now);
  player->redraw = true;  // a paused show shows the reloaded frame
}

// The panels after the frame, or over the held frame while paused; a jump
// they ask for is the player's seek, kept within the show.
void drawWorkbench(PlayerState* player, uint32_t now) {
  if (!workbenchActive()) return;
  // The workbench's help panel lists the player's keys too.
  static const std::vector<std::string> keyLines = playerKeyList(true);
  static const std::vector<const char*> keyTexts = [] {
    std::vector<const char*> texts;
    for (const std::string& line : keyLines) texts.push_back(line.c_str());
    return texts;
  }();
  WorkbenchView view;
  view.nowMs = now;
  view.paused = player->paused;
  view.loopFromMs = player->options.from;
  view.loopToMs = player->options.to;
  view.loop = player->options.loop;
  view.grid = playerGrid(player);
  view.gridPending = playerFindingTempo(player);
  view.playerKeys = keyTexts.data();
  view.playerKeyCount = int(keyTexts.size());
  WorkbenchAction action = workbenchFrame(view);
  // An edit was saved: the show is read again at once rather than when the folder's watch notices.
  if (action.reload) {
    platformFolderForgetChanges();
    reload(player, action.document);
  }
  const uint32_t end = player->playing->show.endMs;
  if (action.seekMs >= 0) playerSeek(player, uint32_t(std::min<int64_t>(action.seekMs, end)));
  if (action.scrubMs >= 0) playerSeek(player, uint32_t(std::min<int64_t>(action.scrubMs, end)), -1, true);
}

void toggleWorkbench(PlayerState* player) {
  if (workbenchActive()) {
    workbenchClose();
  } else if (!workbenchOpen(&player->playing->show, gPakPath)) {
    return;
  }
  playerRedrawHeld(player);
}

// The actions only the window has, and the overlay's font opened before the
// overlay shows.
bool windowAction(PlayerState* player, PlayerAction action) {
  switch (action) {
    case PlayerAction::Reload: reload(player); return true;
    case PlayerAction::Workbench: toggleWorkbench(player); return true;
    case PlayerAction::Overlay:
    case PlayerAction::KeyList: return !overlayReady(player);
    default: return false;
  }
}

// After each frame, before it is shown: the frame rate and the overlay.
bool windowOutput(uint32_t now, void* user) {
  PlayerState* player = static_cast<PlayerState*>(user);
  playerFrameShown(player);
  if (player->overlayFont) overlayDraw(playerOverlayLines(player, now), 8, 8);
  drawWorkbench(player, now);
  return true;
}

// A show folder deleted or moved away: said once; the show plays on, and a
// folder made again at the path is read as a save would be.
void noteFolderGone(PlayerState* player) {
  bool gone = platformFolderGone();
  if (gone == player->folderGone) return;
  player->folderGone = gone;
  if (!gone) return;
  std::fprintf(stderr,
               "orvelle: the show folder %s is gone; the last show plays on, and a folder made again "
               "there is read at once\n",
               gPakPath.c_str());
  player->reloadLines.assign(1, std::string(1, kOverlayErrorMark) + "the show folder is gone; the last show plays on");
  playerRedrawHeld(player);
}

LoopStep windowControl(Clock*, void* user) {
  PlayerState* player = static_cast<PlayerState*>(user);
  playerFollowGrid(player);
  noteFolderGone(player);
  const bool waited = player->gridWaiting;
  playerTakeKeys(player, windowAction);
  // A bar or beat key that now waits for the tempo says so on the overlay.
  if (player->gridWaiting && !waited) overlayReady(player);
  // A folder that is gone has nothing to read; its return is a change.
  if (platformFolderChanged() && !platformFolderGone()) reload(player);
  if (player->paused) {
    playerHintGone(player);
    if (!player->redraw && workbenchWantsFrame()) {
      // The held frame stays in the workbench's own buffer: only the panels are drawn again.
      drawWorkbench(player, player->heldMs);
      if (!player->redraw) platformSwap();
    }
  }
  LoopStep step = playerStep(player);
  if (step == LoopStep::Draw) workbenchFrameBegins();
  return step;
}

// A show without its script plays black: say so, in a folder until one is saved.
void sayWhenTheScriptIsMissing(PlayerState* player) {
  std::error_code error;
  bool present = gArchive.isFolder() ? std::filesystem::exists(std::filesystem::path(gPakPath) / "veskar.demo", error)
                                     : gArchive.memberSize("veskar.demo") > 0;
  if (present) return;
  player->hadScript = false;
  std::fprintf(stderr, "orvelle: no script: %s has no veskar.demo; the show stays black%s\n", gPakPath.c_str(),
               gArchive.isFolder() ? " until one is saved there" : "");
  player->reloadLines.push_back(std::string(1, kOverlayErrorMark) + "no script: veskar.demo is missing");
  if (player->overlay == OverlayMode::Off && overlayReady(player)) playerAct(player, PlayerAction::Overlay);
}

}  // namespace

PlayedShow playDemo(PlayingShow* playing, const PlayOptions& options) {
  platformSetCaption("Sound Stuff");
  PlayerState player;
  player.playing = playing;
  player.clock.source = ClockSource::Monotonic;
  // Muted too: the waveform shows it, and the clock stands at its end.
  TrackLoad load = musicLoadTrack();
  // Missing, the show plays on its own clock; damaged, it is an error.
  if (load == TrackLoad::Missing) failUnreadableMember("quorrin.mp3");
  if (!gMusic.pcm.empty()) {
    player.clock.source = ClockSource::Music;
  } else {
    std::fprintf(stderr, "orvelle: quorrin.mp3 %s; playing without music\n",
                 load == TrackLoad::Missing ? "is not in the archive" : "could not be decoded");
  }
  musicSetMuted(gPlatformOptions.mute);
  if (!audioOpen(musicStream, &gMusic)) fatalError("Can't initialize device");
  musicRewind();
  platformSetCaption(kPlayingCaption);
  clockStart(&player.clock);
  player.trackLoad = load;
  player.told = musicTempo();  // found before the show, by the command line, and said there
  if (gArchive.isFolder()) platformWatchFolder(gPakPath.c_str());
  player.options = options;
  player.given = options;
  if (options.info && overlayReady(&player)) {
    player.overlay = OverlayMode::Full;
    player.hintUntil = SteadyClock::now() + kHintTime;
  }
  sayWhenTheScriptIsMissing(&player);
  playerFollowGrid(&player);
  if (options.edit) workbenchOpen(&playing->show, gPakPath);
  if (options.from > 0) playerSeek(&player, options.from);
  gFrameCount = 0;
  if (musicClock(&player.clock)) musicPause(false);
  playerOpenSpan(&player);
  FrameLoop loop{playing, &player.clock, playerEndMs(&player), windowOutput, &player, windowControl, {}};
  for (;;) {
    loop.endMs = playerEndMs(&player);
    FrameLoopPass pass = frameLoopStep(&loop);
    if (pass == FrameLoopPass::Ended) break;
    if (pass == FrameLoopPass::Waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Nothing waits for a tempo any more.
  musicStopTempoSearch();
  playerCloseSpan(&player);
  workbenchShutdown();
  if (player.overlayFont) overlayShutdown();
  audioClose();
  return PlayedShow{player.shownFrames, uint32_t(player.shownMs)};
}
