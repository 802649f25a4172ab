// The timeline workbench: the show's frame drawn off screen and shown
// unscaled at the window's top left, the selected line's fields beside it and
// the timeline below it (ruler in bars and beats and m:ss, the track's
// waveform, the script lines packed in lanes, playhead, loop range, cuts),
// drawn with Dear ImGui on the window's own GL context. From a show folder
// the lines' times are edited here (drags snapped to the beat grid, keys,
// typed numbers), written back into the script in place through an undo
// history; the live reload then shows the change. The cost view colours each
// bar by what its line took per frame on the frames drawn while it is on.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <limits>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "workbench/workbench.h"
#include "archive/archive.h"
#include "overlay/overlay.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "timeline/music.h"
#include "timeline/script.h"
#include "timeline/tempo.h"
#include "timeline/timeline.h"

namespace {

constexpr int kShowW = 640, kShowH = 480;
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

template <typename T>
bool fetch(T* call, const char* name) {
  *call = reinterpret_cast<T>(platformGetProcAddress(name));
  return *call != nullptr;
}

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
enum class BenchKey { Down, Up, Whole, Help, Cost, Move, MoveBar, Undo, Redo };
struct PendingKey {
  BenchKey key;
  int steps = 0;  // beats or bars, for the moves
  int line = 0;
};

// A line in its lane, small so that a walk along the lane stays in cache.
struct LaneItem {
  uint32_t startMs, endMs;  // its end at least a ms after its start
  int index;
};

// Script texts longer than this are shown cut: a line may be any length,
// what is drawn of it may not.
constexpr size_t kTextShown = 240;

struct Workbench {
  // The show the player plays (it owns it) and the folder or archive it came from.
  const Show* show = nullptr;
  std::string pakPath;
  bool active = false;
  bool imguiUp = false;
  FboCalls gl;
  GLuint fbo = 0, colour = 0, depth = 0;
  GLuint fontTexture = 0;  // the panels' glyph atlas
  std::vector<WorkbenchLine> lines;
  std::vector<int> lane;  // lane of each line
  int lanes = 0;
  std::vector<std::vector<LaneItem>> laneLines;  // each lane's lines in order of start (so of end too)
  std::vector<uint32_t> starts;                  // all lines' starts, in order
  std::vector<std::string> scriptLines;  // the script as written, by line - 1
  bool stale = true;
  WaveSummary wave;
  double viewFrom = 0, viewTo = kShowEndMs;
  int selected = -1;
  // The selected statement as read, which a reload looks for in the new text.
  int selectedLine = 0, selectedRow = -1;
  ScriptSpan selectedSpan;
  std::string shownText;  // the script the lines were read from: edits are made on it
  int hovered = -1;
  bool scrubbing = false;
  bool scrubbed = false;  // an approximate frame is shown: the release asks for the exact one
  int64_t lastScrub = -1;
  // The drag's frames, timed from one to the next while the pointer keeps
  // moving: the rate the hand sees, said when it lets go.
  int followFrames = 0;
  std::chrono::steady_clock::time_point lastScrubAt;
  double followSeconds = 0;
  bool help = false;
  // The workbench's own keys as they came, applied in that order.
  std::vector<PendingKey> keys;
  // Events for the panels, fed to them in order so that no key goes down
  // and up within one frame (the panels would never see it pressed) and the
  // wheel turns with the modifiers held at the time.
  std::vector<PlatformEvent> panelEvents;
  ScriptHistory history;
  std::string note;  // the last edit's outcome, shown in the side panel
  bool noteError = false;
  // A bar being dragged: which line, by what, from where, and where it would go.
  Grip grip = Grip::None;
  int dragIndex = -1;
  float dragFromX = 0;
  uint32_t dragSamples[4] = {};
  // The cost view: each entry's time on the frames drawn while it is on.
  bool costView = false;
  bool costArmed = false;  // a frame to be shown is being drawn
  std::chrono::steady_clock::time_point costStart;
  std::vector<double> costFrame, costSum;
  std::vector<uint32_t> costCount;
  uint32_t costFrames = 0;
  // The pointer as the events left it: without a window manager the global
  // pointer the panels would read lags behind.
  bool mouseKnown = false;
  float mouseX = 0, mouseY = 0;
  // The buttons as the events fed so far left them, and those pressed since
  // the last frame: a click that ends within a frame is still seen held.
  bool buttonHeld[5] = {}, buttonPressed[5] = {};
  std::chrono::steady_clock::time_point lastFrameAt;
  std::string clipboard;  // what the panels were last handed from the clipboard
  // Paused, the panels are drawn again only for a few frames after an event
  // (ImGui settles hovering over two), not all the time.
  int framesWanted = 0;
};
Workbench gBench;

// ---- the panels' geometry ----

// ---- the show as read ----

void readScriptText() {
  gBench.scriptLines.clear();
  const std::string& text = gBench.shownText;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      gBench.scriptLines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  gBench.scriptLines.push_back(line);
}

uint32_t laneEndOf(const WorkbenchLine& l) { return std::max(l.endMs, l.startMs + 1); }

// Lanes: each line goes into the first lane free at its start, in order of
// start. The busy lanes wait in a heap by their end, the free ones in a set,
// so a script of many lines at a time packs in n log n.
void packLanes() {
  const auto& lines = gBench.lines;
  std::vector<int> order(lines.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return lines[size_t(a)].startMs < lines[size_t(b)].startMs; });
  using Busy = std::pair<uint32_t, int>;  // its end, the lane
  std::priority_queue<Busy, std::vector<Busy>, std::greater<Busy>> busy;
  std::set<int> free;
  gBench.lane.assign(lines.size(), 0);
  gBench.laneLines.clear();
  for (int i : order) {
    const WorkbenchLine& l = lines[size_t(i)];
    for (; !busy.empty() && busy.top().first <= l.startMs; busy.pop()) free.insert(busy.top().second);
    int k = int(gBench.laneLines.size());
    if (!free.empty()) {
      k = *free.begin();
      free.erase(free.begin());
    } else {
      gBench.laneLines.emplace_back();
    }
    busy.push({laneEndOf(l), k});
    gBench.lane[size_t(i)] = k;
    gBench.laneLines[size_t(k)].push_back({l.startMs, laneEndOf(l), i});
  }
  gBench.lanes = int(gBench.laneLines.size());
  gBench.starts.resize(order.size());
  for (size_t n = 0; n < order.size(); ++n) gBench.starts[n] = lines[size_t(order[n])].startMs;
}

void select(int index) {
  gBench.selected = index;
  const WorkbenchLine* l = index >= 0 ? &gBench.lines[size_t(index)] : nullptr;
  gBench.selectedLine = l ? l->line : 0;
  gBench.selectedRow = l ? l->row : -1;
  gBench.selectedSpan = l ? l->text : ScriptSpan{};
}

void refreshShow() {
  if (!gBench.stale) return;
  gBench.stale = false;
  std::string before = std::move(gBench.shownText);
  gBench.lines = workbenchReadShow(*gBench.show);
  gBench.shownText = gBench.show->text;
  packLanes();
  readScriptText();
  // The selection follows its statement through a reload, wherever the
  // change moved it.
  int selected = -1;
  if (gBench.selectedLine > 0)
    selected = sameStatement(before, gBench.selectedSpan, gBench.selectedLine, gBench.selectedRow,
                             gBench.shownText, gBench.show->lines);
  select(selected);
  gBench.dragIndex = -1;
  // Entry indices changed meaning: the costs start over.
  gBench.costSum.assign(gBench.lines.size(), 0.0);
  gBench.costCount.assign(gBench.lines.size(), 0);
  gBench.costFrames = 0;
}

// ---- editing ----

void say(const std::string& text, bool error) {
  gBench.note = text;
  gBench.noteError = error;
  std::fprintf(stderr, "orvelle: %s\n", text.c_str());
}

// Only a show folder is written to; an archive is never touched.
bool editable() {
  if (gArchive.isFolder()) return true;
  say("the show is read-only from an archive; to edit it, extract it into a folder (orvelle pak extract " +
          gBench.pakPath + " show/) and start from there (orvelle --pak show/ --edit)",
      true);
  return false;
}

