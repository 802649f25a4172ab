// The timeline workbench: the show's frame drawn off screen and shown
// unscaled at the window's top left, the selected line's fields beside it and
// the timeline below it (ruler in bars and beats and m:ss, the track's
// waveform, the script lines packed in lanes, playhead, loop range, cuts),
// drawn with Dear ImGui on the window's own GL context. From a show folder
// the lines' times are edited here (drags snapped to the beat grid, keys,
// typed numbers), written back into the script in place through an undo
// history; the live reload then shows the change. The cost view colours each
// bar by what its line took per frame on the frames drawn while it is on.
// Here: the show as read and its edits, the cost view, the show's frame off
// screen and the entry points; the input and the panels have files of their
// own (see workbench_parts.h).
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "workbench/workbench.h"
#include "workbench/workbench_parts.h"
#include "archive/archive.h"
#include "overlay/overlay.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "timeline/document.h"
#include "timeline/music.h"
#include "timeline/script.h"
#include "timeline/tempo.h"
#include "timeline/timeline.h"

namespace bench {

Workbench gBench;

template <typename T>
bool fetch(T* call, const char* name) {
  *call = reinterpret_cast<T>(platformGetProcAddress(name));
  return *call != nullptr;
}

// ---- the show as read ----

// The text of a document, "" for none (a show without a script).
const std::string& documentText(const std::shared_ptr<const ScriptDocument>& document) {
  static const std::string kNone;
  return document ? document->text : kNone;
}

void readScriptText() {
  gBench.scriptLines.clear();
  const std::string& text = documentText(gBench.document);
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
  gBench.view.lane.assign(lines.size(), 0);
  gBench.view.laneLines.clear();
  for (int i : order) {
    const WorkbenchLine& l = lines[size_t(i)];
    for (; !busy.empty() && busy.top().first <= l.startMs; busy.pop()) free.insert(busy.top().second);
    int k = int(gBench.view.laneLines.size());
    if (!free.empty()) {
      k = *free.begin();
      free.erase(free.begin());
    } else {
      gBench.view.laneLines.emplace_back();
    }
    busy.push({laneEndOf(l), k});
    gBench.view.lane[size_t(i)] = k;
    gBench.view.laneLines[size_t(k)].push_back({l.startMs, laneEndOf(l), i});
  }
  gBench.view.lanes = int(gBench.view.laneLines.size());
  gBench.view.starts.resize(order.size());
  for (size_t n = 0; n < order.size(); ++n) gBench.view.starts[n] = lines[size_t(order[n])].startMs;
}

Pick pickOf(int index) {
  const WorkbenchLine& l = gBench.lines[size_t(index)];
  return {l.line, l.row, l.text};
}

// The selection as `indices` (any order), the side panel's line `primary`.
void setChosen(std::vector<int> indices, int primary) {
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  gBench.chosen = std::move(indices);
  gBench.picks.clear();
  for (int i : gBench.chosen) gBench.picks.push_back(pickOf(i));
  if (primary < 0 && !gBench.chosen.empty()) primary = gBench.chosen.back();
  gBench.selected = primary;
  const WorkbenchLine* l = primary >= 0 ? &gBench.lines[size_t(primary)] : nullptr;
  gBench.selectedLine = l ? l->line : 0;
  gBench.selectedRow = l ? l->row : -1;
  gBench.selectedSpan = l ? l->text : ScriptSpan{};
}

void select(int index) { setChosen(index >= 0 ? std::vector<int>{index} : std::vector<int>{}, index); }

bool isChosen(int index) { return std::binary_search(gBench.chosen.begin(), gBench.chosen.end(), index); }

void toggleSelected(int index) {
  std::vector<int> now = gBench.chosen;
  auto at = std::find(now.begin(), now.end(), index);
  if (at != now.end()) {
    now.erase(at);
    setChosen(now, gBench.selected == index ? -1 : gBench.selected);
  } else {
    now.push_back(index);
    setChosen(now, index);
  }
}

void selectThrough(int index) {
  if (gBench.selected < 0) return select(index);
  std::vector<int> now = gBench.chosen;
  for (int i = std::min(gBench.selected, index); i <= std::max(gBench.selected, index); ++i) now.push_back(i);
  setChosen(now, index);
}

void selectMany(const std::vector<int>& indices) { setChosen(indices, -1); }

std::vector<int> chosenStatements() {
  std::vector<int> statements;
  for (int i : gBench.chosen) statements.push_back(gBench.lines[size_t(i)].statement);
  return statements;
}

void refreshShow() {
  if (!gBench.stale) return;
  gBench.stale = false;
  std::shared_ptr<const ScriptDocument> before = std::move(gBench.document);
  gBench.lines = workbenchReadShow(*gBench.show);
  gBench.document = gBench.show->document;
  packLanes();
  readScriptText();
  // The selection an operation asked for, when the show is read from what it
  // wrote; else each selected line follows its statement through the reload,
  // wherever the change moved it.
  std::vector<int> chosen;
  int primary = -1;
  if (gBench.selectIn && gBench.selectIn == gBench.document) {
    for (size_t i = 0; i < gBench.lines.size(); ++i)
      if (std::find(gBench.selectStatements.begin(), gBench.selectStatements.end(), gBench.lines[i].statement) !=
          gBench.selectStatements.end())
        chosen.push_back(int(i));
  } else {
    const Pick primaryPick{gBench.selectedLine, gBench.selectedRow, gBench.selectedSpan};
    for (const Pick& p : gBench.picks) {
      const int i = sameStatement(documentText(before), p.span, p.line, p.row, documentText(gBench.document),
                                  gBench.show->lines);
      if (i < 0) continue;
      chosen.push_back(i);
      if (p.line == primaryPick.line && p.span.offset == primaryPick.span.offset) primary = i;
    }
  }
  gBench.selectIn.reset();
  // The frame just drawn is the first from an operation's document.
  if (gBench.shownAfterKey && gBench.shownAfterKey == gBench.document &&
      gBench.input.editKeyAt != std::chrono::steady_clock::time_point{}) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                gBench.input.editKeyAt).count();
    std::fprintf(stderr, "orvelle: the edit was drawn %.0f ms after its key\n", ms);
  }
  gBench.shownAfterKey.reset();
  gBench.selectStatements.clear();
  setChosen(chosen, primary);
  gBench.dragIndex = -1;
  gBench.markers.dragged = -1;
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
  const std::string& shown = documentText(gBench.document);
  std::string dropped;
  if (!gBench.document || (gBench.history.text != shown && !historyTakeText(&gBench.history, shown, &dropped))) {
    say(head + notShown, true);
    action->reload = true;
    return;
  }
  if (!dropped.empty()) dropped += ". ";
  auto edited = std::make_shared<ScriptDocument>();
  std::string error;
  if (!editDocumentTimes(*gBench.document, l.times, l.samples, samples, fades, edited.get(), &error)) {
    say(dropped + head + error + "; nothing written", true);
    return;
  }
  if (!historySave(&gBench.history, edited->text, &error)) {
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
  action->document = std::move(edited);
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
  const std::string& shown = documentText(gBench.document);
  if (gBench.history.text != shown && historyTakeText(&gBench.history, shown, &dropped) &&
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
  // The show is built from what was just written, not read back from disk.
  action->reload = true;
  action->document = std::make_shared<const ScriptDocument>(parseDocument(gBench.history.text, kSceneTable, kSceneCount));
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

// ---- GL: the show's own frame ----

bool makeFrameBuffer() {
  FboCalls& g = gBench.gpu.gl;
  bool ok = fetch(&g.genFramebuffers, "glGenFramebuffers") && fetch(&g.deleteFramebuffers, "glDeleteFramebuffers") &&
            fetch(&g.bindFramebuffer, "glBindFramebuffer") && fetch(&g.genRenderbuffers, "glGenRenderbuffers") &&
            fetch(&g.deleteRenderbuffers, "glDeleteRenderbuffers") &&
            fetch(&g.bindRenderbuffer, "glBindRenderbuffer") &&
            fetch(&g.renderbufferStorage, "glRenderbufferStorage") &&
            fetch(&g.framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
            fetch(&g.checkFramebufferStatus, "glCheckFramebufferStatus") &&
            fetch(&g.blitFramebuffer, "glBlitFramebuffer");
  if (!ok) return false;
  g.genFramebuffers(1, &gBench.gpu.fbo);
  g.genRenderbuffers(1, &gBench.gpu.colour);
  g.genRenderbuffers(1, &gBench.gpu.depth);
  g.bindRenderbuffer(GL_RENDERBUFFER, gBench.gpu.colour);
  // No alpha, as the window and the headless context: captures read alpha as 1.
  g.renderbufferStorage(GL_RENDERBUFFER, GL_RGB8, kShowW, kShowH);
  g.bindRenderbuffer(GL_RENDERBUFFER, gBench.gpu.depth);
  g.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kShowW, kShowH);
  g.bindRenderbuffer(GL_RENDERBUFFER, 0);
  g.bindFramebuffer(GL_FRAMEBUFFER, gBench.gpu.fbo);
  g.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, gBench.gpu.colour);
  g.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gBench.gpu.depth);
  if (g.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    g.bindFramebuffer(GL_FRAMEBUFFER, 0);
    return false;
  }
  // It starts as the window's back buffer holds now: the paused frame, the loading picture.
  g.bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  g.blitFramebuffer(0, 0, kShowW, kShowH, 0, 0, kShowW, kShowH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  g.bindFramebuffer(GL_FRAMEBUFFER, gBench.gpu.fbo);
  return true;
}

void dropFrameBuffer() {
  FboCalls& g = gBench.gpu.gl;
  if (!gBench.gpu.fbo) return;
  g.bindFramebuffer(GL_FRAMEBUFFER, 0);
  g.deleteFramebuffers(1, &gBench.gpu.fbo);
  g.deleteRenderbuffers(1, &gBench.gpu.colour);
  g.deleteRenderbuffers(1, &gBench.gpu.depth);
  gBench.gpu.fbo = gBench.gpu.colour = gBench.gpu.depth = 0;
}

}  // namespace bench

