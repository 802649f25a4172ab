// The workbench's own parts, private to this folder: its state, one value
// per concern (the document and cost view, the timeline's view, input, GPU),
// and the calls its files share. workbench.cpp has the show as read, its
// edits and the entry points; workbench_input.cpp the events and keys;
// workbench_panels.cpp the panels laid out and drawn.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/view.h"
#include "timeline/compose.h"
#include "timeline/document.h"
#include "timeline/tempo.h"
#include "timeline/timeline.h"
#include "workbench/workbench.h"

namespace bench {

// The show's frame, fixed once the view is set at start-up.
inline const int& kShowW = gView.frame.width;
inline const int& kShowH = gView.frame.height;
constexpr float kWaveHeight = 44, kLaneHeight = 18, kBarHeight = 15;

// Framebuffer objects are core from GL 3.0 on; the engine links GL 1.x, so
// their entry points are fetched.
struct FboCalls {
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
  PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;
};

// The waveform's min and max over blocks of the track, so a zoomed-out view
// does not read every sample each frame.
constexpr size_t kWaveBlock = 256;
struct WaveSummary {
  const int16_t* data = nullptr;
  size_t frames = 0;
  std::vector<int16_t> lo, hi;
};

// What part of a bar a press took hold of.
enum class Grip { None, Body, Start, End, FadeIn, FadeOut };

// A workbench key as pressed. Edits need the show read again after each, so
// they wait in order; each remembers the script line it was pressed on (0:
// the one selected when it is reached, as a Down or Up before it still waits).
enum class BenchKey {
  Down, Up, Whole, Help, Cost, Move, MoveBar, Undo, Redo,
  // Composing: each one operation on the selection or at the playhead.
  Duplicate, Delete, RippleDelete, Cut, Copy, Paste, Split, Marker, Earlier, Later
};
struct PendingKey {
  BenchKey key;
  int steps = 0;  // beats or bars, for the moves
  int line = 0;
  uint8_t mods = 0;  // held with it: Shift and Alt snap a time placed at the playhead finer
};

// A line in its lane, small so that a walk along the lane stays in cache.
struct LaneItem {
  uint32_t startMs, endMs;  // its end at least a ms after its start
  int index;
};

// Script texts longer than this are shown cut: a line may be any length,
// what is drawn of it may not.
constexpr size_t kTextShown = 240;

// What the timeline shows: its time range, the lines packed in lanes, the
// lanes' scroll, the bar under the pointer, the track's waveform, the help.
struct BenchView {
  double from = 0, to = kShowEndMs;
  std::vector<int> lane;  // lane of each line
  int lanes = 0;
  std::vector<std::vector<LaneItem>> laneLines;  // each lane's lines in order of start (so of end too)
  std::vector<uint32_t> starts;                  // all lines' starts, in order
  float laneScroll = 0;
  int hovered = -1;
  float hoveredTop = 0;  // where the hovered bar's lane lies
  WaveSummary wave;
  bool help = false;
};

// What the panels are told and what the hand is doing: events and keys not
// yet taken, the pointer, a drag of a bar or of the playhead.
struct BenchInput {
  // The workbench's own keys as they came, applied in that order.
  std::vector<PendingKey> keys;
  // Events for the panels, fed to them in order so that no key goes down
  // and up within one frame (the panels would never see it pressed) and the
  // wheel turns with the modifiers held at the time.
  std::vector<PlatformEvent> panelEvents;
  // The pointer as the events left it: without a window manager the global
  // pointer the panels would read lags behind.
  bool mouseKnown = false;
  float mouseX = 0, mouseY = 0;
  // The buttons as the events fed so far left them, and those pressed since
  // the last frame: a click that ends within a frame is still seen held.
  bool buttonHeld[5] = {}, buttonPressed[5] = {};
  std::chrono::steady_clock::time_point lastFrameAt;
  std::string clipboard;  // what the panels were last handed from the clipboard
  // The last key to come, and that of the edit being shown: the time from
  // one to the frame that shows the other is said.
  std::chrono::steady_clock::time_point lastKeyAt, editKeyAt;
  // Paused, the panels are drawn again only for a few frames after an event
  // (ImGui settles hovering over two), not all the time.
  int framesWanted = 0;
  // A bar being dragged (its line is Workbench::dragIndex): by what, from
  // where, and where it would go.
  Grip grip = Grip::None;
  float dragFromX = 0;
  uint32_t dragSamples[4] = {};
  bool scrubbing = false;
  bool scrubbed = false;  // an approximate frame is shown: the release asks for the exact one
  int64_t lastScrub = -1;
  // The drag's frames, timed from one to the next while the pointer keeps
  // moving: the rate the hand sees, said when it lets go.
  int followFrames = 0;
  std::chrono::steady_clock::time_point lastScrubAt;
  double followSeconds = 0;
};

// What the workbench holds on the GPU: the show's frame off screen and the
// panels' glyphs, with the panels' own ImGui context.
struct BenchGpu {
  FboCalls gl;
  GLuint fbo = 0, colour = 0, depth = 0;
  GLuint fontTexture = 0;
  bool imguiUp = false;
};

// A statement picked, as read: a reload looks for it in the new text.
struct Pick {
  int line = 0, row = -1;
  ScriptSpan span;
};

// The scene palette: its filter, the scene it points at, a scene being
// dragged from it onto the timeline.
struct BenchPalette {
  bool open = false;
  bool focusFilter = false;
  char filter[64] = {};
  int row = -1;       // the scene Enter inserts (a row of kSceneTable)
  // From P until the filter field takes the keys (a frame or two later), what
  // is typed goes into the filter here, and an Enter waits for the panel.
  bool typing = false, eatText = false, enterPending = false;
  int dragRow = -1;   // held by the pointer, inserted where it is let go
};

// The markers' hand: the one selected (Delete removes it), one being dragged
// or renamed; statements of the shown document.
struct BenchMarkers {
  int selected = -1;
  std::shared_ptr<const ScriptDocument> in;  // the document `selected` counts in
  int dragged = -1;
  float dragFromX = 0;
  uint32_t dragSample = 0;
  int renaming = -1;
  std::chrono::steady_clock::time_point pressedAt;  // the last press on a flag, for a double click  // the panels' frame it began in: the double click's own press does not end it
  bool focusName = false;
  char name[96] = {};
};

struct Workbench {
  // The show the player plays (it owns it) and the folder or archive it came from.
  const Show* show = nullptr;
  std::string pakPath;
  bool active = false;
  std::vector<WorkbenchLine> lines;
  std::vector<std::string> scriptLines;  // the script as written, by line - 1
  bool stale = true;
  int selected = -1;  // the line the side panel shows: the last one picked
  // The selected statement as read, which a reload looks for in the new text.
  int selectedLine = 0, selectedRow = -1;
  ScriptSpan selectedSpan;
  // Every selected line (selected among them), in script order, and the same
  // as read. One operation acts on all of them.
  std::vector<int> chosen;
  std::vector<Pick> picks;
  // What an operation asked to select: statements of the document it wrote,
  // taken once the show is read from that document.
  std::shared_ptr<const ScriptDocument> selectIn;
  std::shared_ptr<const ScriptDocument> shownAfterKey;  // an operation's document, until it is shown
  std::vector<int> selectStatements;
  BenchPalette palette;
  BenchMarkers markers;
  // A box drawn on empty lane space: where the press was, in ms and lane pixels.
  bool boxing = false;
  float boxX0 = 0, boxY0 = 0;
  // The script the lines were read from, as the show holds it: edits are made on it.
  std::shared_ptr<const ScriptDocument> document;
  ScriptHistory history;
  std::string note;  // the last edit's outcome, shown in the side panel
  bool noteError = false;
  int dragIndex = -1;  // the line whose bar is dragged
  // The cost view: each entry's time on the frames drawn while it is on.
  bool costView = false;
  bool costArmed = false;  // a frame to be shown is being drawn
  std::chrono::steady_clock::time_point costStart;
  std::vector<double> costFrame, costSum;
  std::vector<uint32_t> costCount;
  uint32_t costFrames = 0;
  BenchView view;
  BenchInput input;
  BenchGpu gpu;
};
extern Workbench gBench;

// workbench.cpp: the show as read and the edits written from it.
void select(int index);
// Ctrl+click: in or out of the selection; Shift+click: every line between
// the last picked and this one, in script order.
void toggleSelected(int index);
void selectThrough(int index);
void selectMany(const std::vector<int>& indices);
bool isChosen(int index);
// The selection as statements of the shown document, in script order.
std::vector<int> chosenStatements();
bool editable();
const std::string& documentText(const std::shared_ptr<const ScriptDocument>& document);
int64_t beatShift(const TempoGrid& grid, uint32_t start, int beats);
void say(const std::string& text, bool error);
void writeTimes(size_t index, const uint32_t samples[4], WorkbenchAction* action);
void moveLine(const TempoGrid& grid, int line, int beats, WorkbenchAction* action);
void undoOrRedo(bool redo, WorkbenchAction* action);
void setCostView(bool on);
double lineCost(size_t index);  // mean ms a frame, -1 before it drew

// workbench_compose.cpp: the operations on the script document, each
// written as one undo step and shown by one reload.
// `edit` made by `what` written as one step; its selection taken after the reload.
void writeEdit(const std::string& what, ComposeEdit&& edit, WorkbenchAction* action);
// The playhead's sample snapped as drags snap (Shift: quarter beats, Alt: free).
uint32_t placedSample(const WorkbenchView& view, uint8_t mods);
void composeKey(const PendingKey& key, const WorkbenchView& view, WorkbenchAction* action);
void insertScene(int row, uint32_t atSample, const WorkbenchView& view, WorkbenchAction* action);
void moveChosenBy(int64_t deltaSamples, WorkbenchAction* action);
void stretchChosen(uint32_t newLastEnd, WorkbenchAction* action);
void setParam(int index, const std::string& param, WorkbenchAction* action);
void setTexture(int index, int slot, const std::string& aliasOrFile, bool isFile, WorkbenchAction* action);
void moveMarker(int statement, uint32_t sample, WorkbenchAction* action);
void renameMarker(int statement, const std::string& name, WorkbenchAction* action);
// The show's texture aliases as declared, and the JPEGs of the show folder.
std::vector<std::string> declaredTextures();
std::vector<std::string> folderPictures();
// A line's texture aliases as written on it, in the order written.
std::vector<std::string> lineAliases(const WorkbenchLine& line);

// workbench_palette.cpp: the scenes to insert, grouped, with a filter.
void palettePanel(const WorkbenchView& view, WorkbenchAction* action);
bool paletteMatches(const SceneDescriptor& row, const char* filter);

// workbench_input.cpp: the panels' ImGui context, the events fed to it and
// the workbench's own keys.
void startPanels();
bool onEvent(const PlatformEvent& event, void* user);
void feedPanelEvents();
void preparePanelFrame(int winW, int winH);
void workbenchKeys(const WorkbenchView& view, WorkbenchAction* action);

// workbench_panels.cpp: the panels beside and below the show.
void sidePanel(const WorkbenchView& view, int winW, WorkbenchAction* action);
void timelinePanel(const WorkbenchView& view, int winW, int winH, WorkbenchAction* action);
void helpPanel(const WorkbenchView& view);

}  // namespace bench