std::string scriptPath() { return (std::filesystem::path(gBench.pakPath) / "veskar.demo").string(); }

bool historyReady() {
  if (gBench.history.path == scriptPath()) return true;
  std::string error;
  if (historyOpen(&gBench.history, scriptPath(), &error)) return true;
  say(error, true);
  return false;
}

bool changedOnDisk(const std::string& error) { return error.rfind("the script changed on disk", 0) == 0; }

// A time moved past the show's end (its "// end") or the track's, named, as
// it is written all the same; "" when none was.
std::string pastTheEnd(const WorkbenchLine& l, const uint32_t samples[4]) {
  static const char* names[4] = {"start", "end", "fade in end", "fade out start"};
  const uint32_t trackMs = musicLengthMs();
  std::string said;
  for (int k = 0; k < 4; ++k) {
    if (samples[k] == l.samples[k]) continue;
    const uint32_t ms = samplesToMs(samples[k]);
    const bool pastShow = ms > gBench.show->endMs, pastTrack = trackMs > 0 && ms > trackMs;
    if (!pastShow && !pastTrack) continue;
    said += "; line " + std::to_string(l.line) + ": the " + names[k] + " " + std::to_string(samples[k]) + " (" +
            clockText(ms) + ") is past " + (pastShow ? "the show's end (" + clockText(gBench.show->endMs) + ")"
                                                     : "the track's end (" + clockText(trackMs) + ")");
  }
  return said;
}

// Line `index`'s four times rewritten as `samples` in the script, nothing
// else of it; the reload asked for then shows them. Only ever on the text the
// shown lines were read from: a script changed since is read again first (a
// change with errors is never shown, so it is never edited either).
void writeTimes(size_t index, const uint32_t samples[4], WorkbenchAction* action) {
  if (!editable() || !historyReady()) return;
  const WorkbenchLine& l = gBench.lines[index];
  const bool fades = fadesWithItsTimes(kSceneTable[l.row]);
  const std::string head = "line " + std::to_string(l.line) + ": ";
  const char* const notShown =
      "the script on disk is not the one shown (changed since it was read, or with errors the show does not "
      "take: see the reload's messages); nothing written";
  // Changed by someone else and read again since: the history follows.
  std::string dropped;
  if (gBench.history.text != gBench.shownText && !historyTakeText(&gBench.history, gBench.shownText, &dropped)) {
    say(head + notShown, true);
    action->reload = true;
    return;
  }
  if (!dropped.empty()) dropped += ". ";
  std::string after, error;
  if (!editLineTimes(gBench.shownText, l.times, l.samples, samples, fades, &after, &error)) {
    say(dropped + head + error + "; nothing written", true);
    return;
  }
  if (!historySave(&gBench.history, after, &error)) {
    if (changedOnDisk(error)) {
      say(head + notShown + (error.find("dropped") != std::string::npos ? "; the edit history was dropped" : ""),
          true);
      action->reload = true;
    } else {
      say(head + error, true);
    }
    return;
  }
  char text[160];
  std::snprintf(text, sizeof text, "%s%u %u %u %u", head.c_str(), samples[0], samples[1], samples[2], samples[3]);
  const std::string late = pastTheEnd(l, samples);
  say(dropped + text + late, !dropped.empty() || !late.empty());
  action->reload = true;
}

// The shift that takes `start` `beats` beats on: to the grid point that many
// beats on when it lies on one, else by that many beats' length.
int64_t beatShift(const TempoGrid& grid, uint32_t start, int beats) {
  const int64_t k = std::llround((double(start) - grid.firstSample) / beatLength(grid));
  if (std::llround(beatSample(grid, k)) == int64_t(start))
    return std::llround(beatSample(grid, k + beats)) - int64_t(start);
  return std::llround(beats * beatLength(grid));
}

// The entry of script line `line`, or -1.
int entryOfLine(int line) {
  for (size_t i = 0; i < gBench.lines.size(); ++i)
    if (gBench.lines[i].line == line) return int(i);
  return -1;
}

// Script line `line` (0: none selected) moved `beats` beats.
void moveLine(const TempoGrid& grid, int line, int beats, WorkbenchAction* action) {
  if (!editable()) return;
  if (line <= 0) {
    say("no line selected: Down / Up or a click on a bar picks one", true);
    return;
  }
  const int index = entryOfLine(line);
  if (index < 0) {
    say("line " + std::to_string(line) + " is no longer in the script; its move is dropped", true);
    return;
  }
  if (!hasGrid(grid)) {
    say("no tempo grid: the script has no \"// tempo\" line and the track's tempo is not known; moves by beats "
        "and bars need one",
        true);
    return;
  }
  const WorkbenchLine& l = gBench.lines[size_t(index)];
  uint32_t samples[4];
  std::copy(std::begin(l.samples), std::end(l.samples), samples);
  std::string error;
  if (!moveLineBy(samples, beatShift(grid, samples[0], beats), fadesWithItsTimes(kSceneTable[l.row]), &error)) {
    say("line " + std::to_string(l.line) + ": " + error + "; nothing written", true);
    return;
  }
  writeTimes(size_t(index), samples, action);
}

void undoOrRedo(bool redo, WorkbenchAction* action) {
  if (!editable()) return;
  if (gBench.history.path.empty()) {
    say(redo ? "nothing to redo" : "nothing to undo", false);
    return;
  }
  // A change by someone else that the show has taken since: the history
  // follows it first, so the undo lands where the step now stands.
  std::string dropped;
  if (gBench.history.text != gBench.shownText && historyTakeText(&gBench.history, gBench.shownText, &dropped) &&
      !dropped.empty()) {
    say(dropped, true);
    return;
  }
  std::string error;
  if (!(redo ? historyRedo(&gBench.history, &error) : historyUndo(&gBench.history, &error))) {
    say(error, changedOnDisk(error));
    return;
  }
  say(redo ? "redone" : "undone", false);
  action->reload = true;
}

// ---- the cost view ----

void timeEntry(uint32_t index, bool before) {
  if (!gBench.costArmed) return;
  glFinish();
  auto now = std::chrono::steady_clock::now();
  if (before) {
    gBench.costStart = now;
    return;
  }
  if (index >= gBench.costFrame.size()) gBench.costFrame.resize(size_t(index) + 1, -1.0);
  double ms = std::chrono::duration<double, std::milli>(now - gBench.costStart).count();
  gBench.costFrame[index] = std::max(gBench.costFrame[index], 0.0) + ms;
}

void setCostView(bool on) {
  gBench.costView = on;
  gEntryTimer = on ? timeEntry : nullptr;
  gBench.costArmed = false;
  gBench.costSum.assign(gBench.lines.size(), 0.0);
  gBench.costCount.assign(gBench.lines.size(), 0);
  gBench.costFrames = 0;
}

// The frame just drawn, if it was one to be shown, into the sums.
void takeFrameCosts() {
  if (!gBench.costArmed) return;
  gBench.costArmed = false;
  ++gBench.costFrames;
  for (size_t i = 0; i < gBench.costFrame.size() && i < gBench.costSum.size(); ++i)
    if (gBench.costFrame[i] >= 0) {
      gBench.costSum[i] += gBench.costFrame[i];
      ++gBench.costCount[i];
    }
}

// Mean ms per frame the line drew in, or -1 when it has not drawn yet.
double lineCost(size_t index) {
  if (index >= gBench.costCount.size() || gBench.costCount[index] == 0) return -1;
  return gBench.costSum[index] / gBench.costCount[index];
}