using namespace bench;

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
    l.statement = where.statement;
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
  if (!gBench.gpu.imguiUp) {
    startPanels();
    gBench.gpu.imguiUp = true;
  }
  platformSetEventHook(onEvent, nullptr);
  gBench.active = true;
  gBench.stale = true;
  gBench.input.framesWanted = 3;
  gBench.view.from = 0;
  gBench.view.to = gBench.show->endMs;
  return true;
}

void workbenchClose() {
  if (!gBench.active) return;
  if (gBench.costView) setCostView(false);
  gBench.active = false;
  gBench.input.panelEvents.clear();
  std::fill(std::begin(gBench.input.buttonHeld), std::end(gBench.input.buttonHeld), false);
  std::fill(std::begin(gBench.input.buttonPressed), std::end(gBench.input.buttonPressed), false);
  gBench.input.keys.clear();
  gBench.input.scrubbing = false;
  gBench.dragIndex = -1;
  dropFrameBuffer();
  platformSetWindowSize(kShowW, kShowH, false);
}

bool workbenchActive() { return gBench.active; }

bool workbenchWantsFrame() { return gBench.active && gBench.input.framesWanted > 0; }

void workbenchShowChanged() { gBench.stale = true; }

void workbenchFrameBegins() {
  if (!gBench.active || !gBench.costView) return;
  gBench.costFrame.assign(gBench.lines.size(), -1.0);
  gBench.costArmed = true;
}

