// The player: the frame loop with its clocks, the start-up and shutdown of a
// show, the playing show and its jumps, checkpoints and reloads, the player's
// key table and the core both front ends (the program's window and the
// browser's page) run on it, and the command line's shared pieces (options,
// times, progress).
// May use the workbench and every engine floor below; the commands and main
// stand on it.
#pragma once
#include <chrono>
#include <memory>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/texture.h"
#include "platform/platform.h"
#include "timeline/music.h"
#include "timeline/tempo.h"
#include "timeline/timeline.h"

// The archive every command reads unless --pak names one: defaultPakPath().
extern std::string gPakPath;
// orla.pak in the working folder if there is one, else the show installed
// with the program (PREFIX/share/orvelle/orla.pak) if there is that, else
// "orla.pak".
std::string defaultPakPath();
// The installed show's path, whether or not it exists ("" if unknown).
std::string installedPakPath();
// For a default archive found nowhere, where it was looked for; else "".
std::string missingPakText(const std::string& path);

void printUsage(FILE* out);
// A wrong command line: "WHO: WHAT" and a line pointing to "WHO --help"
// (who is "orvelle" or "orvelle COMMAND") on standard error; returns 2.
int usageError(const char* who, const std::string& what);

// Where the frame loop takes music time from.
enum class ClockSource {
  Music,      // the audible position of the playing track
  Monotonic,  // time since the clock started (muted, or no track)
  FixedStep,  // frame k at fromMs + floor(k * 1000 * fpsDen / fpsNum) (render)
};
struct Clock {
  ClockSource source = ClockSource::Monotonic;
  std::chrono::steady_clock::time_point started;
  uint32_t fromMs = 0;
  uint32_t fpsNum = 1;
  uint32_t fpsDen = 1;
  uint64_t frame = 0;
};
void clockStart(Clock* clock);
// Music time of the frame about to be drawn; may lie past 32 bits for a fixed step.
uint64_t clockNow(const Clock* clock);
// A fixed step moves on to its next frame; the other sources move by themselves.
void clockAdvance(Clock* clock);

struct PlayingShow;
// Called with each drawn frame before it is presented; false stops the loop.
using FrameOutput = bool (*)(uint32_t now, void* user);
// Called before each frame: may jump or pause the clock, or end the run.
enum class LoopStep { Draw, Wait, Stop };
using FrameControl = LoopStep (*)(Clock* clock, void* user);
struct FrameLoopResult {
  uint32_t lastMs = 0;   // music time of the last frame drawn
  bool outputFailed = false;
};
// The program's loop: let the control step act, read the clock, draw the
// timeline frame of `show`, hand it to the output, present (which pumps the
// messages), until the clock passes `endMs` or the quit path is taken. While
// the control step says Wait nothing is drawn; the messages are still pumped.
// The show is read anew each frame: a reload may replace what it holds.
FrameLoopResult runFrameLoop(PlayingShow* show, Clock* clock, uint32_t endMs, FrameOutput output, void* user,
                             FrameControl control = nullptr);
// One pass of that loop, for a caller that owns the loop itself (the browser
// runs one pass per animation frame). Waited: nothing was drawn; a native
// loop sleeps a little before the next pass.
struct FrameLoop {
  PlayingShow* show;
  Clock* clock;
  uint32_t endMs;
  FrameOutput output;
  void* user;
  FrameControl control;
  FrameLoopResult result;
};
enum class FrameLoopPass { Drawn, Waited, Ended };
FrameLoopPass frameLoopStep(FrameLoop* loop);

// The show the program plays: its script as read, the state it carries from
// frame to frame and that state as at start-up (saveShowStart). A reload
// replaces all three.
struct PlayingShow {
  Show show;
  ShowState state;
  ShowState start;
};
extern PlayingShow gPlaying;
// The end of the playing show: its "// end" line, else kShowEndMs.
inline uint32_t showEndMs() { return gPlaying.show.endMs; }