void summariseWave() {
  WaveSummary& w = gBench.wave;
  if (w.data == gMusic.pcm.data() && w.frames == gMusic.pcm.size() / 2) return;
  w.data = gMusic.pcm.data();
  w.frames = gMusic.pcm.size() / 2;
  size_t blocks = (w.frames + kWaveBlock - 1) / kWaveBlock;
  w.lo.assign(blocks, 0);
  w.hi.assign(blocks, 0);
  for (size_t b = 0; b < blocks; ++b) {
    int lo = 32767, hi = -32768;
    for (size_t f = b * kWaveBlock; f < std::min(w.frames, (b + 1) * kWaveBlock); ++f) {
      int v = (int(w.data[2 * f]) + int(w.data[2 * f + 1])) / 2;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    w.lo[b] = int16_t(lo);
    w.hi[b] = int16_t(hi);
  }
}

// Min and max of the track's frames [from, to).
void waveRange(size_t from, size_t to, int* lo, int* hi) {
  const WaveSummary& w = gBench.wave;
  *lo = 32767;
  *hi = -32768;
  to = std::min(to, w.frames);
  size_t f = from;
  while (f < to) {
    if (f % kWaveBlock == 0 && f + kWaveBlock <= to) {
      *lo = std::min<int>(*lo, w.lo[f / kWaveBlock]);
      *hi = std::max<int>(*hi, w.hi[f / kWaveBlock]);
      f += kWaveBlock;
    } else {
      int v = (int(w.data[2 * f]) + int(w.data[2 * f + 1])) / 2;
      *lo = std::min(*lo, v);
      *hi = std::max(*hi, v);
      ++f;
    }
  }
}

// ---- GL: the show's own frame ----

bool makeFrameBuffer() {
  FboCalls& g = gBench.gl;
  bool ok = fetch(&g.genFramebuffers, "glGenFramebuffers") && fetch(&g.deleteFramebuffers, "glDeleteFramebuffers") &&
            fetch(&g.bindFramebuffer, "glBindFramebuffer") && fetch(&g.genRenderbuffers, "glGenRenderbuffers") &&
            fetch(&g.deleteRenderbuffers, "glDeleteRenderbuffers") &&
            fetch(&g.bindRenderbuffer, "glBindRenderbuffer") &&
            fetch(&g.renderbufferStorage, "glRenderbufferStorage") &&
            fetch(&g.framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
            fetch(&g.checkFramebufferStatus, "glCheckFramebufferStatus") &&
            fetch(&g.blitFramebuffer, "glBlitFramebuffer");
  if (!ok) return false;
  g.genFramebuffers(1, &gBench.fbo);
  g.genRenderbuffers(1, &gBench.colour);
  g.genRenderbuffers(1, &gBench.depth);
  g.bindRenderbuffer(GL_RENDERBUFFER, gBench.colour);
  // No alpha, as the window and the headless context: captures read alpha as 1.
  g.renderbufferStorage(GL_RENDERBUFFER, GL_RGB8, kShowW, kShowH);
  g.bindRenderbuffer(GL_RENDERBUFFER, gBench.depth);
  g.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kShowW, kShowH);
  g.bindRenderbuffer(GL_RENDERBUFFER, 0);
  g.bindFramebuffer(GL_FRAMEBUFFER, gBench.fbo);
  g.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, gBench.colour);
  g.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gBench.depth);
  if (g.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    g.bindFramebuffer(GL_FRAMEBUFFER, 0);
    return false;
  }
  // It starts as the window's back buffer holds now: the paused frame, the loading picture.
  g.bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  g.blitFramebuffer(0, 0, kShowW, kShowH, 0, 0, kShowW, kShowH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  g.bindFramebuffer(GL_FRAMEBUFFER, gBench.fbo);
  return true;
}

void dropFrameBuffer() {
  FboCalls& g = gBench.gl;
  if (!gBench.fbo) return;
  g.bindFramebuffer(GL_FRAMEBUFFER, 0);
  g.deleteFramebuffers(1, &gBench.fbo);
  g.deleteRenderbuffers(1, &gBench.colour);
  g.deleteRenderbuffers(1, &gBench.depth);
  gBench.fbo = gBench.colour = gBench.depth = 0;
}

// Mouse and keys go to the panels; the workbench's own keys (Home, End, Up,
// Down, F1, the edits, C) go no further while it is open, nor does any key
// while a number is typed. The player keeps the rest.
// A workbench key pressed: queued behind the others. An edit takes the line
// selected now, unless a Down or Up before it has yet to pick one.
void queueKey(BenchKey key, int steps = 0) {
  PendingKey k{key, steps, 0};
  if (key == BenchKey::Move || key == BenchKey::MoveBar) {
    bool picking = false;
    for (const PendingKey& p : gBench.keys) picking |= p.key == BenchKey::Down || p.key == BenchKey::Up;
    k.line = picking ? 0 : gBench.selectedLine;
  }
  gBench.keys.push_back(k);
}

bool onEvent(const PlatformEvent& event, void*) {
  if (!gBench.active) return false;
  gBench.panelEvents.push_back(event);
  // While scrubbing, each move needs one panel frame to ask for its jump; the
  // frame drawn there redraws the panels anyway.
  const bool moving = event.type == PlatformEventType::MouseMove;
  gBench.framesWanted = gBench.scrubbing && moving ? std::max(gBench.framesWanted, 1) : 3;
  if (event.type == PlatformEventType::Text) return ImGui::GetIO().WantTextInput;
  if (event.type == PlatformEventType::KeyDown || event.type == PlatformEventType::KeyUp) {
    if (ImGui::GetIO().WantTextInput) return true;
    const bool press = event.type == PlatformEventType::KeyDown, first = press && !event.repeat;
    const bool shift = event.mods & kModShift, ctrl = event.mods & kModCtrl;
    switch (event.key) {
      // > and < come as Shift with . and , on most layouts.
      case '.':
        if (press) queueKey(shift ? BenchKey::MoveBar : BenchKey::Move, 1);
        return true;
      case ',':
        if (press) queueKey(shift ? BenchKey::MoveBar : BenchKey::Move, -1);
        return true;
      case '>':
        if (press) queueKey(BenchKey::MoveBar, 1);
        return true;
      case '<':
        if (press) queueKey(BenchKey::MoveBar, -1);
        return true;
      case 'z':
        if (!ctrl) return false;
        if (press) queueKey(shift ? BenchKey::Redo : BenchKey::Undo);
        return true;
      case 'y':
        if (!ctrl) return false;
        if (press) queueKey(BenchKey::Redo);
        return true;
      case 'c':
        if (first) queueKey(BenchKey::Cost);
        return true;
      case kKeyHome: case kKeyEnd:
        if (press) queueKey(BenchKey::Whole);
        return true;
      case kKeyUp:
        if (press) queueKey(BenchKey::Up);
        return true;
      case kKeyDown:
        if (press) queueKey(BenchKey::Down);
        return true;
      case kKeyF1:
        if (first) queueKey(BenchKey::Help);
        return true;
      default: return false;
    }
  }
  return false;
}

// ---- drawing ----

ImU32 sceneColour(int row, float alpha) {
  float h = std::fmod(float(row) * 0.137f, 1.0f), r, g, b;
  // Dark enough for light labels, which stay readable over the fade slopes too.
  ImGui::ColorConvertHSVtoRGB(h, 0.6f, 0.6f, r, g, b);
  return ImGui::GetColorU32(ImVec4(r, g, b, alpha));
}

std::string minutesText(double ms) {
  char text[32];
  int s = int(ms / 1000);
  std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
  return text;
}

struct Track {
  float left, right;
  double from, to;
  float xOf(double ms) const { return float(workbenchXOfMs(ms, from, to, int(right + kWorkbenchTrackRight))); }
  double msAt(float x) const { return from + (double(x) - left) / double(right - left) * (to - from); }
};

void clampView(double showEnd) {
  double span = std::clamp(gBench.viewTo - gBench.viewFrom, 50.0, showEnd);
  gBench.viewFrom = std::clamp(gBench.viewFrom, 0.0, showEnd - span);
  gBench.viewTo = gBench.viewFrom + span;
}

