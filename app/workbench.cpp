// The timeline workbench: the show's frame drawn off screen and shown
// unscaled at the window's top left, the selected line's fields beside it and
// the timeline below it (ruler in bars and beats and m:ss, the track's
// waveform, the script lines packed in lanes, playhead, loop range, cuts),
// drawn with Dear ImGui on the window's own GL context.
#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl2.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "archive/archive.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "timeline/music.h"
#include "timeline/script.h"
#include "timeline/tempo.h"
#include "timeline/timeline.h"

namespace {

// The frame size fixes the whole layout: the off-screen buffer has this size, the side panel
// begins at x 640 and the timeline panel at y 480.
constexpr int kShowW = 640, kShowH = 480;
// A lane is 18 pixels high and its bar 15, which leaves a gap of 3 between stacked bars.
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

// Stores the entry point and reports whether there is one. T is deduced from the field, so the
// cast always matches the pointer it fills.
template <typename T>
bool fetch(T* call, const char* name) {
  *call = reinterpret_cast<T>(platformGetProcAddress(name));
  return *call != nullptr;
}

// The waveform's min and max over blocks of the track, so a zoomed-out view
// does not read every sample each frame.
constexpr size_t kWaveBlock = 256;
// data and frames record which track the summary was built from, and summariseWave compares them
// to decide on a rebuild. data only points into gMusic.pcm and owns nothing. lo and hi hold one
// value per block, of left and right averaged.
struct WaveSummary {
  const int16_t* data = nullptr;
  size_t frames = 0;
  std::vector<int16_t> lo, hi;
};

// All state lives in one instance that outlasts closing: the ImGui context, the selection and the
// help flag are still there when the workbench opens again.
struct Workbench {
  bool active = false;
  bool imguiUp = false;
  FboCalls gl;
  // A nonzero fbo is what tells dropFrameBuffer that there is something to delete.
  GLuint fbo = 0, colour = 0, depth = 0;
  std::vector<WorkbenchLine> lines;
  // Runs parallel to lines: lane[i] belongs to lines[i], so both must be rebuilt together, as
  // refreshShow does.
  std::vector<int> lane;  // lane of each line
  int lanes = 0;
  std::vector<std::string> scriptLines;  // the script as written, by line - 1
  // Set on opening and by workbenchShowChanged, cleared by refreshShow, so a change costs one
  // re-read at the next frame however often it is reported.
  bool stale = true;
  WaveSummary wave;
  // The visible stretch in milliseconds. Code that moves it relies on clampView to bring it back
  // inside the show.
  double viewFrom = 0, viewTo = kShowEndMs;
  // Indices into lines, with -1 for none.
  int selected = -1;
  int hovered = -1;
  bool scrubbing = false;
  // The last time asked for while scrubbing; -1 matches no real time and so forces a seek.
  int64_t lastScrub = -1;
  bool help = false;
  // The workbench's own keys, counted as the events come: a press and its
  // release within one frame would otherwise never be seen.
  int down = 0, up = 0, whole = 0, helpToggles = 0;
  // The pointer as the events left it: without a window manager the global
  // pointer the panels would read lags behind.
  bool mouseKnown = false;
  float mouseX = 0, mouseY = 0;
  // Paused, the panels are drawn again only for a few frames after an event
  // (ImGui settles hovering over two), not all the time.
  int framesWanted = 0;
};
Workbench gBench;

// ---- the show as read ----

void readScriptText() {
  // Cleared before loading, so a failed load leaves an empty list. Readers of scriptLines check
  // the line number against its size for that reason.
  gBench.scriptLines.clear();
  uint32_t size = 0;
  const uint8_t* data = gArchive.loadMember("veskar.demo", &size);
  if (!data) return;
  std::string line;
  for (uint32_t i = 0; i < size; ++i) {
    char c = char(data[i]);
    if (c == '\n') {
      gBench.scriptLines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  // Keeps a last line that has no newline after it. Text that ends in a newline gets one empty
  // string more, which does not shift the numbering: line n stays at index n - 1.
  gBench.scriptLines.push_back(line);
  gArchive.releaseMember(data);
}

// Lanes: each line goes into the first lane free at its start, in order of start.
void packLanes() {
  const auto& lines = gBench.lines;
  // Sorts indices and leaves lines alone, because the selection and the lane list refer to lines
  // by position. The stable sort keeps lines with equal starts in their existing order.
  std::vector<int> order(lines.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return lines[size_t(a)].startMs < lines[size_t(b)].startMs; });
  std::vector<uint32_t> laneEnd;
  gBench.lane.assign(lines.size(), 0);
  // Three lines at 0-1000, 500-800 and 900-1200 show the packing: the first takes lane 0, the
  // second finds it busy until 1000 and opens lane 1, and the third also passes lane 0 but fits
  // lane 1, free since 800. That makes two lanes.
  for (int i : order) {
    const WorkbenchLine& l = lines[size_t(i)];
    size_t k = 0;
    while (k < laneEnd.size() && laneEnd[k] > l.startMs) ++k;
    if (k == laneEnd.size()) laneEnd.push_back(0);
    // A line of no length still holds its lane for 1 ms, so another line with the same start goes
    // to a different lane and does not cover it.
    laneEnd[k] = std::max(l.endMs, l.startMs + 1);
    gBench.lane[size_t(i)] = int(k);
  }
  gBench.lanes = int(laneEnd.size());
}

// Does nothing until the show is marked stale. packLanes works on the lines just read, so it must
// follow that assignment. The selection is kept by index, and dropped only when the new list is
// too short for it.
void refreshShow() {
  if (!gBench.stale) return;
  gBench.stale = false;
  gBench.lines = workbenchReadShow();
  packLanes();
  readScriptText();
  if (gBench.selected >= int(gBench.lines.size())) gBench.selected = -1;
}

void summariseWave() {
  WaveSummary& w = gBench.wave;
  // The samples are interleaved in pairs, so the frame count is half the size. An unchanged
  // address and count mean the summary is reused, which makes the call cheap enough for every
  // frame.
  if (w.data == gMusic.pcm.data() && w.frames == gMusic.pcm.size() / 2) return;
  w.data = gMusic.pcm.data();
  w.frames = gMusic.pcm.size() / 2;
  // Rounds up so that a short last block counts: 600 frames give 3 blocks, the last covering 88
  // frames.
  size_t blocks = (w.frames + kWaveBlock - 1) / kWaveBlock;
  w.lo.assign(blocks, 0);
  w.hi.assign(blocks, 0);
  for (size_t b = 0; b < blocks; ++b) {
    // The limits start reversed, so the first value read replaces both.
    int lo = 32767, hi = -32768;
    for (size_t f = b * kWaveBlock; f < std::min(w.frames, (b + 1) * kWaveBlock); ++f) {
      // The two channels are added as int, since their sum may not fit 16 bits; the average does
      // again.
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
  // A range that starts at or past the end of the track becomes empty, and lo stays above hi.
  // drawWave reads that as nothing to draw.
  to = std::min(to, w.frames);
  size_t f = from;
  while (f < to) {
    // Whole blocks come from the summary and only the ragged ends from the samples. For frames 200
    // to 1000, frames 200-255 are read singly, two blocks cover 256-767, and 768-999 are read
    // singly because a third block would run past 1000.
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
  // The chain stops at the first entry point that cannot be fetched, and the return below comes
  // before any GL object is made.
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
  // Only the read side was switched to the window; the draw side is still the new buffer, so this
  // copies from the window into it.
  g.blitFramebuffer(0, 0, kShowW, kShowH, 0, 0, kShowW, kShowH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Binds both sides again and leaves the buffer bound on return, so what is drawn next lands off
  // screen.
  g.bindFramebuffer(GL_FRAMEBUFFER, gBench.fbo);
  return true;
}

// Goes back to the window's framebuffer before deleting, so later drawing has a target. The names
// are zeroed, which makes a second call harmless.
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
// Down, F1) go no further while it is open. The player keeps the rest.
bool onEvent(const void* sdlEvent, void*) {
  const SDL_Event* event = static_cast<const SDL_Event*>(sdlEvent);
  // The hook stays installed after workbenchClose, so a closed workbench must let events pass
  // untouched.
  if (!gBench.active) return false;
  ImGui_ImplSDL2_ProcessEvent(event);
  gBench.framesWanted = 3;
  if (event->type == SDL_MOUSEMOTION || event->type == SDL_MOUSEBUTTONDOWN || event->type == SDL_MOUSEBUTTONUP) {
    gBench.mouseKnown = true;
    // Motion and button events keep their coordinates in different members of the SDL union, so
    // the type decides which one is read.
    gBench.mouseX = float(event->type == SDL_MOUSEMOTION ? event->motion.x : event->button.x);
    gBench.mouseY = float(event->type == SDL_MOUSEMOTION ? event->motion.y : event->button.y);
  }
  // Releases are swallowed along with presses, so the player does not see half of a key stroke,
  // but only presses are counted: press adds 1 or 0. workbenchKeys uses up the counts at the next
  // frame.
  if (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP) {
    const bool press = event->type == SDL_KEYDOWN;
    switch (event->key.keysym.sym) {
      case SDLK_HOME: case SDLK_END: gBench.whole += press; return true;
      case SDLK_UP: gBench.up += press; return true;
      case SDLK_DOWN: gBench.down += press; return true;
      // Auto-repeat is left out here, or holding F1 would flick the list on and off. Up and Down
      // do count repeats, so holding them keeps stepping.
      case SDLK_F1: gBench.helpToggles += press && !event->key.repeat; return true;
      default: return false;
    }
  }
  return false;
}

// ---- drawing ----

ImU32 sceneColour(int row, float alpha) {
  // Each row moves the hue on by 0.137 and wraps at 1, so neighbouring rows differ clearly: row 7
  // gets 0.959 and row 8 gets 0.096.
  float h = std::fmod(float(row) * 0.137f, 1.0f), r, g, b;
  // Dark enough for light labels, which stay readable over the fade slopes too.
  ImGui::ColorConvertHSVtoRGB(h, 0.6f, 0.6f, r, g, b);
  return ImGui::GetColorU32(ImVec4(r, g, b, alpha));
}

// Drops the part below a second: 125900 ms becomes 125 s and prints as 2:05.
std::string minutesText(double ms) {
  char text[32];
  int s = int(ms / 1000);
  std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
  return text;
}

// A time as bar.beat on the grid (when there is one) and samples.
std::string timeText(const TempoGrid& grid, uint32_t samples) {
  char text[96];
  std::string at = hasGrid(grid) ? barBeatText(grid, samples) : std::string("-");
  std::snprintf(text, sizeof text, "%-8s %10u  %s", at.c_str(), samples, clockText(samplesToMs(samples)).c_str());
  return text;
}

// Maps between time and pixels for one view. xOf rebuilds the window width from right, so that it
// shares workbenchXOfMs, and msAt is its inverse as long as left equals kWorkbenchTrackLeft.
// Neither clamps: an x outside the track gives a time outside the view.
struct Track {
  float left, right;
  double from, to;
  float xOf(double ms) const { return float(workbenchXOfMs(ms, from, to, int(right + kWorkbenchTrackRight))); }
  double msAt(float x) const { return from + (double(x) - left) / double(right - left) * (to - from); }
};

// Limits the span first and then moves the start, so a view pushed over an edge slides back
// without changing its zoom. With a show of 10000 ms, 9000-12000 becomes 7000-10000. The 50 ms
// minimum also keeps the divisions by the span away from zero.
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
    // beatLength counts in samples at kGridRate, so this turns it into milliseconds, the unit of
    // the view.
    const double beatMs = beatLength(view.grid) * 1000.0 / kGridRate;
    const int perBar = view.grid.beatsPerBar;
    const bool beats = beatMs * pxPerMs >= 6;
    // Doubles the step until labelled bars are at least 40 pixels apart. With four beats of 500 ms
    // at 0.005 pixels per ms a bar is 10 pixels wide, so the step goes 1, 2, 4 and bars 1, 5, 9
    // are labelled. Beats are then 2.5 pixels apart and stay undrawn.
    int64_t barStep = 1;
    while (barStep * perBar * beatMs * pxPerMs < 40) barStep *= 2;
    int64_t first = beatIndexAt(view.grid, t.from * kGridRate / 1000.0);
    // Has no end condition of its own: the first beat past the view's right edge ends it. The
    // first beat may lie left of the view and is skipped.
    for (int64_t k = std::max<int64_t>(first, 0);; ++k) {
      double ms = beatSample(view.grid, k) * 1000.0 / kGridRate;
      if (ms > t.to) break;
      if (ms < t.from) continue;
      float x = t.xOf(ms);
      bool barLine = k % perBar == 0;
      int64_t bar = k / perBar + 1;
      // Bars count from 1, so one is taken off to keep bar 1 labelled at any step. A bar line
      // between labels falls through and gets a beat's short tick when beats are shown.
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
  // Takes the first spacing that gives labels 60 pixels, and stays at a minute if none does. At
  // 0.01 pixels per ms, 5 s gives 50 pixels and 10 s gives 100, so labels come every 10 s.
  for (double s : {1000.0, 2000.0, 5000.0, 10000.0, 15000.0, 30000.0, 60000.0}) {
    step = s;
    if (s * pxPerMs >= 60) break;
  }
  // Starts at the first multiple of the step inside the view, so labels stay on round times while
  // panning: from 12300 with a step of 5000 the first is 15000.
  for (double ms = std::ceil(t.from / step) * step; ms <= t.to; ms += step) {
    float x = t.xOf(ms);
    dl->AddLine(ImVec2(x, bottom - 6), ImVec2(x, bottom), IM_COL32(150, 170, 200, 255));
    dl->AddText(ImVec2(x + 3, top + 17), IM_COL32(150, 170, 200, 255), minutesText(ms).c_str());
  }
  // Cuts: where the lines start.
  for (const WorkbenchLine& l : gBench.lines)
    if (l.startMs >= t.from && l.startMs <= t.to) {
      float x = t.xOf(l.startMs);
      dl->AddTriangleFilled(ImVec2(x - 3, bottom - 5), ImVec2(x + 3, bottom - 5), ImVec2(x, bottom),
                            IM_COL32(255, 200, 60, 255));
    }
}

void drawWave(ImDrawList* dl, const Track& t, float top) {
  const float mid = top + kWaveHeight / 2;
  dl->AddRectFilled(ImVec2(t.left, top), ImVec2(t.right, top + kWaveHeight), IM_COL32(24, 26, 30, 255));
  // Must come before waveRange, which reads the blocks this prepares.
  summariseWave();
  if (gBench.wave.frames == 0) return;
  for (int x = int(t.left); x < int(t.right); ++x) {
    // One pixel column covers the time from its left edge to the next column's; 44.1 frames per
    // millisecond turns that into frames of the track.
    double a = t.msAt(float(x)) * 44.1, b = t.msAt(float(x + 1)) * 44.1;
    if (b <= 0 || a >= double(gBench.wave.frames)) continue;
    // At least one frame is taken, so a column narrower than a frame still draws. The lower bound
    // of 0 comes before the cast because a negative double cannot be converted to size_t.
    size_t from = size_t(std::max(0.0, a)), to = std::max(from + 1, size_t(std::max(0.0, b)));
    int lo = 0, hi = 0;
    waveRange(from, to, &lo, &hi);
    if (lo > hi) continue;
    // Screen y grows downwards, so the highest sample gives the upper end. Silence has both ends
    // on the middle line and still gets a stroke one pixel tall.
    float y0 = mid - float(hi) / 32768.0f * (kWaveHeight / 2), y1 = mid - float(lo) / 32768.0f * (kWaveHeight / 2);
    dl->AddLine(ImVec2(float(x) + 0.5f, y0), ImVec2(float(x) + 0.5f, std::max(y1, y0 + 1)),
                IM_COL32(90, 170, 120, 255));
  }
}

// One line's bar: a trapezoid whose slopes are its fades, named by its scene.
// Scenes that only set state are a thin grey strip.
void drawBar(ImDrawList* dl, const Track& t, const WorkbenchLine& l, float top, bool selected, bool hovered) {
  const SceneDescriptor& row = kSceneTable[l.row];
  float x0 = t.xOf(l.startMs), x1 = std::max(t.xOf(l.endMs), x0 + 1);
  if (x1 < t.left || x0 > t.right) return;
  float bottom = top + kBarHeight;
  if (row.stateOnly) {
    dl->AddRectFilled(ImVec2(x0, bottom - 4), ImVec2(x1, bottom), IM_COL32(150, 150, 150, 200));
  } else if (fadesWithItsTimes(row)) {
    // Keeps the corners in the order x0, fi, fo, x1 even when the fades overlap or leave the
    // line's times, as the convex fill needs.
    float fi = std::clamp(t.xOf(l.fadeInEndMs), x0, x1), fo = std::clamp(t.xOf(l.fadeOutStartMs), fi, x1);
    ImVec2 points[4] = {ImVec2(x0, bottom), ImVec2(fi, top), ImVec2(fo, top), ImVec2(x1, bottom)};
    dl->AddConvexPolyFilled(points, 4, sceneColour(l.row, 0.85f));
  } else {
    dl->AddRectFilled(ImVec2(x0, top), ImVec2(x1, bottom), sceneColour(l.row, 0.85f));
  }
  if (selected || hovered)
    dl->AddRect(ImVec2(x0 - 1, top - 1), ImVec2(x1 + 1, bottom + 1),
                selected ? IM_COL32(255, 255, 255, 255) : IM_COL32(255, 255, 255, 120), 0, 0, selected ? 2.0f : 1.0f);
  char label[96];
  std::snprintf(label, sizeof label, "%d %s", l.line, row.name);
  // The label begins at the visible part of the bar, so a long line that started left of the view
  // still shows its name. With 20 pixels or less to spare it is left out.
  float textX = std::max(x0, t.left) + 2;
  if (x1 - textX > 20) {
    // Clipped on the CPU: a clip rectangle per bar would be a draw call per bar.
    const ImVec4 clip(textX, top, std::min(x1, t.right), bottom);
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(textX, top),
                row.stateOnly ? IM_COL32(190, 190, 190, 255) : IM_COL32(245, 245, 245, 255), label, nullptr, 0, &clip);
  }
}

// Input is handled before drawing, so a zoom, pan or click shows in the same frame. A seek is only
// reported through action; the playhead is drawn from the time passed in view.
void timelinePanel(const WorkbenchView& view, int winW, int winH, WorkbenchAction* action) {
  ImGui::SetNextWindowPos(ImVec2(0, kShowH));
  ImGui::SetNextWindowSize(ImVec2(float(winW), float(winH - kShowH)));
  ImGui::Begin("timeline", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse);
  const double showEnd = showEndMs();
  // The show may have become shorter since the last frame, so the old view is fitted before
  // anything is measured with it.
  clampView(showEnd);
  Track t{float(kWorkbenchTrackLeft), float(winW - kWorkbenchTrackRight), gBench.viewFrom, gBench.viewTo};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float rulerTop = kWorkbenchRulerTop, waveTop = rulerTop + kWorkbenchRulerHeight + 2;
  const float lanesTop = waveTop + kWaveHeight + 4, lanesBottom = float(winH) - 4;
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 mouse = io.MousePos;
  const bool inTrack = mouse.x >= t.left && mouse.x < t.right && mouse.y >= rulerTop && mouse.y < lanesBottom;

  // Wheel zooms around the pointer; Shift+wheel and the middle button pan.
  if (inTrack && io.MouseWheel != 0) {
    double at = t.msAt(mouse.x);
    if (io.KeyShift) {
      double shift = -io.MouseWheel * 0.1 * (t.to - t.from);
      gBench.viewFrom += shift;
      gBench.viewTo += shift;
    } else {
      // Each notch scales the distances on both sides of the pointer by 0.8 or its inverse, which
      // holds the time under it still. One notch in on 0-10000 with the pointer at 4000 gives
      // 800-8800, and 4000 is still 40 percent across.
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
    // Moves the view against the drag, so the time that was under the pointer stays under it.
    double shift = -io.MouseDelta.x * (t.to - t.from) / (t.right - t.left);
    gBench.viewFrom += shift;
    gBench.viewTo += shift;
  }
  // The edits above changed only the stored view. It is clamped and copied into t here, because
  // the hit tests and drawing below all go through t.
  clampView(showEnd);
  t.from = gBench.viewFrom;
  t.to = gBench.viewTo;

  // A press on the ruler, or on the playhead, jumps there and scrubs while held.
  const float playX = t.xOf(view.nowMs);
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && inTrack &&
      (mouse.y < rulerTop + kWorkbenchRulerHeight || std::fabs(mouse.x - playX) <= 6)) {
    gBench.scrubbing = true;
    // Forgets the last time, so a new press seeks even when it lands on the same millisecond as
    // the scrub before.
    gBench.lastScrub = -1;
  }
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) gBench.scrubbing = false;
  if (gBench.scrubbing) {
    // A scrub goes on while the button is held, also when the pointer leaves the track, so the
    // time is held within the show.
    int64_t ms = std::llround(std::clamp(t.msAt(mouse.x), 0.0, showEnd));
    // Only a new millisecond asks for a seek; holding the pointer still asks for none.
    if (ms != gBench.lastScrub) {
      action->seekMs = ms;
      gBench.lastScrub = ms;
    }
  }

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
  // The offset lasts from frame to frame while the window height and the number of lanes can
  // change, so it is fitted each time. When all lanes fit it becomes 0.
  laneScroll = std::clamp(laneScroll, 0.0f, std::max(0.0f, content - lanesHeight));
  dl->PushClipRect(ImVec2(t.left, lanesTop), ImVec2(t.right, lanesBottom), true);
  gBench.hovered = -1;
  for (size_t i = 0; i < gBench.lines.size(); ++i) {
    float top = lanesTop + float(gBench.lane[i]) * kLaneHeight - laneScroll;
    if (top + kLaneHeight < lanesTop || top > lanesBottom) continue;
    const WorkbenchLine& l = gBench.lines[i];
    // The area that reacts to the pointer is at least 2 pixels wide, so a very short line can
    // still be picked.
    float x0 = t.xOf(l.startMs), x1 = std::max(t.xOf(l.endMs), x0 + 2);
    // The test against lanesTop keeps a bar scrolled partly under the waveform from reacting
    // there. A scrub begun in this frame already blocks hovering, so pressing the playhead over a
    // bar does not select the bar.
    bool over = inTrack && !gBench.scrubbing && mouse.y >= top && mouse.y < top + kBarHeight && mouse.x >= x0 &&
                mouse.x < x1 && mouse.y >= lanesTop;
    if (over) gBench.hovered = int(i);
    drawBar(dl, t, l, top, int(i) == gBench.selected, over);
  }
  dl->PopClipRect();
  if (content > lanesHeight) {
    // The thumb is to the strip as the strip is to the content: with 100 pixels of strip and 400
    // of lanes it is 25 high, and an offset of 200 puts it 50 down.
    float barH = lanesHeight * lanesHeight / content, barY = lanesTop + laneScroll / content * lanesHeight;
    dl->AddRectFilled(ImVec2(t.right + 4, barY), ImVec2(t.right + 10, barY + barH), IM_COL32(120, 120, 120, 255));
  }

  // The playhead over all of it.
  if (playX >= t.left && playX <= t.right)
    dl->AddLine(ImVec2(playX, rulerTop), ImVec2(playX, lanesBottom), IM_COL32(255, 70, 70, 255), 2.0f);

  if (gBench.hovered >= 0) {
    const WorkbenchLine& l = gBench.lines[size_t(gBench.hovered)];
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) gBench.selected = gBench.hovered;
    ImGui::BeginTooltip();
    // A line number outside the text shows as empty. The two branches make a temporary string,
    // which the const reference keeps alive to the end of the block.
    const std::string& text =
        l.line >= 1 && size_t(l.line) <= gBench.scriptLines.size() ? gBench.scriptLines[size_t(l.line) - 1] : "";
    ImGui::Text("%d: %s", l.line, text.c_str());
    ImGui::EndTooltip();
  }
  // Over the lanes the wheel scrolls them when Ctrl is held.
  if (inTrack && io.KeyCtrl && io.MouseWheel != 0 && mouse.y >= lanesTop) laneScroll -= io.MouseWheel * kLaneHeight * 3;
  ImGui::End();
}

void sidePanel(const WorkbenchView& view, int winW) {
  ImGui::SetNextWindowPos(ImVec2(kShowW, 0));
  ImGui::SetNextWindowSize(ImVec2(float(std::max(winW - kShowW, 0)), kShowH));
  ImGui::Begin("line", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoCollapse);
  // 44.1 samples per millisecond in whole numbers: 1000 ms gives 44100. The product is taken in 64
  // bits because 32 would overflow after about 2.7 hours.
  uint32_t nowSample = uint32_t(uint64_t(view.nowMs) * 441 / 10);
  ImGui::Text("%s %s  %s", view.paused ? "paused" : "playing", clockText(view.nowMs).c_str(),
              hasGrid(view.grid) ? ("bar " + barBeatText(view.grid, nowSample)).c_str() : "no tempo");
  if (view.loop)
    ImGui::Text("loop %s to %s", clockText(view.loopFromMs).c_str(), clockText(view.loopToMs).c_str());
  ImGui::Separator();
  if (gBench.selected < 0 || size_t(gBench.selected) >= gBench.lines.size()) {
    ImGui::TextDisabled("No line selected: Down / Up pick among the lines playing,");
    ImGui::TextDisabled("a click on a bar picks it. F1: keys.");
    // ImGui needs an End for each Begin, so the early return makes its own.
    ImGui::End();
    return;
  }
  const WorkbenchLine& l = gBench.lines[size_t(gBench.selected)];
  const SceneDescriptor& row = kSceneTable[l.row];
  ImGui::Text("line %d  %s%s", l.line, row.name, row.stateOnly ? "  (state only)" : "");
  if (l.line >= 1 && size_t(l.line) <= gBench.scriptLines.size())
    ImGui::TextWrapped("%s", gBench.scriptLines[size_t(l.line) - 1].c_str());
  ImGui::Separator();
  // These labels must stay in the order of the samples array, since both are read with the same
  // index.
  const char* names[4] = {"start", "end", "fade in end", "fade out start"};
  for (int k = 0; k < 4; ++k) ImGui::Text("%-15s %s", names[k], timeText(view.grid, l.samples[k]).c_str());
  ImGui::Text("%-15s %d", "param", l.param);
  std::string textures;
  for (int32_t id : l.textures) textures += (textures.empty() ? "" : " ") + std::to_string(id);
  ImGui::Text("%-15s %s", "textures", textures.empty() ? "-" : textures.c_str());
  ImGui::End();
}

void helpPanel(const WorkbenchView& view) {
  // Over the side panel, not over the show's pixels.
  ImGui::SetNextWindowPos(ImVec2(kShowW + 8, 8), ImGuiCond_Appearing);
  // The window's close button clears the same flag that F1 toggles, so either one closes the list.
  ImGui::Begin("Keys (F1 closes)", &gBench.help, ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::TextUnformatted("Workbench");
  for (const char* line : {"T           close / open the workbench", "Down Up     next / previous line playing here",
                           "Home End    the whole show", "F1          this list",
                           "Click the ruler: jump there; drag the playhead: scrub",
                           "Wheel: zoom at the pointer; Shift+wheel or middle drag: pan",
                           "Ctrl+wheel over the lanes: scroll them", "Click a bar: select its line"})
    ImGui::TextUnformatted(line);
  ImGui::Separator();
  ImGui::TextUnformatted("Player");
  // Entries beginning with F1 are left out, because the workbench takes that key while it is open.
  for (int i = 0; i < view.playerKeyCount; ++i)
    if (std::string(view.playerKeys[i]).rfind("F1", 0) != 0) ImGui::TextUnformatted(view.playerKeys[i]);
  ImGui::End();
}

void workbenchKeys(const WorkbenchView& view) {
  if (gBench.whole > 0) {
    gBench.viewFrom = 0;
    gBench.viewTo = showEndMs();
  }
  // Each counted press is one step, so three presses between two frames move the selection three
  // times.
  for (; gBench.down > 0; --gBench.down)
    gBench.selected = workbenchStepSelection(gBench.lines, view.nowMs, gBench.selected, +1);
  for (; gBench.up > 0; --gBench.up)
    gBench.selected = workbenchStepSelection(gBench.lines, view.nowMs, gBench.selected, -1);
  // Two toggles within one frame cancel out, so only an odd count changes anything. The down and
  // up counts are already 0 after their loops.
  if (gBench.helpToggles % 2) gBench.help = !gBench.help;
  gBench.whole = gBench.helpToggles = 0;
}

}  // namespace

// The one place the workbench reads the parsed show.
std::vector<WorkbenchLine> workbenchReadShow() {
  const Show& show = gPlaying.show;
  std::vector<WorkbenchLine> lines;
  lines.reserve(show.entries.size());
  // entries and lines are read with one index, so they must run parallel: the times come from one
  // and the script position and samples from the other.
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
    // Copies the ids out of the linked list, so the result does not depend on the list's nodes.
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

// A plain linear map that does not clamp, so times outside the view give x outside the track and
// callers cull or clip them. The view must have a length other than zero.
double workbenchXOfMs(double ms, double viewFromMs, double viewToMs, int windowWidth) {
  const double left = kWorkbenchTrackLeft, right = double(windowWidth - kWorkbenchTrackRight);
  return left + (ms - viewFromMs) / (viewToMs - viewFromMs) * (right - left);
}

bool workbenchOpen() {
  if (gBench.active) return true;
  if (!platformSdlWindow()) return false;
  if (!platformSetWindowSize(kWorkbenchWidth, kWorkbenchHeight, true)) {
    std::fprintf(stderr, "orvelle: the workbench needs a window: start with --window or --edit\n");
    return false;
  }
  // A failure here undoes the resize above, so the player goes on at its normal size.
  if (!makeFrameBuffer()) {
    std::fprintf(stderr, "orvelle: the workbench needs framebuffer objects, which this GL driver lacks\n");
    platformSetWindowSize(kShowW, kShowH, false);
    return false;
  }
  // Built once and kept until workbenchShutdown, so opening again reuses the context and its
  // backends.
  if (!gBench.imguiUp) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // nothing written next to the show
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(static_cast<SDL_Window*>(platformSdlWindow()), platformSdlContext());
    ImGui_ImplOpenGL2_Init();
    gBench.imguiUp = true;
  }
  platformSetEventHook(onEvent, nullptr);
  gBench.active = true;
  gBench.stale = true;
  gBench.framesWanted = 3;
  gBench.viewFrom = 0;
  gBench.viewTo = showEndMs();
  return true;
}

// Frees the frame buffer and restores the window size, but leaves ImGui and the event hook in
// place. Dropping the buffer also binds the window's framebuffer, so drawing goes straight to the
// window again.
void workbenchClose() {
  if (!gBench.active) return;
  gBench.active = false;
  gBench.scrubbing = false;
  dropFrameBuffer();
  platformSetWindowSize(kShowW, kShowH, false);
}

bool workbenchActive() { return gBench.active; }

bool workbenchWantsFrame() { return gBench.active && gBench.framesWanted > 0; }

// Only marks the show; the reading waits for the next workbenchFrame.
void workbenchShowChanged() { gBench.stale = true; }

// Expects the show's picture to be finished in the frame buffer. It copies that to the window,
// draws the panels round it, and returns with the buffer bound again for the scenes. The result
// carries what the user asked for; acting on it is up to the caller.
WorkbenchAction workbenchFrame(const WorkbenchView& view) {
  WorkbenchAction action;
  if (!gBench.active) return action;
  if (gBench.framesWanted > 0) --gBench.framesWanted;
  refreshShow();
  FboCalls& g = gBench.gl;
  int winW = 0, winH = 0;
  platformDrawableSize(&winW, &winH);
  // The panels change much of the GL state. The two pushes here and the pops at the end give the
  // scenes their state back; the framebuffer binding is not part of it and is restored by hand.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  // The scenes may leave the second texture unit on; the panels use the first alone.
  glActiveTextureARB(GL_TEXTURE1_ARB);
  glDisable(GL_TEXTURE_2D);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glClientActiveTextureARB(GL_TEXTURE0_ARB);
  g.bindFramebuffer(GL_FRAMEBUFFER, 0);
  // A scissor left on would cut both the clear and the copy below.
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, winW, winH);
  // The panels' background: a clear costs far less than ImGui's filled windows
  // on a software renderer.
  glClearColor(0.06f, 0.06f, 0.06f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The show's pixels as they are, at the window's top left.
  g.bindFramebuffer(GL_READ_FRAMEBUFFER, gBench.fbo);
  // GL counts y from the bottom, so the top left of the window is the band from winH - 480 to
  // winH: 420 to 900 in a window 900 high.
  g.blitFramebuffer(0, 0, kShowW, kShowH, 0, winH - kShowH, kShowW, winH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  g.bindFramebuffer(GL_FRAMEBUFFER, 0);

  ImGui_ImplOpenGL2_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  // Has to come after the SDL backend's new frame, which sets a position of its own, and before
  // ImGui::NewFrame, which works out hovering from it.
  if (gBench.mouseKnown) io.MousePos = ImVec2(gBench.mouseX, gBench.mouseY);
  ImGui::NewFrame();
  // Runs before the panels, so a key's effect on view and selection shows in this frame.
  workbenchKeys(view);
  sidePanel(view, winW);
  timelinePanel(view, winW, winH, &action);
  if (gBench.help) helpPanel(view);
  ImGui::Render();
  ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());

  // Bound before the pops, because some saved state, such as the draw buffer, belongs to the
  // framebuffer bound at the time.
  g.bindFramebuffer(GL_FRAMEBUFFER, gBench.fbo);
  glPopClientAttrib();
  glPopAttrib();
  return action;
}

// Closes first, which needs the GL context still alive, then unhooks events so none reaches ImGui
// after it is gone. The backends go before the context they are attached to. If the workbench was
// never opened there is nothing more to undo.
void workbenchShutdown() {
  workbenchClose();
  platformSetEventHook(nullptr, nullptr);
  if (!gBench.imguiUp) return;
  ImGui_ImplOpenGL2_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  gBench.imguiUp = false;
}
