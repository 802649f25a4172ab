// The program: its entry point, the start-up and shutdown sequence of a show,
// the frame loop with its clocks, the commands (play, render, profile,
// check, pak, beats) and the player's timeline workbench.
// The top floor: it may use every module below (platform, archive, output,
// overlay, assets, timeline, scenes); nothing of the engine includes it.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// timeline frame, hand it to the output, present (which pumps the messages),
// until the clock passes `endMs` or the quit path is taken. While the control
// step says Wait nothing is drawn; the messages are still pumped.
FrameLoopResult runFrameLoop(Clock* clock, uint32_t endMs, FrameOutput output, void* user,
                             FrameControl control = nullptr);
// One pass of that loop, for a caller that owns the loop itself (the browser
// runs one pass per animation frame). Waited: nothing was drawn; a native
// loop sleeps a little before the next pass.
struct FrameLoop {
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
extern PlayOptions gPlayOptions;
// Starts the music, runs the frame loop on its clock with the player's keys,
// and returns the frames drawn while the show ran and the wall time they took
// in ms (pauses, and the replays of jumps and reloads, left out). A show held
// at the end of a short track still runs: its frames count with their time.
struct PlayedShow {
  uint32_t frames = 0;
  uint32_t ms = 0;
};
PlayedShow playDemo();
// Once the script is read: --to defaults to the show's end, and --from and
// --to must lie within it. 0, or the exit code (2) after the message.
int settlePlayRange();

// Reloads the show from its folder at music time `now`. A script with errors
// changes nothing; its messages (the checker's lines) come back either way.
struct ReloadReport {
  bool ok = false;
  double ms = 0;       // the whole reload
  double checkMs = 0;  // the dry check of the script and its members
  double jumpMs = 0;   // the jump back to the music time
  std::vector<std::string> messages;
};
ReloadReport reloadShow(uint32_t now);

// Start-up sequence up to the point where the music would start: window,
// archive, loading picture, script (read with `options`), render targets,
// precalculation.
void startShow(const ParseOptions& options = {});
// The whole show: startShow, music and frame loop, shutdown and farewell.
int runShow();
// The farewell text for a run that showed `frames` frames over `endMs` ms;
// `playedMusic` is false when the music part was skipped.
std::string farewellText(uint32_t frames, uint32_t endMs, bool playedMusic);

// Writes 8-bit RGB pixels (rows top first) as a PNG file. Like every file the
// commands write, it is made under a temporary name of its own and renamed
// into place when whole; false with errno set.
bool writePng(const char* path, const uint8_t* rgb, int width, int height);
bool writeWholeFile(const char* path, const uint8_t* bytes, size_t size);

// The show's own track for a video, decoded as the player does; empty (with
// a warning) when the archive has none or it cannot be decoded.
std::vector<int16_t> loadVideoTrack();

// The commands; each returns the exit code.
int runRenderCommand(int argc, char** argv);
// `orvelle check [--pak FILE]`: the whole start-up on the headless backend,
// reporting every problem as "veskar.demo:LINE: message".
int runCheckCommand(int argc, char** argv);
// `orvelle pak create|list|extract ...`.
int runPakCommand(int argc, char** argv);
// `orvelle beats`: the track's tempo and beats, from the script and detected.
int runBeatsCommand(int argc, char** argv);

// Frames out of the frame loop without stalling it: each frame is read back
// asynchronously and handed, rows top first, to worker threads through a
// bounded queue. `consume` runs on a worker; false with *error set stops the
// pipeline (frames still queued are dropped).
using FrameConsumer = bool (*)(uint64_t index, uint32_t now, const uint8_t* rgb, void* user,
                               std::string* error);
struct FramePipeline;
// `workers` threads call `consume`; with one it sees the frames in order.
FramePipeline* pipelineOpen(int workers, FrameConsumer consume, void* user);
// Starts reading the frame just drawn (the index counts the calls from 0);
// blocks while the queue is full. False once a worker has failed.
bool pipelinePush(FramePipeline* pipeline, uint32_t now);
// Frames the workers have finished.
uint64_t pipelineDone(const FramePipeline* pipeline);
bool pipelineFailed(const FramePipeline* pipeline);
// Hands over the frames still being read, lets the workers finish every
// frame handed to them and frees the pipeline. False with *error when a
// worker failed.
bool pipelineClose(FramePipeline* pipeline, std::string* error);
// Puts the calling thread, and the threads it starts from now on, behind the
// drawing: on a software renderer output work then fills the cores' idle time
// instead of slowing every frame.
void lowerThreadPriority();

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
// tempo found in the track (looked for once, said on standard error as
// `who`). Null when there is neither.
struct TempoGrid;
const TempoGrid* showGrid(const char* who);
// A music time as people read it: m:ss.mmm.
std::string clockText(uint32_t ms);
bool parseFrameRate(const char* text, uint32_t* num, uint32_t* den);
// Frames of a fixed step from `from` to `to` (both in ms, `to` included).
uint64_t stepFrameCount(uint32_t from, uint32_t to, uint32_t fpsNum, uint32_t fpsDen);

// False after saying why ("WHO: cannot write PATH: ...") when a file cannot
// be made at `path`: a folder there, no parent folder, or none can be created
// in it. Touches nothing it leaves behind.
bool outputFileWritable(const char* who, const std::string& path);

// `orvelle profile`: draws a range headless and reports where the time goes.
int runProfileCommand(int argc, char** argv);

// The profile's plot: frame time over music time with the 60 and 30 frames a
// second lines, the worst seconds marked with their heaviest lines.
struct PlotMark {
  uint32_t fromMs = 0, toMs = 0;
  double meanMs = 0;
  std::vector<std::string> lines;  // "line N SCENE", heaviest first
};
struct ProfilePlot {
  std::string title;
  uint32_t fromMs = 0, toMs = 0;
  std::vector<std::pair<uint32_t, double>> frames;  // music ms, frame ms
  std::vector<PlotMark> marks;
  // The show's bars, when its script has a tempo line (barMs 0: none).
  double firstBarMs = 0, barMs = 0;
};
constexpr int kPlotWidth = 1600, kPlotHeight = 720;
// A kPlotWidth x kPlotHeight PNG, or SVG, by the path's extension, made under
// a temporary name and renamed; false with *error set.
bool writeProfilePlot(const std::string& path, const ProfilePlot& plot, std::string* error);

// Script write-back for the timeline editor: pure edits of the script text,
// moves on the beat grid, and saving with an undo history.
// Rewrites the four times of one scene line (spans as ShowLine::times, values
// as written in samples) to `newSamples`, touching only the numbers that
// change; every other byte stays. Refused with *error when a span no longer
// holds the digits of `oldSamples` (the text changed meanwhile), or when the
// line would end before it starts or, for a scene that fades with its times,
// have a fade outside [start, end].
bool editLineTimes(const std::string& text, const ScriptSpan times[4], const uint32_t oldSamples[4],
                   const uint32_t newSamples[4], bool fadesWithItsTimes, std::string* out,
                   std::string* error);
// Moves a line's times by `deltaSamples` (its fades too when they are times,
// not numbers or switches). Refused, leaving `samples` alone, when a time
// would fall before 0 or past 32 bits.
bool moveLineBy(uint32_t samples[4], int64_t deltaSamples, bool fadesWithItsTimes, std::string* error);
// The grid point nearest `sample`: `perBeat` 1 for beats, 4 for quarter beats.
// Without a grid the sample comes back as it is.
uint32_t snapToGrid(const TempoGrid& grid, uint32_t sample, int perBeat);

// One typed time: `typed` (what the field holds) as the value of time
// `field` (0 start, 1 end, 2 fade-in end, 3 fade-out start) of a line whose
// times are `samples`, into `out`. For a scene that fades with its times, a
// fade that equalled the start or end being retyped moves with it, as a move
// takes them along. Refused with *error, naming the typed field and the limit
// or time it would cross, when it is not a whole number 0 to 4294967295 or
// would leave the line's times out of order.
bool typedTime(const uint32_t samples[4], int field, std::string_view typed, bool fadesWithItsTimes,
               uint32_t out[4], std::string* error);

// Writes `text` to `path` under a fresh hidden temporary name beside it, with
// the mode and owner the file has, then renames. Refused with *error when
// the file is a symbolic link (a show folder's members never are), read-only,
// or its owner cannot be kept.
bool saveScriptAtomically(const std::string& path, const std::string& text, std::string* error);

// The edits saved to one script file, for undo and redo. `text` is what the
// file held when last read or written by us; every save, undo and redo first
// checks the file still holds it. A step keeps the bytes it replaced and the
// bytes it wrote at one offset, never whole copies of the script.
struct ScriptEditStep {
  uint64_t offset = 0;
  std::string before, after;
};
// The history forgets its oldest steps beyond either bound.
constexpr size_t kMaxHistorySteps = 1000;
constexpr size_t kMaxHistoryBytes = size_t(4) << 20;  // the steps' bytes, before and after
struct ScriptHistory {
  std::string path;
  std::string text;
  std::vector<ScriptEditStep> done, undone;
  size_t bytes = 0;  // held by the steps in done and undone
};
// Reads the file and starts an empty history on it; false with *error.
bool historyOpen(ScriptHistory* history, const std::string& path, std::string* error);
// Saves `after`, an edit of history->text, and records it; a new edit drops
// what could be redone. Undo and redo write back the bytes of the step.
// When the file changed on disk since we last touched it nothing is written:
// the history is rebased on what the file holds now (historyRebase), and
// *error says "the script changed on disk; nothing written", or "the script
// changed on disk; the edit history was dropped" when it could not be kept.
bool historySave(ScriptHistory* history, const std::string& after, std::string* error);
bool historyUndo(ScriptHistory* history, std::string* error);
bool historyRedo(ScriptHistory* history, std::string* error);
// `text` is the script as someone else left it: it becomes the base, and each
// step is moved to where its bytes now stand. False, with the history
// dropped, when the change touches bytes a step wrote or replaced.
bool historyRebase(ScriptHistory* history, const std::string& text);

// Makes `text` the base when the file holds it, the history rebased on it
// (*note says when it was dropped); false, touching nothing, when the file
// holds something else or cannot be read.
bool historyTakeText(ScriptHistory* history, const std::string& text, std::string* note);

// The same statement in a script read again: `lines` as read from `newText`,
// the statement as read from `oldText` (its whole-line span, script line and
// scene row). Bytes the change left alone keep their line; a line inside the
// change is looked for by its text, else the same scene nearest its old
// place. -1 when none fits.
int sameStatement(const std::string& oldText, ScriptSpan oldSpan, int oldLine, int oldRow,
                  const std::string& newText, const std::vector<ShowLine>& lines);

// ---- The timeline workbench (--edit, T) ----
// While it is open the show draws its 640 x 480 frame off screen; the window
// shows those pixels unscaled at its top left, the selected line's fields
// beside them and the timeline below: ruler, track, one lane per set of
// script lines that do not overlap, playhead, loop range and cuts. From a
// folder its edits (drags, keys, typed numbers) rewrite the script's times in
// place with undo; from an archive the show is read-only.

// One script line of the show as the workbench shows it.
struct WorkbenchLine {
  int line = 0;             // 1-based script line
  int row = 0;              // row of kSceneTable
  uint32_t startMs = 0, endMs = 0, fadeInEndMs = 0, fadeOutStartMs = 0;
  uint32_t samples[4] = {};  // the four times as written
  ScriptSpan times[4];       // where they stand in the script text
  ScriptSpan text;           // the whole line
  int32_t param = 0;
  std::vector<int32_t> textures;
};
// The show's entries as played now, in script order.
std::vector<WorkbenchLine> workbenchReadShow();
// Down (+1) and Up (-1): the next or previous line among those playing at
// `nowMs`, in script order and wrapping; from none (-1), or from a line not
// playing, the first or last of them. -1 when nothing plays.
int workbenchStepSelection(const std::vector<WorkbenchLine>& lines, uint32_t nowMs, int selected, int direction);

// The window the workbench asks for, and where its ruler lies in it: the
// time range [viewFromMs, viewToMs] spans x from kWorkbenchTrackLeft to the
// window's width less kWorkbenchTrackRight.
constexpr int kWorkbenchWidth = 1280, kWorkbenchHeight = 860;
constexpr int kWorkbenchTrackLeft = 16, kWorkbenchTrackRight = 16;
constexpr int kWorkbenchRulerTop = 480 + 8, kWorkbenchRulerHeight = 34;
double workbenchXOfMs(double ms, double viewFromMs, double viewToMs, int windowWidth);

// What the player tells the workbench each frame, and what it asks back.
struct WorkbenchView {
  uint32_t nowMs = 0;
  bool paused = false;
  uint32_t loopFromMs = 0, loopToMs = 0;
  bool loop = false;
  TempoGrid grid;
  bool gridPending = false;  // the track's tempo is still being looked for: moves by beats wait
  const char* const* playerKeys = nullptr;  // the player's key list, for the help panel
  int playerKeyCount = 0;
};
struct WorkbenchAction {
  int64_t seekMs = -1;   // jump there exactly (a click on the ruler, the end of a drag)
  int64_t scrubMs = -1;  // an approximate frame there, fast (the playhead dragged)
  bool reload = false;   // the script was written: read the show again now
};
// Grows the window and starts drawing the show off screen; false after
// saying why (a full-screen display, no framebuffer objects).
bool workbenchOpen();
// Back to the plain 640 x 480 window.
void workbenchClose();
bool workbenchActive();
// Paused, whether the panels have something new to show (an event came).
bool workbenchWantsFrame();
// After the frame is drawn, before it is presented: the show's pixels and the
// panels into the window. The show draws off screen again afterwards.
WorkbenchAction workbenchFrame(const WorkbenchView& view);
// The script was read again: lines, text and track are taken anew; the
// selection (the same statement, wherever a change moved it) and the view stay.
void workbenchShowChanged();
// The frame loop is about to draw a frame that will be shown: the cost view
// times the lines of that frame alone, not those of jumps and replays.
void workbenchFrameBegins();
// Frees what the workbench holds, once the window goes.
void workbenchShutdown();