void drawRuler(ImDrawList* dl, const Track& t, float top, const WorkbenchView& view) {
  const float bottom = top + kWorkbenchRulerHeight;
  dl->AddRectFilled(ImVec2(t.left, top), ImVec2(t.right, bottom), IM_COL32(38, 38, 44, 255));
  const double pxPerMs = (t.right - t.left) / (t.to - t.from);
  // Bars and beats on the upper half, as dense as leaves room for labels.
  if (hasGrid(view.grid)) {
    const double beatMs = beatLength(view.grid) * 1000.0 / kGridRate;
    const int perBar = view.grid.beatsPerBar;
    const bool beats = beatMs * pxPerMs >= 6;
    int64_t barStep = 1;
    while (barStep * perBar * beatMs * pxPerMs < 40) barStep *= 2;
    int64_t first = beatIndexAt(view.grid, t.from * kGridRate / 1000.0);
    for (int64_t k = std::max<int64_t>(first, 0);; ++k) {
      double ms = beatSample(view.grid, k) * 1000.0 / kGridRate;
      if (ms > t.to) break;
      if (ms < t.from) continue;
      float x = t.xOf(ms);
      bool barLine = k % perBar == 0;
      int64_t bar = k / perBar + 1;
      if (barLine && (bar - 1) % barStep == 0) {
        dl->AddLine(ImVec2(x, top), ImVec2(x, top + 16), IM_COL32(230, 230, 230, 255));
        dl->AddText(ImVec2(x + 3, top + 1), IM_COL32(230, 230, 230, 255), std::to_string(bar).c_str());
      } else if (beats) {
        dl->AddLine(ImVec2(x, top + 10), ImVec2(x, top + 16), IM_COL32(140, 140, 150, 255));
      }
    }
  }
  // m:ss on the lower half.
  double step = 1000;
  for (double s : {1000.0, 2000.0, 5000.0, 10000.0, 15000.0, 30000.0, 60000.0}) {
    step = s;
    if (s * pxPerMs >= 60) break;
  }
  for (double ms = std::ceil(t.from / step) * step; ms <= t.to; ms += step) {
    float x = t.xOf(ms);
    dl->AddLine(ImVec2(x, bottom - 6), ImVec2(x, bottom), IM_COL32(150, 170, 200, 255));
    dl->AddText(ImVec2(x + 3, top + 17), IM_COL32(150, 170, 200, 255), minutesText(ms).c_str());
  }
  // Cuts: where the lines start, those in view, one mark a pixel column.
  const std::vector<uint32_t>& starts = gBench.starts;
  auto startsBefore = [](uint32_t start, double ms) { return start < ms; };
  for (auto it = std::lower_bound(starts.begin(), starts.end(), t.from, startsBefore);
       it != starts.end() && *it <= t.to;) {
    const float x = std::floor(t.xOf(*it));
    dl->AddTriangleFilled(ImVec2(x - 3, bottom - 5), ImVec2(x + 3, bottom - 5), ImVec2(x, bottom),
                          IM_COL32(255, 200, 60, 255));
    // The next cut a pixel column on: those between would be drawn over this one.
    it = std::lower_bound(it + 1, starts.end(), t.msAt(x + 1), startsBefore);
  }
}

// A script line as shown: cut when long, saying how much was left out.
std::string shownText(const std::string& text) {
  if (text.size() <= kTextShown) return text;
  return text.substr(0, kTextShown) + "... (" + std::to_string(text.size() - kTextShown) + " more characters)";
}

void drawWave(ImDrawList* dl, const Track& t, float top) {
  const float mid = top + kWaveHeight / 2;
  dl->AddRectFilled(ImVec2(t.left, top), ImVec2(t.right, top + kWaveHeight), IM_COL32(24, 26, 30, 255));
  summariseWave();
  if (gBench.wave.frames == 0) return;
  for (int x = int(t.left); x < int(t.right); ++x) {
    double a = t.msAt(float(x)) * 44.1, b = t.msAt(float(x + 1)) * 44.1;
    if (b <= 0 || a >= double(gBench.wave.frames)) continue;
    size_t from = size_t(std::max(0.0, a)), to = std::max(from + 1, size_t(std::max(0.0, b)));
    int lo = 0, hi = 0;
    waveRange(from, to, &lo, &hi);
    if (lo > hi) continue;
    float y0 = mid - float(hi) / 32768.0f * (kWaveHeight / 2), y1 = mid - float(lo) / 32768.0f * (kWaveHeight / 2);
    dl->AddLine(ImVec2(float(x) + 0.5f, y0), ImVec2(float(x) + 0.5f, std::max(y1, y0 + 1)),
                IM_COL32(90, 170, 120, 255));
  }
}

// One line's bar: a trapezoid whose slopes are its fades, named by its scene.
// Scenes that only set state are a thin grey strip.
void drawBar(ImDrawList* dl, const Track& t, const WorkbenchLine& l, float top, bool selected, bool hovered,
             ImU32 fill) {
  const SceneDescriptor& row = kSceneTable[l.row];
  float x0 = t.xOf(l.startMs), x1 = std::max(t.xOf(l.endMs), x0 + 1);
  if (x1 < t.left || x0 > t.right) return;
  float bottom = top + kBarHeight;
  if (x1 - x0 < 6 && !selected && !hovered) {
    // Too narrow to show its slopes or a name: a plain block, cheap to draw by the thousand.
    if (row.stateOnly)
      dl->AddRectFilled(ImVec2(x0, bottom - 4), ImVec2(x1, bottom), IM_COL32(150, 150, 150, 200));
    else
      dl->AddRectFilled(ImVec2(x0, top), ImVec2(x1, bottom), fill);
    return;
  }
  if (row.stateOnly) {
    dl->AddRectFilled(ImVec2(x0, bottom - 4), ImVec2(x1, bottom), IM_COL32(150, 150, 150, 200));
  } else if (fadesWithItsTimes(row)) {
    float fi = std::clamp(t.xOf(l.fadeInEndMs), x0, x1), fo = std::clamp(t.xOf(l.fadeOutStartMs), fi, x1);
    ImVec2 points[4] = {ImVec2(x0, bottom), ImVec2(fi, top), ImVec2(fo, top), ImVec2(x1, bottom)};
    dl->AddConvexPolyFilled(points, 4, fill);
  } else {
    dl->AddRectFilled(ImVec2(x0, top), ImVec2(x1, bottom), fill);
  }
  if (selected || hovered)
    dl->AddRect(ImVec2(x0 - 1, top - 1), ImVec2(x1 + 1, bottom + 1),
                selected ? IM_COL32(255, 255, 255, 255) : IM_COL32(255, 255, 255, 120), 0, 0, selected ? 2.0f : 1.0f);
  char label[96];
  std::snprintf(label, sizeof label, "%d %s", l.line, row.name);
  float textX = std::max(x0, t.left) + 2;
  if (x1 - textX > 20) {
    // Clipped on the CPU: a clip rectangle per bar would be a draw call per bar.
    const ImVec4 clip(textX, top, std::min(x1, t.right), bottom);
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(textX, top),
                row.stateOnly ? IM_COL32(190, 190, 190, 255) : IM_COL32(245, 245, 245, 255), label, nullptr, 0, &clip);
  }
}

// The cost view's colour: green for a cheap line through yellow to red at
// 4 ms a frame and more; grey for one not drawn since the view went on.
ImU32 costColour(size_t index) {
  double ms = lineCost(index);
  if (ms < 0) return IM_COL32(90, 90, 90, 220);
  float r, g, b;
  ImGui::ColorConvertHSVtoRGB(float(0.33 * (1.0 - std::clamp(ms / 4.0, 0.0, 1.0))), 0.75f, 0.7f, r, g, b);
  return ImGui::GetColorU32(ImVec4(r, g, b, 0.9f));
}

// Where a drag of the bar by its grip from dragFromX to `x` puts its times:
// snapped to beats (Shift: quarter beats; Alt: not at all).
void draggedTimes(const Track& t, const TempoGrid& grid, float x, bool alt, bool shift, uint32_t out[4]) {
  const WorkbenchLine& l = gBench.lines[size_t(gBench.dragIndex)];
  std::copy(std::begin(l.samples), std::end(l.samples), out);
  const int64_t delta = std::llround((t.msAt(x) - t.msAt(gBench.dragFromX)) * kGridRate / 1000.0);
  auto snap = [&](uint32_t from) {
    int64_t at = std::clamp<int64_t>(int64_t(from) + delta, 0, std::numeric_limits<uint32_t>::max());
    return alt ? uint32_t(at) : snapToGrid(grid, uint32_t(at), shift ? 4 : 1);
  };
  switch (gBench.grip) {
    case Grip::Body: {
      std::string error;  // a move before the music's start keeps the times
      moveLineBy(out, int64_t(snap(l.samples[0])) - int64_t(l.samples[0]), fadesWithItsTimes(kSceneTable[l.row]),
                 &error);
      break;
    }
    case Grip::Start: out[0] = snap(l.samples[0]); break;
    case Grip::End: out[1] = snap(l.samples[1]); break;
    case Grip::FadeIn: out[2] = snap(l.samples[2]); break;
    case Grip::FadeOut: out[3] = snap(l.samples[3]); break;
    case Grip::None: break;
  }
}