// Jumps. The state the show carries from frame to frame is saved once, right
// after start-up; a jump puts it back, or a checkpoint an earlier replay kept,
// and replays the timeline on the frame grid fpsNum/fpsDen frames a second
// from there, so the show is in the state a continuous run has just before it
// draws the frame at `t` (see jump.cpp for what is replayed how).
void saveShowStart();
// Puts back the state saved by saveShowStart (also before a reload).
void restoreShowStart();
// A pending SIGINT or SIGTERM cuts the replay short and takes the quit path.
void jumpTo(uint32_t t, uint32_t fpsNum, uint32_t fpsDen);
// The frame grid a jump assumes when the caller has none (the player).
constexpr uint32_t kJumpFps = 60;

// Checkpoints: replays keep the show's state every 2 s of music on their grid,
// and a jump replays from the latest one at or before it instead of from 0, in
// the state a replay from 0 reaches. They hold 64 MiB at most: past that the
// spacing doubles and every other one goes, so a jump anywhere in the show
// replays at most one spacing of music (render targets no capture changed are
// held once).
// An approximate frame for dragging through the show: like a jump, but no
// frame before `t` is drawn, so captures and feedback of the moment are
// missing; the frame at `t` the caller then draws is the only real one.
void scrubTo(uint32_t t, uint32_t fpsNum, uint32_t fpsDen);
struct CheckpointStats {
  std::vector<uint32_t> times;  // music ms of each checkpoint, in order
  size_t bytes = 0;             // the memory they hold
  size_t targetCopies = 0;      // distinct render target pictures among them
  uint32_t spacingMs = 0;       // music between two checkpoints
};
CheckpointStats checkpointStats();
// Drops the checkpoints after music time `ms` (0 drops them all).
void dropCheckpointsFrom(uint32_t ms);
// Around a reload: the checkpoints are set aside with the entries and assets
// they rest on before the script is read again, and taken back once the new
// show is saved: those up to the start of the first entry changed, added or
// removed are kept, the rest dropped (all when a texture, mesh or blob
// object changed).
void setCheckpointsAside();
void takeBackCheckpoints();

// ---- The checkpoint cache (checkpoint_cache.cpp): a show's checkpoints kept
// on disk, in $XDG_CACHE_HOME/orvelle (else ~/.cache/orvelle), one file per
// show and frame grid, so a new run's first jump starts from one too. A
// file's key names all it rests on: the build, the GL vendor, renderer and
// version, the view, the script text, the textures, meshes and blob objects
// as loaded, the grid. Jumps read the file for their grid when they find no
// checkpoints in memory; saveCheckpointCache writes what a run added.
// Files are written whole and renamed into place, mode 0600 in a 0700
// folder; one cut, changed, foreign or for other bytes is ignored with a
// note on standard error and written anew.
constexpr int kCheckpointTargets = 2;
constexpr int kCheckpointTargetIds[kCheckpointTargets] = {kScreenTexId, kScreen4TexId};
constexpr uint64_t kCheckpointFileLimit = uint64_t(64) << 20;
constexpr uint32_t kCheckpointFileFormat = 1;  // a new layout of the file, a new number
struct CheckpointCache {
  bool enabled = false;  // the program's runs, unless --no-cache or ORVELLE_NO_CACHE
  std::string folder;
  // Of the show as last started or reloaded (checkpointCacheKeyShow).
  std::string showKey;
  size_t entries = 0;
  GlTexturePixels targets[kCheckpointTargets];  // names and sizes, no pixels
  bool dirty = false;  // checkpoints in memory the file does not hold
};
extern CheckpointCache gCheckpointCache;
// Turns the cache on or off for this run; ORVELLE_NO_CACHE=1 keeps it off.
void checkpointCacheUse(bool on);
// $XDG_CACHE_HOME/orvelle, else $HOME/.cache/orvelle; "" without either.
std::string checkpointCacheFolder();
// Takes the key of the show just started or reloaded (the GL context current).
void checkpointCacheKeyShow();
// Writes the checkpoints in memory when the file lacks some of them.
void saveCheckpointCache();

