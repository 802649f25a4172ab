// The timeline workbench: the script's write-back with its undo history, and
// the panels beside the show (ruler, lanes, fields) with their keys and drags.
// May use the engine floors below (timeline, overlay, platform); the player
// drives it and hands it the show it plays.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/view.h"
#include "timeline/document.h"
#include "timeline/tempo.h"
#include "timeline/timeline.h"

// Script write-back for the timeline editor: pure edits of the script text,
// moves on the beat grid, and saving with an undo history.
// Rewrites the four times of one scene line (spans as ShowLine::times, values
// as read, in samples) to `newSamples`, touching only the times that change,
// each in the form it was written in (samples, m:ss.mmm or a bar time on the
// script's tempo line); every other byte stays. Refused with *error when a span no longer
// holds the digits of `oldSamples` (the text changed meanwhile), or when the
// line would end before it starts or, for a scene that fades with its times,
// have a fade outside [start, end].
bool editLineTimes(const std::string& text, const ScriptSpan times[4], const uint32_t oldSamples[4],
                   const uint32_t newSamples[4], bool fadesWithItsTimes, std::string* out,
                   std::string* error);
// The same edit on a document: `out` is `document` with the four times
// rewritten and read again, every other byte as it was.
bool editDocumentTimes(const ScriptDocument& document, const ScriptSpan times[4], const uint32_t oldSamples[4],
                       const uint32_t newSamples[4], bool fadesWithItsTimes, ScriptDocument* out,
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
// takes them along. `typed` may be samples, m:ss.mmm or a bar time on
// `grid`. Refused with *error, naming the typed field and the limit or time
// it would cross, when it does not read as a time 0 to 4294967295 or would
// leave the line's times out of order.
bool typedTime(const uint32_t samples[4], int field, std::string_view typed, bool fadesWithItsTimes,
               uint32_t out[4], std::string* error, const TempoGrid& grid = TempoGrid{});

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
// While it is open the show draws its frame (gView) off screen; the window
// shows those pixels unscaled at its top left, the selected line's fields
// beside them and the timeline below: ruler, track, one lane per set of
// script lines that do not overlap, playhead, loop range and cuts. From a
// folder its edits (drags, keys, typed numbers) rewrite the script's times in
// place with undo; from an archive the show is read-only.

// One script line of the show as the workbench shows it.
struct WorkbenchLine {
  int line = 0;             // 1-based script line
  int row = 0;              // row of kSceneTable
  int statement = 0;        // its index in the document's statements
  uint32_t startMs = 0, endMs = 0, fadeInEndMs = 0, fadeOutStartMs = 0;
  uint32_t samples[4] = {};  // the four times as written
  ScriptSpan times[4];       // where they stand in the script text
  ScriptSpan text;           // the whole line
  int32_t param = 0;
  std::vector<int32_t> textures;
};
// The show's entries as played now, in script order.
std::vector<WorkbenchLine> workbenchReadShow(const Show& show);
// Down (+1) and Up (-1): the next or previous line among those playing at
// `nowMs`, in script order and wrapping; from none (-1), or from a line not
// playing, the first or last of them. -1 when nothing plays.
int workbenchStepSelection(const std::vector<WorkbenchLine>& lines, uint32_t nowMs, int selected, int direction);

// The window the workbench asks for, and where its ruler lies in it: the
// time range [viewFromMs, viewToMs] spans x from kWorkbenchTrackLeft to the
// window's width less kWorkbenchTrackRight.
constexpr int kWorkbenchWidth = 1280, kWorkbenchHeight = 860;
constexpr int kWorkbenchTrackLeft = 16, kWorkbenchTrackRight = 16;
constexpr int kWorkbenchRulerGap = 8, kWorkbenchRulerHeight = 34;  // the gap below the show's frame
constexpr int kWorkbenchRulerTop = kDefaultView.frame.height + kWorkbenchRulerGap;  // under the default view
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
  // What was written, to build the show from instead of reading the file again.
  std::shared_ptr<const ScriptDocument> document;
};
// Grows the window and starts drawing the show off screen; false after
// saying why (a full-screen display, no framebuffer objects). `show` is the
// show the player plays, read again at workbenchShowChanged; `pakPath` the
// folder (editable) or archive (read-only) it came from.
bool workbenchOpen(const Show* show, const std::string& pakPath);
// Back to the plain window of the frame's size.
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