// What part of line `index`'s bar, drawn at `top`, lies under the pointer:
// its fade handles (the top corners of the slopes), its ends, else the body.
Grip gripAt(const Track& t, size_t index, float top, ImVec2 mouse) {
  const WorkbenchLine& l = gBench.lines[index];
  const SceneDescriptor& row = kSceneTable[l.row];
  float x0 = t.xOf(l.startMs), x1 = std::max(t.xOf(l.endMs), x0 + 2);
  constexpr float reach = 4;
  if (x1 - x0 < 4 * reach) return Grip::Body;
  if (!row.stateOnly && fadesWithItsTimes(row) && mouse.y < top + kBarHeight / 2) {
    float fi = std::clamp(t.xOf(l.fadeInEndMs), x0, x1), fo = std::clamp(t.xOf(l.fadeOutStartMs), fi, x1);
    if (std::fabs(mouse.x - fi) <= reach && fi - x0 > reach) return Grip::FadeIn;
    if (std::fabs(mouse.x - fo) <= reach && x1 - fo > reach) return Grip::FadeOut;
  }
  if (mouse.x - x0 <= reach) return Grip::Start;
  if (x1 - mouse.x <= reach) return Grip::End;
  return Grip::Body;
}

void timelinePanel(const WorkbenchView& view, int winW, int winH, WorkbenchAction* action) {
  ImGui::SetNextWindowPos(ImVec2(0, kShowH));
  ImGui::SetNextWindowSize(ImVec2(float(winW), float(winH - kShowH)));
  ImGui::Begin("timeline", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse);
  const double showEnd = gBench.show->endMs;
  clampView(showEnd);
  Track t{float(kWorkbenchTrackLeft), float(winW - kWorkbenchTrackRight), gBench.viewFrom, gBench.viewTo};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float rulerTop = kWorkbenchRulerTop, waveTop = rulerTop + kWorkbenchRulerHeight + 2;
  const float lanesTop = waveTop + kWaveHeight + 4, lanesBottom = float(winH) - 4;
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 mouse = io.MousePos;
  const bool inTrack = mouse.x >= t.left && mouse.x < t.right && mouse.y >= rulerTop && mouse.y < lanesBottom;

  // Wheel zooms around the pointer; Shift+wheel and the middle button pan;
  // Ctrl+wheel over the lanes scrolls them, below, and nothing else.
  const bool laneWheel = io.KeyCtrl && mouse.y >= lanesTop;
  if (inTrack && io.MouseWheel != 0 && !laneWheel) {
    double at = t.msAt(mouse.x);
    if (io.KeyShift) {
      double shift = -io.MouseWheel * 0.1 * (t.to - t.from);
      gBench.viewFrom += shift;
      gBench.viewTo += shift;
    } else {
      double f = std::pow(0.8, io.MouseWheel);
      gBench.viewFrom = at - (at - t.from) * f;
      gBench.viewTo = at + (t.to - at) * f;
    }
  }
  if (inTrack && io.MouseWheelH != 0) {
    double shift = io.MouseWheelH * 0.1 * (t.to - t.from);
    gBench.viewFrom += shift;
    gBench.viewTo += shift;
  }
  if (ImGui::IsMouseDown(ImGuiMouseButton_Middle) && io.MouseDelta.x != 0 && inTrack) {
    double shift = -io.MouseDelta.x * (t.to - t.from) / (t.right - t.left);
    gBench.viewFrom += shift;
    gBench.viewTo += shift;
  }
  clampView(showEnd);
  t.from = gBench.viewFrom;
  t.to = gBench.viewTo;

  const float playX = t.xOf(view.nowMs);

  // The loop range behind everything.
  if (view.loop) {
    float a = std::max(t.xOf(view.loopFromMs), t.left), b = std::min(t.xOf(view.loopToMs), t.right);
    if (b > a) dl->AddRectFilled(ImVec2(a, rulerTop), ImVec2(b, lanesBottom), IM_COL32(60, 90, 160, 60));
  }
  drawRuler(dl, t, rulerTop, view);
  drawWave(dl, t, waveTop);

  // Lanes, scrolled by the wheel over them when they do not fit.
  static float laneScroll = 0;
  const float lanesHeight = lanesBottom - lanesTop;
  const float content = float(gBench.lanes) * kLaneHeight;
  laneScroll = std::clamp(laneScroll, 0.0f, std::max(0.0f, content - lanesHeight));
  dl->PushClipRect(ImVec2(t.left, lanesTop), ImVec2(t.right, lanesBottom), true);
  gBench.hovered = -1;
  float hoveredTop = 0;
  const bool dragging = gBench.dragIndex >= 0;
  if (dragging && ImGui::IsMouseDown(ImGuiMouseButton_Left))
    draggedTimes(t, view.grid, mouse.x, io.KeyAlt, io.KeyShift, gBench.dragSamples);
  // Only the lanes in view, and in each only the lines in view: the cost
  // stays with what is on screen, however long the script.
  const int firstLane = std::max(0, int(std::floor(laneScroll / kLaneHeight)));
  const int lastLane = std::min(gBench.lanes - 1, int(std::ceil((laneScroll + lanesHeight) / kLaneHeight)));
  const double pxPerMs = (t.right - t.left) / (t.to - t.from);
  const auto& lines = gBench.lines;
  for (int k = firstLane; k <= lastLane; ++k) {
    const float top = lanesTop + float(k) * kLaneHeight - laneScroll;
    const bool pointerHere = inTrack && !gBench.scrubbing && !dragging && mouse.y >= top &&
                             mouse.y < top + kBarHeight && mouse.y >= lanesTop;
    const std::vector<LaneItem>& in = gBench.laneLines[size_t(k)];
    // A lane's lines follow one another: its ends rise with its starts.
    auto it = std::lower_bound(in.begin(), in.end(), t.from - 2 / pxPerMs,
                               [](const LaneItem& item, double ms) { return item.endMs < ms; });
    // Lines under two pixels wide side by side are drawn as one run.
    float runX0 = 0, runX1 = -1;
    ImU32 runFill = 0;
    auto flushRun = [&] {
      if (runX1 >= runX0) dl->AddRectFilled(ImVec2(runX0, top), ImVec2(std::max(runX1, runX0 + 1), top + kBarHeight), runFill);
      runX1 = -1;
    };
    for (; it != in.end() && it->startMs <= t.to + 2 / pxPerMs; ++it) {
      const size_t i = size_t(it->index);
      if (int(i) == gBench.dragIndex) continue;  // drawn on top, where the drag puts it
      const float x0 = t.xOf(it->startMs), x1 = std::max(t.xOf(it->endMs), x0 + 2);
      if (pointerHere && gBench.hovered < 0 && mouse.x >= x0 - 2 && mouse.x < x1 + 2) {
        gBench.hovered = int(i);
        hoveredTop = top;
      }
      auto fill = [&] { return gBench.costView ? costColour(i) : sceneColour(lines[i].row, 0.85f); };
      if (x1 - x0 > 2) {
        flushRun();
        drawBar(dl, t, lines[i], top, int(i) == gBench.selected, int(i) == gBench.hovered, fill());
        continue;
      }
      // Runs end on whole pixels, so the lines lying inside one (drawn at least
      // two pixels wide) add nothing to it: they are passed over, unless the
      // pointer may be on one. A lane's starts and ends both rise.
      if (runX1 >= runX0 && x0 <= runX1 + 1) {
        runX1 = std::max(runX1, std::ceil(x1));
      } else {
        flushRun();
        runX0 = x0;
        runX1 = std::ceil(x1);
        runFill = fill();
      }
      if (!pointerHere) {
        const double endBefore = t.msAt(runX1), startBefore = t.msAt(runX1 - 2);
        it = std::partition_point(it + 1, in.end(), [&](const LaneItem& n) {
               return n.endMs < endBefore && n.startMs < startBefore;
             }) - 1;
      }
    }
    flushRun();
  }
  // The selected, hovered and dragged bars over the runs they may lie in.
  auto drawOnTop = [&](int index, bool hover) {
    if (index < 0 || size_t(index) >= lines.size()) return;
    const int k = gBench.lane[size_t(index)];
    if (k < firstLane || k > lastLane) return;
    WorkbenchLine l = lines[size_t(index)];
    if (index == gBench.dragIndex) {
      // Drawn where the drag would put it.
      l.startMs = samplesToMs(gBench.dragSamples[0]);
      l.endMs = samplesToMs(gBench.dragSamples[1]);
      l.fadeInEndMs = samplesToMs(gBench.dragSamples[2]);
      l.fadeOutStartMs = samplesToMs(gBench.dragSamples[3]);
    }
    drawBar(dl, t, l, lanesTop + float(k) * kLaneHeight - laneScroll, index == gBench.selected, hover,
            gBench.costView ? costColour(size_t(index)) : sceneColour(l.row, 0.85f));
  };
  drawOnTop(gBench.selected, gBench.selected == gBench.hovered);
  if (gBench.hovered != gBench.selected) drawOnTop(gBench.hovered, true);
  if (gBench.dragIndex != gBench.selected) drawOnTop(gBench.dragIndex, true);
  dl->PopClipRect();
  if (content > lanesHeight) {
    float barH = lanesHeight * lanesHeight / content, barY = lanesTop + laneScroll / content * lanesHeight;
    dl->AddRectFilled(ImVec2(t.right + 4, barY), ImVec2(t.right + 10, barY + barH), IM_COL32(120, 120, 120, 255));
  }

  // The playhead over all of it.
  if (playX >= t.left && playX <= t.right)
    dl->AddLine(ImVec2(playX, rulerTop), ImVec2(playX, lanesBottom), IM_COL32(255, 70, 70, 255), 2.0f);

  // A press on a bar selects its line and takes hold of it; one on the ruler,
  // or on the playhead elsewhere, jumps there and scrubs while held.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && inTrack) {
    if (gBench.hovered >= 0) {
      select(gBench.hovered);
      gBench.dragIndex = gBench.hovered;
      gBench.grip = gripAt(t, size_t(gBench.hovered), hoveredTop, mouse);
      gBench.dragFromX = mouse.x;
      const WorkbenchLine& l = gBench.lines[size_t(gBench.hovered)];
      std::copy(std::begin(l.samples), std::end(l.samples), gBench.dragSamples);
    } else if (mouse.y < rulerTop + kWorkbenchRulerHeight || std::fabs(mouse.x - playX) <= 6) {
      gBench.scrubbing = true;
      gBench.scrubbed = false;
      gBench.lastScrub = -1;
      gBench.followFrames = 0;
      gBench.followSeconds = 0;
    }
  }
  if (gBench.dragIndex >= 0 && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    // Let go: a bar moved by at least a few pixels is written where it was shown.
    const size_t index = size_t(gBench.dragIndex);
    uint32_t samples[4];
    draggedTimes(t, view.grid, mouse.x, io.KeyAlt, io.KeyShift, samples);
    gBench.dragIndex = -1;
    if (std::fabs(mouse.x - gBench.dragFromX) >= 3 && !std::equal(samples, samples + 4, gBench.lines[index].samples))
      writeTimes(index, samples, action);
  }
  if (gBench.scrubbing) {
    int64_t ms = std::llround(std::clamp(t.msAt(mouse.x), 0.0, showEnd));
    bool scrubbedNow = false;
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      // The drag is over: the exact frame where it ended.
      gBench.scrubbing = false;
      if (gBench.scrubbed) action->seekMs = gBench.lastScrub;
      if (gBench.followFrames >= 10)
        std::fprintf(stderr, "orvelle: the drag showed %.0f frames a second (%d frames while the pointer moved)\n",
                     gBench.followFrames / gBench.followSeconds, gBench.followFrames);
    } else if (ms != gBench.lastScrub) {
      // The press jumps exactly; the frames while dragging are approximate.
      if (gBench.lastScrub < 0) {
        action->seekMs = ms;
        gBench.lastScrubAt = std::chrono::steady_clock::now();
      } else {
        action->scrubMs = ms;
        gBench.scrubbed = true;
        scrubbedNow = true;
      }
      gBench.lastScrub = ms;
    }
    if (scrubbedNow) {
      // A pause of the hand is not a slow frame.
      auto at = std::chrono::steady_clock::now();
      double gap = std::chrono::duration<double>(at - gBench.lastScrubAt).count();
      if (gap < 0.25) {
        ++gBench.followFrames;
        gBench.followSeconds += gap;
      }
      gBench.lastScrubAt = at;
    }
  }

  if (gBench.hovered >= 0) {
    const WorkbenchLine& l = gBench.lines[size_t(gBench.hovered)];
    ImGui::BeginTooltip();
    const std::string& text =
        l.line >= 1 && size_t(l.line) <= gBench.scriptLines.size() ? gBench.scriptLines[size_t(l.line) - 1] : "";
    ImGui::Text("%d: %s", l.line, shownText(text).c_str());
    ImGui::EndTooltip();
  }
  // Over the lanes the wheel scrolls them when Ctrl is held.
  if (inTrack && laneWheel && io.MouseWheel != 0) laneScroll -= io.MouseWheel * kLaneHeight * 3;
  ImGui::End();
}