// The file's contents (checkpoint_file.cpp): checkpoints whose render targets are indices into
// the pictures (a picture several checkpoints share is written once).
struct CheckpointRecord {
  uint64_t frame = 0;
  uint32_t ms = 0;
  ShowState carried;
  GlSnapshot gl;
  uint32_t targets[kCheckpointTargets] = {};
};
struct CheckpointFile {
  std::string key;
  uint32_t spacingMs = 0;
  std::vector<std::shared_ptr<const GlTexturePixels>> pictures;
  std::vector<CheckpointRecord> records;
};
// What a file must match to be read: its key, the show's entry count and
// the render targets' names and sizes.
struct CheckpointFileShape {
  std::string key;
  size_t entries = 0;
  GlTexturePixels targets[kCheckpointTargets];
};
std::string checkpointFileKey(uint32_t fpsNum, uint32_t fpsDen);
std::string checkpointFilePath(const std::string& key);
std::string encodeCheckpointFile(const CheckpointFile& file);
// The checksum a file ends with, of every byte before it.
uint64_t checkpointChecksum(const uint8_t* data, size_t size);
// False with `why` ("cut short", "changed ...", "made for other bytes ...").
bool decodeCheckpointFile(const uint8_t* data, size_t size, const CheckpointFileShape& shape, CheckpointFile* file,
                          std::string* why);
// False when there is no file, or after the note for one that cannot be used
// (which is removed).
bool readCheckpointFile(const std::string& path, const CheckpointFileShape& shape, CheckpointFile* file);
bool writeCheckpointFile(const std::string& path, const CheckpointFile& file);

// A time option as written: milliseconds, m:ss[.mmm], or bBAR[.BEAT] (bar
// and beat 1-based) on the show's beat grid, which is known only once the
// script is read. `bar` 0: `ms` is the time.
struct GridTime {
  int64_t bar = 0;
  int64_t beat = 1;
  std::string text;
};
// How the player plays the show: the range, looping, the overlay.
struct PlayOptions {
  uint32_t from = 0;
  uint32_t to = kShowEndMs;  // the show's end unless toGiven, once the script is read
  bool toGiven = false;
  GridTime fromGrid, toGrid;  // --from and --to given as bars and beats
  bool loop = false;
  bool info = false;  // the full overlay from the start, with a hint at F1 (Tab cycles it)
  bool edit = false;  // the timeline workbench from the start (T toggles it)
  bool noFarewell = false;  // the farewell on standard output only, no box to click
};

// ---- The player's keys (keys.cpp): one table for every front end.
enum class PlayerAction {
  Pause, Back, Forward, BackFar, ForwardFar, PreviousBeat, NextBeat, RangeStart, PreviousCut, NextCut,
  PreviousBar, NextBar, Metronome, LoopStart, LoopEnd, CommandLineRange, Overlay, KeyList, Reload, Workbench,
};
enum KeyModifier : uint8_t { kNoModifier = 0, kShift = 1, kCtrl = 2 };
struct PlayerKey {
  PlatformKey key;
  uint8_t modifiers;  // KeyModifier bits that must be held
  PlayerAction action;
  bool nativeOnly;    // the browser has no show folder or workbench
  // The key list's line (F1, --help): the keys as written and what they do;
  // keys "" for a row the line of the row before tells.
  const char* keys;
  const char* help;
};
extern const PlayerKey kPlayerKeys[];
extern const size_t kPlayerKeyCount;
// Esc is the platform's own: it ends any run, played or drawn headless, so
// it has a line in the key list but no row.
struct KeyListLine {
  const char* keys;
  const char* help;
};
extern const KeyListLine kQuitKeyLine;
// The row a press selects: of the rows for its key whose modifiers are all
// held, the one asking the most (Ctrl before Shift); null for none.
const PlayerKey* findPlayerKey(const KeyPress& press, bool native);
// The key list as F1 and --help show it, one line per row that has one, Esc last.
std::vector<std::string> playerKeyList(bool native);