WorkbenchAction workbenchFrame(const WorkbenchView& view) {
  WorkbenchAction action;
  if (!gBench.active) return action;
  if (gBench.input.framesWanted > 0) --gBench.input.framesWanted;
  refreshShow();
  takeFrameCosts();
  FboCalls& g = gBench.gpu.gl;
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
  g.bindFramebuffer(GL_READ_FRAMEBUFFER, gBench.gpu.fbo);
  g.blitFramebuffer(0, 0, kShowW, kShowH, 0, winH - kShowH, kShowW, winH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  g.bindFramebuffer(GL_FRAMEBUFFER, 0);

  feedPanelEvents();
  preparePanelFrame(winW, winH);
  ImGui::NewFrame();
  workbenchKeys(view, &action);
  sidePanel(view, winW, &action);
  timelinePanel(view, winW, winH, &action);
  if (gBench.view.help) helpPanel(view);
  ImGui::Render();
  overlayRenderDrawData(ImGui::GetDrawData());

  g.bindFramebuffer(GL_FRAMEBUFFER, gBench.gpu.fbo);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
  return action;
}

void workbenchShutdown() {
  workbenchClose();
  platformSetEventHook(nullptr, nullptr);
  if (!gBench.gpu.imguiUp) return;
  if (gBench.gpu.fontTexture) glDeleteTextures(1, &gBench.gpu.fontTexture);
  gBench.gpu.fontTexture = 0;
  ImGui::DestroyContext();
  gBench.gpu.imguiUp = false;
}