void sidePanel(const WorkbenchView& view, int winW, WorkbenchAction* action) {
  ImGui::SetNextWindowPos(ImVec2(kShowW, 0));
  ImGui::SetNextWindowSize(ImVec2(float(std::max(winW - kShowW, 0)), kShowH));
  ImGui::Begin("line", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoCollapse);
  uint32_t nowSample = uint32_t(uint64_t(view.nowMs) * 441 / 10);
  ImGui::Text("%s %s  %s", view.paused ? "paused" : "playing", clockText(view.nowMs).c_str(),
              hasGrid(view.grid) ? ("bar " + barBeatText(view.grid, nowSample)).c_str() : "no tempo");
  if (view.loop)
    ImGui::Text("loop %s to %s", clockText(view.loopFromMs).c_str(), clockText(view.loopToMs).c_str());
  bool cost = gBench.costView;
  if (ImGui::Checkbox("cost view (C)", &cost)) setCostView(cost);
  if (gBench.costView) {
    ImGui::SameLine();
    ImGui::Text("over %u frames drawn", gBench.costFrames);
  }
  if (!gArchive.isFolder()) ImGui::TextDisabled("read-only: the show comes from an archive");
  if (!gBench.note.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, gBench.noteError ? ImVec4(1.0f, 0.45f, 0.4f, 1) : ImVec4(0.6f, 0.9f, 0.6f, 1));
    ImGui::TextWrapped("%s", gBench.note.c_str());
    ImGui::PopStyleColor();
  }
  ImGui::Separator();
  if (gBench.selected < 0 || size_t(gBench.selected) >= gBench.lines.size()) {
    ImGui::TextDisabled("No line selected: Down / Up pick among the lines playing,");
    ImGui::TextDisabled("a click on a bar picks it. F1: keys.");
    ImGui::End();
    return;
  }
  const WorkbenchLine& l = gBench.lines[size_t(gBench.selected)];
  const SceneDescriptor& row = kSceneTable[l.row];
  ImGui::Text("line %d  %s%s", l.line, row.name, row.stateOnly ? "  (state only)" : "");
  if (l.line >= 1 && size_t(l.line) <= gBench.scriptLines.size())
    ImGui::TextWrapped("%s", shownText(gBench.scriptLines[size_t(l.line) - 1]).c_str());
  ImGui::Separator();
  // Each time as a number to type over (samples; Enter writes it), with where it falls.
  const char* names[4] = {"start", "end", "fade in end", "fade out start"};
  const size_t index = size_t(gBench.selected);
  for (int k = 0; k < 4; ++k) {
    // Typed as text: what does not fit 32 bits is refused, never wrapped.
    char typed[32];
    std::snprintf(typed, sizeof typed, "%u", l.samples[k]);
    ImGui::PushID(k);
    ImGui::Text("%-15s", names[k]);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    // A click selects the whole number, so what is typed replaces it.
    if (ImGui::InputText("##samples", typed, sizeof typed,
                         ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
      uint32_t samples[4];
      std::string error;
      if (!typedTime(l.samples, k, typed, fadesWithItsTimes(row), samples, &error))
        say("line " + std::to_string(l.line) + ": " + error + "; nothing written", true);
      else if (!std::equal(std::begin(samples), std::end(samples), std::begin(l.samples)))
        writeTimes(index, samples, action);
    }
    ImGui::SameLine();
    std::string at = hasGrid(view.grid) ? barBeatText(view.grid, l.samples[k]) : std::string("-");
    ImGui::Text("%-7s %s", at.c_str(), clockText(samplesToMs(l.samples[k])).c_str());
    ImGui::PopID();
  }
  if (gBench.costView) {
    double ms = lineCost(index);
    if (ms < 0)
      ImGui::Text("%-15s not drawn yet", "cost");
    else
      ImGui::Text("%-15s %.3f ms per frame (%u frames)", "cost", ms, gBench.costCount[index]);
  }
  ImGui::Text("%-15s %d", "param", l.param);
  std::string textures;
  for (int32_t id : l.textures) textures += (textures.empty() ? "" : " ") + std::to_string(id);
  ImGui::Text("%-15s %s", "textures", textures.empty() ? "-" : textures.c_str());
  ImGui::End();
}