// ---- The player's core (core.cpp), run by the program's window
// (player.cpp) and the browser's page (app/main_web.cpp) alike.
enum class OverlayMode { Off, Compact, Full };
struct PlayerState {
  PlayingShow* playing = nullptr;
  Clock clock;
  PlayOptions options;  // the range and loop now: [, ] and Backspace change them
  PlayOptions given;    // as the command line gave them, which Backspace brings back
  bool native = true;   // the program's window, not the browser
  bool paused = false;
  bool redraw = false;   // paused: the held frame is to be shown again (a jump, a key)
  uint32_t heldMs = 0;   // the music time a pause holds
  OverlayMode overlay = OverlayMode::Off;
  bool keyList = false;  // F1
  std::chrono::steady_clock::time_point hintUntil;  // --info: "F1: keys" shows until then
  bool hintShown = false;                           // in the frame last drawn
  std::deque<std::chrono::steady_clock::time_point> frameTimes;  // the last second's frames
  std::vector<std::string> reloadLines;  // the last reload's result or first errors
  // The tempo search's end as last said, and a bar or beat key waiting for it
  // (the tempo itself and the metronome's grid are the music's).
  TempoSearch told = TempoSearch::NotAsked;
  bool gridWaiting = false, waitingBar = false, waitingForward = false;
  // For the farewell: frames drawn while the show ran, and the wall time
  // they took. A span opens when the show starts or goes on and closes at a
  // pause, a jump or a reload, whose replays draw nothing.
  uint32_t shownFrames = 0;
  double shownMs = 0;
  bool spanOpen = false;
  std::chrono::steady_clock::time_point spanStart;
  // The program's window only.
  bool overlayFont = false;  // the overlay's font opened
  bool hadScript = true;     // a script has been read: a failed reload keeps it
  bool folderGone = false;   // the show folder was deleted or moved away
  TrackLoad trackLoad = TrackLoad::Unchanged;  // what the last look at the track found
};
// The grid for what the viewer asked (the overlay, a key): a script without a
// tempo line has the track's tempo looked for the first time it is needed.
TempoGrid playerGrid(const PlayerState* player);
// The track's tempo is still being looked for.
bool playerFindingTempo(const PlayerState* player);
// Says once what the tempo search found, gives the metronome the grid, and
// lets a bar or beat key that waited for it act.
void playerFollowGrid(PlayerState* player);
bool musicClock(const Clock* clock);
// The show and its music jump to `ms` (`sample`: a beat's own sample);
// `approximate` (dragging) leaves out the frames before it.
void playerSeek(PlayerState* player, uint32_t ms, int64_t sample = -1, bool approximate = false);
// The clock goes on from `ms` after a replay (a jump, a reload).
void playerRestartClockAt(PlayerState* player, uint32_t ms, int64_t sample = -1);
// Paused: the held frame drawn again, so a key's effect shows at once.
void playerRedrawHeld(PlayerState* player);
void playerOpenSpan(PlayerState* player);
void playerCloseSpan(PlayerState* player);
// Runs one action of the table. The front end's own (reload, the workbench)
// go to `own`, which may also take an action first and say it is done.
using OwnAction = bool (*)(PlayerState* player, PlayerAction action);
void playerAct(PlayerState* player, PlayerAction action, OwnAction own = nullptr);
// Takes the keys pressed since the last pass and acts on each; paused, the
// held frame is then drawn again.
void playerTakeKeys(PlayerState* player, OwnAction own = nullptr);
// The control step's end: paused, Wait unless the held frame is due; else a
// loop's jump back at its end.
LoopStep playerStep(PlayerState* player);
// Paused, the hint at F1 going draws the held frame again.
void playerHintGone(PlayerState* player);
// Where the frame loop ends now: a loop turns in playerStep instead.
uint32_t playerEndMs(const PlayerState* player);
// Counts a drawn frame, for the farewell and the frame rate.
void playerFrameShown(PlayerState* player);
// The overlay's lines at `now`: the time, bar and beat, the frame rate, the
// lines playing (full), the loop, a reload's result, the hint, the key list.
std::vector<std::string> playerOverlayLines(PlayerState* player, uint32_t now);

// Starts the music, runs the frame loop on its clock with the player's keys,
// and returns the frames drawn while the show ran and the wall time they took
// in ms (pauses, and the replays of jumps and reloads, left out). A show held
// at the end of a short track still runs: its frames count with their time.
struct PlayedShow {
  uint32_t frames = 0;
  uint32_t ms = 0;
};
PlayedShow playDemo(PlayingShow* playing, const PlayOptions& options);
// Once the script is read: --to defaults to the show's end, and --from and
// --to must lie within it. 0, or the exit code (2) after the message.
int settlePlayRange(PlayOptions* options);

// Reloads the show from its folder at music time `now`: the script the
// folder holds, or `document` when one is given (an edit's, already written).
// A script with errors changes nothing; its messages (the checker's lines)
// come back either way.
struct ReloadReport {
  bool ok = false;
  double ms = 0;       // the whole reload
  double checkMs = 0;  // the dry check of the script and its members
  double jumpMs = 0;   // the jump back to the music time
  std::vector<std::string> messages;
};
ReloadReport reloadShow(uint32_t now, std::shared_ptr<const ScriptDocument> document = nullptr);

// Start-up sequence up to the point where the music would start: window,
// archive, loading picture, script (read with `options`), render targets,
// precalculation.
void startShow(const ParseOptions& options = {});
// The whole show: startShow, music and frame loop, shutdown and farewell.
int runShow(const PlayOptions& options);
// The farewell text for a run that showed `frames` frames over `endMs` ms;
// `playedMusic` is false when the music part was skipped.
std::string farewellText(uint32_t frames, uint32_t endMs, bool playedMusic);

// The command line's shared pieces (cli.cpp).
// The progress of a long command on standard error: one updating line on a
// terminal, else one line per tenth of the frames.
struct Progress {
  uint64_t total = 0;
  bool terminal = false;
  std::chrono::steady_clock::time_point started, lastShown;
  int lastTenth = 0;
};
void progressStart(Progress* progress, uint64_t total);
// `last` shows the final count whatever the pace (and ends the terminal line).
void progressShow(Progress* progress, uint64_t done, bool last);

// Command-line values shared by render and profile: a time in ms, and a frame
// rate N or N/M (at most 1000 frames a second).
bool parseMs(const char* text, uint32_t* value);
// False after saying so on standard error ("WHO: OPTION MS lies past the
// show's end at ...") when `ms` lies after showEndMs(): ask only once the
// script is read, which may set the end.
bool timeWithinShow(const char* who, const char* option, uint32_t ms);
// Syntax only: false for a malformed time ("1:75", "b0", "b3.0").
bool parseTime(const char* text, uint32_t* ms, GridTime* grid);
// A bar and beat to its ms on the script's tempo line, else on the tempo
// found in the track (said once on standard error). False after saying why
// (no tempo, a beat past the bar).
bool resolveGridTime(const char* who, const char* option, const GridTime& grid, uint32_t* ms);
// The show's beat grid once its script is read: the tempo line, else the
// tempo found in the track (looked for once by the music, which keeps it;
// said once on standard error as `who`). False when there is neither.
bool showGrid(const char* who, TempoGrid* grid);
bool parseFrameRate(const char* text, uint32_t* num, uint32_t* den);
// Frames of a fixed step from `from` to `to` (both in ms, `to` included).
uint64_t stepFrameCount(uint32_t from, uint32_t to, uint32_t fpsNum, uint32_t fpsDen);