void helpPanel(const WorkbenchView& view) {
  // Over the side panel, not over the show's pixels.
  ImGui::SetNextWindowPos(ImVec2(kShowW + 8, 8), ImGuiCond_Appearing);
  ImGui::Begin("Keys (F1 closes)", &gBench.help, ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::TextUnformatted("Workbench");
  for (const char* line : {"T           close / open the workbench", "Down Up     next / previous line playing here",
                           "Home End    the whole show", "F1          this list",
                           "Click the ruler: jump there; drag the playhead: scrub",
                           "Wheel: zoom at the pointer; Shift+wheel or middle drag: pan",
                           "Ctrl+wheel over the lanes: scroll them", "Click a bar: select its line",
                           ". ,        selected line one beat later / earlier", "> <         one bar later / earlier",
                           "Ctrl+Z      undo; Ctrl+Shift+Z or Ctrl+Y redo", "C           cost view on / off",
                           "Drag a bar: move it; its ends: start, end; its top corners: fades",
                           "  snapped to beats; Shift: quarter beats; Alt: free",
                           "Side panel: type a time in samples, Enter writes it"})
    ImGui::TextUnformatted(line);
  ImGui::Separator();
  ImGui::TextUnformatted("Player");
  for (int i = 0; i < view.playerKeyCount; ++i)
    if (std::string(view.playerKeys[i]).rfind("F1", 0) != 0) ImGui::TextUnformatted(view.playerKeys[i]);
  ImGui::End();
}

// The keys pressed, in order, up to the first edit written: the next works
// on the show as read again after it.
void workbenchKeys(const WorkbenchView& view, WorkbenchAction* action) {
  const bool gridWait = !hasGrid(view.grid) && view.gridPending;
  size_t done = 0;
  for (; done < gBench.keys.size() && !action->reload; ++done) {
    const PendingKey k = gBench.keys[done];
    // Moves by beats wait while the track's tempo is being looked for.
    if ((k.key == BenchKey::Move || k.key == BenchKey::MoveBar) && gridWait) break;
    switch (k.key) {
      case BenchKey::Whole:
        gBench.viewFrom = 0;
        gBench.viewTo = gBench.show->endMs;
        break;
      case BenchKey::Down:
      case BenchKey::Up:
        select(workbenchStepSelection(gBench.lines, view.nowMs, gBench.selected, k.key == BenchKey::Down ? +1 : -1));
        break;
      case BenchKey::Help: gBench.help = !gBench.help; break;
      case BenchKey::Cost: setCostView(!gBench.costView); break;
      case BenchKey::Move:
      case BenchKey::MoveBar:
        moveLine(view.grid, k.line > 0 ? k.line : gBench.selectedLine,
                 k.key == BenchKey::MoveBar ? k.steps * view.grid.beatsPerBar : k.steps, action);
        break;
      case BenchKey::Undo: undoOrRedo(false, action); break;
      case BenchKey::Redo: undoOrRedo(true, action); break;
    }
  }
  gBench.keys.erase(gBench.keys.begin(), gBench.keys.begin() + long(done));
  // Paused, frames are drawn only while something asks for them.
  if (!gBench.keys.empty()) gBench.framesWanted = std::max(gBench.framesWanted, 2);
}

// The pointer's events into the panels' input.
void feedPointer(const PlatformEvent& e) {
  ImGuiIO& io = ImGui::GetIO();
  const bool button = e.button >= 0 && e.button < int(std::size(gBench.buttonHeld));
  switch (e.type) {
    case PlatformEventType::MouseMove:
      gBench.mouseKnown = true;
      gBench.mouseX = float(e.x);
      gBench.mouseY = float(e.y);
      break;
    case PlatformEventType::MouseDown:
    case PlatformEventType::MouseUp:
      gBench.mouseKnown = true;
      gBench.mouseX = float(e.x);
      gBench.mouseY = float(e.y);
      if (!button) break;
      gBench.buttonHeld[e.button] = e.type == PlatformEventType::MouseDown;
      gBench.buttonPressed[e.button] |= e.type == PlatformEventType::MouseDown;
      break;
    case PlatformEventType::MouseWheel:
      io.MouseWheelH += float((e.x > 0) - (e.x < 0));
      io.MouseWheel += float((e.y > 0) - (e.y < 0));
      break;
    case PlatformEventType::Text: io.AddInputCharactersUTF8(e.text); break;
    case PlatformEventType::FocusGained: io.AddFocusEvent(true); break;
    case PlatformEventType::FocusLost: io.AddFocusEvent(false); break;
    default: break;
  }
}

// The panels' events since the last frame, as many as they can tell apart
// in one frame: no key once that key already went down or up in it, or once
// the wheel turned or a button went in it (the panels read the modifiers as
// they are at the frame's end), and nothing after Enter, Tab or Escape went
// down (the text typed after a commit belongs to the next field).
void feedPanelEvents() {
  ImGuiIO& io = ImGui::GetIO();
  std::vector<int> changed;
  bool pointed = false;
  size_t done = 0;
  for (; done < gBench.panelEvents.size(); ++done) {
    const PlatformEvent& e = gBench.panelEvents[done];
    if (e.type == PlatformEventType::KeyDown || e.type == PlatformEventType::KeyUp) {
      if (pointed || std::find(changed.begin(), changed.end(), e.key) != changed.end()) break;
      changed.push_back(e.key);
      if (e.key > 0 && e.key < int(std::size(io.KeysDown))) io.KeysDown[e.key] = e.type == PlatformEventType::KeyDown;
      // The modifiers as they were with this key, not as they are now.
      io.KeyShift = e.mods & kModShift;
      io.KeyCtrl = e.mods & kModCtrl;
      io.KeyAlt = e.mods & kModAlt;
      io.KeySuper = e.mods & kModSuper;
      if (e.type == PlatformEventType::KeyDown &&
          (e.key == kKeyEnter || e.key == kKeyKeypadEnter || e.key == kKeyTab || e.key == kKeyEscape)) {
        ++done;
        break;
      }
    } else {
      pointed |= e.type == PlatformEventType::MouseWheel || e.type == PlatformEventType::MouseDown ||
                 e.type == PlatformEventType::MouseUp;
      feedPointer(e);
    }
  }
  gBench.panelEvents.erase(gBench.panelEvents.begin(), gBench.panelEvents.begin() + long(done));
  if (!gBench.panelEvents.empty()) gBench.framesWanted = std::max(gBench.framesWanted, 2);
}

// The rest of the panels' input for a frame: its size, time step and the
// pointer as the events left it.
void preparePanelFrame(int winW, int winH) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(float(winW), float(winH));
  const auto now = std::chrono::steady_clock::now();
  const float step = std::chrono::duration<float>(now - gBench.lastFrameAt).count();
  io.DeltaTime = gBench.lastFrameAt.time_since_epoch().count() && step > 0 ? step : 1.0f / 60.0f;
  gBench.lastFrameAt = now;
  for (size_t b = 0; b < std::size(gBench.buttonHeld); ++b) {
    io.MouseDown[b] = gBench.buttonHeld[b] || gBench.buttonPressed[b];
    gBench.buttonPressed[b] = false;
  }
  io.MousePos = gBench.mouseKnown ? ImVec2(gBench.mouseX, gBench.mouseY) : ImVec2(-FLT_MAX, -FLT_MAX);
}

// The panels' own context: keys by their platform codes, the clipboard
// through the platform, the glyph atlas on the GPU.
void startPanels() {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing written next to the show
  ImGui::StyleColorsDark();
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // the renderer reads each command's offset
  const std::pair<ImGuiKey, int> keys[] = {
      {ImGuiKey_Tab, kKeyTab},         {ImGuiKey_LeftArrow, kKeyLeft}, {ImGuiKey_RightArrow, kKeyRight},
      {ImGuiKey_UpArrow, kKeyUp},      {ImGuiKey_DownArrow, kKeyDown}, {ImGuiKey_PageUp, kKeyPageUp},
      {ImGuiKey_PageDown, kKeyPageDown}, {ImGuiKey_Home, kKeyHome},   {ImGuiKey_End, kKeyEnd},
      {ImGuiKey_Insert, kKeyInsert},   {ImGuiKey_Delete, kKeyDelete}, {ImGuiKey_Backspace, kKeyBackspace},
      {ImGuiKey_Space, ' '},           {ImGuiKey_Enter, kKeyEnter},   {ImGuiKey_Escape, kKeyEscape},
      {ImGuiKey_KeyPadEnter, kKeyKeypadEnter}, {ImGuiKey_A, 'a'},     {ImGuiKey_C, 'c'},
      {ImGuiKey_V, 'v'},               {ImGuiKey_X, 'x'},             {ImGuiKey_Y, 'y'},
      {ImGuiKey_Z, 'z'},
  };
  static_assert(kKeyCodeCount <= int(sizeof ImGuiIO::KeysDown / sizeof(bool)));
  for (const auto& [imguiKey, code] : keys) io.KeyMap[imguiKey] = code;
  io.SetClipboardTextFn = [](void*, const char* text) { platformSetClipboardText(text); };
  io.GetClipboardTextFn = [](void*) {
    gBench.clipboard = platformClipboardText();
    return gBench.clipboard.c_str();
  };
  gBench.fontTexture = overlayUploadFontAtlas(io.Fonts, true);
  gBench.lastFrameAt = {};
}

}  // namespace

// The one place the workbench reads the parsed show.
std::vector<WorkbenchLine> workbenchReadShow(const Show& show) {
  std::vector<WorkbenchLine> lines;
  lines.reserve(show.entries.size());
  for (size_t i = 0; i < show.entries.size(); ++i) {
    const SceneEntry& e = show.entries[i];
    const ShowLine& where = show.lines[i];
    WorkbenchLine l;
    l.line = where.line;
    l.row = where.row;
    l.startMs = e.start;
    l.endMs = e.end;
    l.fadeInEndMs = e.fadeInEnd;
    l.fadeOutStartMs = e.fadeOutStart;
    std::copy(std::begin(where.samples), std::end(where.samples), l.samples);
    std::copy(std::begin(where.times), std::end(where.times), l.times);
    l.text = where.text;
    l.param = e.param;
    for (const TextureRef* t = e.textures; t; t = t->next) l.textures.push_back(t->textureId);
    lines.push_back(std::move(l));
  }
  return lines;
}

int workbenchStepSelection(const std::vector<WorkbenchLine>& lines, uint32_t nowMs, int selected, int direction) {
  std::vector<int> playing;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].startMs <= nowMs && nowMs < lines[i].endMs) playing.push_back(int(i));
  if (playing.empty()) return -1;
  auto at = std::find(playing.begin(), playing.end(), selected);
  if (at == playing.end()) return direction > 0 ? playing.front() : playing.back();
  long n = long(playing.size()), k = long(at - playing.begin());
  return playing[size_t(((k + (direction > 0 ? 1 : -1)) % n + n) % n)];
}

double workbenchXOfMs(double ms, double viewFromMs, double viewToMs, int windowWidth) {
  const double left = kWorkbenchTrackLeft, right = double(windowWidth - kWorkbenchTrackRight);
  return left + (ms - viewFromMs) / (viewToMs - viewFromMs) * (right - left);
}

bool workbenchOpen(const Show* show, const std::string& pakPath) {
  gBench.show = show;
  gBench.pakPath = pakPath;
  if (gBench.active) return true;
  if (!platformSetWindowSize(kWorkbenchWidth, kWorkbenchHeight, true)) {
    std::fprintf(stderr, "orvelle: the workbench needs a window: start with --window or --edit\n");
    return false;
  }
  if (!makeFrameBuffer()) {
    std::fprintf(stderr, "orvelle: the workbench needs framebuffer objects, which this GL driver lacks\n");
    platformSetWindowSize(kShowW, kShowH, false);
    return false;
  }
  if (!gBench.imguiUp) {
    startPanels();
    gBench.imguiUp = true;
  }
  platformSetEventHook(onEvent, nullptr);
  gBench.active = true;
  gBench.stale = true;
  gBench.framesWanted = 3;
  gBench.viewFrom = 0;
  gBench.viewTo = gBench.show->endMs;
  return true;
}

void workbenchClose() {
  if (!gBench.active) return;
  if (gBench.costView) setCostView(false);
  gBench.active = false;
  gBench.panelEvents.clear();
  std::fill(std::begin(gBench.buttonHeld), std::end(gBench.buttonHeld), false);
  std::fill(std::begin(gBench.buttonPressed), std::end(gBench.buttonPressed), false);
  gBench.keys.clear();
  gBench.scrubbing = false;
  gBench.dragIndex = -1;
  dropFrameBuffer();
  platformSetWindowSize(kShowW, kShowH, false);
}

bool workbenchActive() { return gBench.active; }

bool workbenchWantsFrame() { return gBench.active && gBench.framesWanted > 0; }

void workbenchShowChanged() { gBench.stale = true; }

void workbenchFrameBegins() {
  if (!gBench.active || !gBench.costView) return;
  gBench.costFrame.assign(gBench.lines.size(), -1.0);
  gBench.costArmed = true;
}

WorkbenchAction workbenchFrame(const WorkbenchView& view) {
  WorkbenchAction action;
  if (!gBench.active) return action;
  if (gBench.framesWanted > 0) --gBench.framesWanted;
  refreshShow();
  takeFrameCosts();
  FboCalls& g = gBench.gl;
  int winW = 0, winH = 0;
  platformDrawableSize(&winW, &winH);
  // What the clear and the blit change, put back for the show's next frame;
  // the panels' renderer puts back what it changes itself.
  GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  GLint viewport[4];
  GLfloat clearColour[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
  g.bindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, winW, winH);
  // The panels' background: a clear costs far less than ImGui's filled windows
  // on a software renderer.
  glClearColor(0.06f, 0.06f, 0.06f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The show's pixels as they are, at the window's top left.
  g.bindFramebuffer(GL_READ_FRAMEBUFFER, gBench.fbo);
  g.blitFramebuffer(0, 0, kShowW, kShowH, 0, winH - kShowH, kShowW, winH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  g.bindFramebuffer(GL_FRAMEBUFFER, 0);

  feedPanelEvents();
  preparePanelFrame(winW, winH);
  ImGui::NewFrame();
  workbenchKeys(view, &action);
  sidePanel(view, winW, &action);
  timelinePanel(view, winW, winH, &action);
  if (gBench.help) helpPanel(view);
  ImGui::Render();
  overlayRenderDrawData(ImGui::GetDrawData());

  g.bindFramebuffer(GL_FRAMEBUFFER, gBench.fbo);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
  return action;
}

void workbenchShutdown() {
  workbenchClose();
  platformSetEventHook(nullptr, nullptr);
  if (!gBench.imguiUp) return;
  if (gBench.fontTexture) glDeleteTextures(1, &gBench.fontTexture);
  gBench.fontTexture = 0;
  ImGui::DestroyContext();
  gBench.imguiUp = false;
}
