// The workbench's panels, laid out and drawn with Dear ImGui: the selected
// line's fields beside the show, the timeline below it (ruler in bars and
// beats and m:ss, the track's waveform, the lines packed in lanes, playhead,
// loop range, cuts) with its zoom, hover, drags and scrubbing, and the keys'
// help.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "scenes/scenes.h"
#include "timeline/document.h"
#include "timeline/music.h"
#include "timeline/script.h"
#include "timeline/tempo.h"
#include "timeline/timeline.h"
#include "workbench/workbench.h"
#include "workbench/workbench_parts.h"

namespace bench {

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
  double span = std::clamp(gBench.view.to - gBench.view.from, 50.0, showEnd);
  gBench.view.from = std::clamp(gBench.view.from, 0.0, showEnd - span);
  gBench.view.to = gBench.view.from + span;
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
  const std::vector<uint32_t>& starts = gBench.view.starts;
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

void summariseWave() {
  WaveSummary& w = gBench.view.wave;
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
  const WaveSummary& w = gBench.view.wave;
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

void drawWave(ImDrawList* dl, const Track& t, float top) {
  const float mid = top + kWaveHeight / 2;
  dl->AddRectFilled(ImVec2(t.left, top), ImVec2(t.right, top + kWaveHeight), IM_COL32(24, 26, 30, 255));
  summariseWave();
  if (gBench.view.wave.frames == 0) return;
  for (int x = int(t.left); x < int(t.right); ++x) {
    double a = t.msAt(float(x)) * 44.1, b = t.msAt(float(x + 1)) * 44.1;
    if (b <= 0 || a >= double(gBench.view.wave.frames)) continue;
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
  const int64_t delta = std::llround((t.msAt(x) - t.msAt(gBench.input.dragFromX)) * kGridRate / 1000.0);
  auto snap = [&](uint32_t from) {
    int64_t at = std::clamp<int64_t>(int64_t(from) + delta, 0, std::numeric_limits<uint32_t>::max());
    return alt ? uint32_t(at) : snapToGrid(grid, uint32_t(at), shift ? 4 : 1);
  };
  switch (gBench.input.grip) {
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

// Where the timeline's parts lie in the window, and which lanes show.
struct TimelineLayout {
  Track t;
  float rulerTop, waveTop, lanesTop, lanesBottom;
  int firstLane = 0, lastLane = -1;
  float laneTop(int k) const { return lanesTop + float(k) * kLaneHeight - gBench.view.laneScroll; }
};

TimelineLayout timelineLayout(int winW, int winH) {
  TimelineLayout at;
  at.t = Track{float(kWorkbenchTrackLeft), float(winW - kWorkbenchTrackRight), gBench.view.from, gBench.view.to};
  at.rulerTop = float(kShowH + kWorkbenchRulerGap);
  at.waveTop = at.rulerTop + kWorkbenchRulerHeight + 2;
  at.lanesTop = at.waveTop + kWaveHeight + 4;
  at.lanesBottom = float(winH) - 4;
  return at;
}

// The lanes scrolled within what they hold, and those in view.
void placeLanes(TimelineLayout* at) {
  const float lanesHeight = at->lanesBottom - at->lanesTop;
  const float content = float(gBench.view.lanes) * kLaneHeight;
  float& scroll = gBench.view.laneScroll;
  scroll = std::clamp(scroll, 0.0f, std::max(0.0f, content - lanesHeight));
  at->firstLane = std::max(0, int(std::floor(scroll / kLaneHeight)));
  at->lastLane = std::min(gBench.view.lanes - 1, int(std::ceil((scroll + lanesHeight) / kLaneHeight)));
}

bool pointerInTrack(const TimelineLayout& at, ImVec2 mouse) {
  return mouse.x >= at.t.left && mouse.x < at.t.right && mouse.y >= at.rulerTop && mouse.y < at.lanesBottom;
}

// Wheel zooms around the pointer; Shift+wheel and the middle button pan;
// Ctrl+wheel over the lanes scrolls them, and nothing else.
void zoomAndScroll(TimelineLayout* at, double showEnd) {
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 mouse = io.MousePos;
  Track& t = at->t;
  BenchView& v = gBench.view;
  const bool inTrack = pointerInTrack(*at, mouse);
  const bool laneWheel = io.KeyCtrl && mouse.y >= at->lanesTop;
  clampView(showEnd);
  t.from = v.from;
  t.to = v.to;
  if (inTrack && io.MouseWheel != 0 && !laneWheel) {
    double ms = t.msAt(mouse.x);
    if (io.KeyShift) {
      double shift = -io.MouseWheel * 0.1 * (t.to - t.from);
      v.from += shift;
      v.to += shift;
    } else {
      double f = std::pow(0.8, io.MouseWheel);
      v.from = ms - (ms - t.from) * f;
      v.to = ms + (t.to - ms) * f;
    }
  }
  if (inTrack && io.MouseWheelH != 0) {
    double shift = io.MouseWheelH * 0.1 * (t.to - t.from);
    v.from += shift;
    v.to += shift;
  }
  if (ImGui::IsMouseDown(ImGuiMouseButton_Middle) && io.MouseDelta.x != 0 && inTrack) {
    double shift = -io.MouseDelta.x * (t.to - t.from) / (t.right - t.left);
    v.from += shift;
    v.to += shift;
  }
  clampView(showEnd);
  t.from = v.from;
  t.to = v.to;
  if (inTrack && laneWheel && io.MouseWheel != 0) v.laneScroll -= io.MouseWheel * kLaneHeight * 3;
  placeLanes(at);
}

// The bar under the pointer: in the lane it is over, the first line in view
// whose bar (two pixels wider each side) holds it. None while a bar or the
// playhead is dragged.
void findHovered(const TimelineLayout& at) {
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const Track& t = at.t;
  BenchView& v = gBench.view;
  v.hovered = -1;
  if (!pointerInTrack(at, mouse) || gBench.input.scrubbing || gBench.dragIndex >= 0 || mouse.y < at.lanesTop) return;
  const double pxPerMs = (t.right - t.left) / (t.to - t.from);
  for (int k = at.firstLane; k <= at.lastLane; ++k) {
    const float top = at.laneTop(k);
    if (mouse.y < top || mouse.y >= top + kBarHeight) continue;
    const std::vector<LaneItem>& in = v.laneLines[size_t(k)];
    auto it = std::lower_bound(in.begin(), in.end(), t.from - 2 / pxPerMs,
                               [](const LaneItem& item, double ms) { return item.endMs < ms; });
    for (; it != in.end() && it->startMs <= t.to + 2 / pxPerMs; ++it) {
      const float x0 = t.xOf(it->startMs), x1 = std::max(t.xOf(it->endMs), x0 + 2);
      if (mouse.x < x0 - 2) break;  // the starts only rise from here
      if (mouse.x < x1 + 2) {
        v.hovered = it->index;
        v.hoveredTop = top;
        return;
      }
    }
  }
}

// The marker flag under the pointer on the ruler (a statement of the shown
// document), or -1.
int markerAt(const TimelineLayout& at, ImVec2 mouse) {
  if (!gBench.document || mouse.y < at.rulerTop || mouse.y >= at.rulerTop + kWorkbenchRulerHeight) return -1;
  const auto& statements = gBench.document->statements;
  for (size_t i = 0; i < statements.size(); ++i) {
    if (statements[i].kind != StatementKind::Marker || !statements[i].complete) continue;
    const float x = at.t.xOf(samplesToMs(statements[i].samples[0]));
    if (mouse.x >= x - 4 && mouse.x <= x + 10) return int(i);
  }
  return -1;
}

// A press on a bar selects its line and takes hold of it (Ctrl: in or out of
// the selection; Shift: every line between); one on a bar of a selection of
// many takes hold of them all. One on a marker's flag selects it and takes
// hold of it (a double click renames it). One on the ruler, or on the
// playhead elsewhere, jumps there and scrubs while held; one on empty lane
// space draws a box.
void pressOnTimeline(const TimelineLayout& at, const WorkbenchView& view) {
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const ImGuiIO& io = ImGui::GetIO();
  BenchInput& in = gBench.input;
  if (!ImGui::IsMouseClicked(ImGuiMouseButton_Left) || !pointerInTrack(at, mouse)) return;
  const int hovered = gBench.view.hovered;
  if (const int marker = markerAt(at, mouse); marker >= 0) {
    BenchMarkers& m = gBench.markers;
    const bool again = m.selected == marker && m.in == gBench.document;
    m.selected = marker;
    m.in = gBench.document;
    // Timed here: paused, the panels may see both presses of a quick double
    // click in frames far apart or in one.
    const auto now = std::chrono::steady_clock::now();
    const bool twice = again && now - m.pressedAt < std::chrono::milliseconds(450);
    m.pressedAt = now;
    if (twice || ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      m.renaming = marker;
      m.focusName = true;
      const std::string_view name = markerName(*gBench.document, gBench.document->statements[size_t(marker)]);
      std::snprintf(m.name, sizeof m.name, "%.*s", int(std::min<size_t>(name.size(), sizeof m.name - 1)), name.data());
      return;
    }
    m.dragged = marker;
    m.dragFromX = mouse.x;
    m.dragSample = gBench.document->statements[size_t(marker)].samples[0];
    return;
  }
  gBench.markers.selected = -1;
  if (hovered >= 0) {
    if (io.KeyCtrl) {
      toggleSelected(hovered);
      return;
    }
    if (io.KeyShift) {
      selectThrough(hovered);
      return;
    }
    if (!isChosen(hovered) || gBench.chosen.size() < 2) select(hovered);
    gBench.dragIndex = hovered;
    in.grip = gripAt(at.t, size_t(hovered), gBench.view.hoveredTop, mouse);
    in.dragFromX = mouse.x;
    const WorkbenchLine& l = gBench.lines[size_t(hovered)];
    std::copy(std::begin(l.samples), std::end(l.samples), in.dragSamples);
  } else if (mouse.y < at.rulerTop + kWorkbenchRulerHeight || std::fabs(mouse.x - at.t.xOf(view.nowMs)) <= 6) {
    in.scrubbing = true;
    in.scrubbed = false;
    in.lastScrub = -1;
    in.followFrames = 0;
    in.followSeconds = 0;
  } else if (mouse.y >= at.lanesTop) {
    gBench.boxing = true;
    gBench.boxX0 = mouse.x;
    gBench.boxY0 = mouse.y;
  }
}

// The box drawn on empty lane space: let go, the lines whose bars it touches
// are selected (Ctrl: added to the selection).
void boxSelect(const TimelineLayout& at) {
  if (!gBench.boxing || ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
  gBench.boxing = false;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const float x0 = std::min(gBench.boxX0, mouse.x), x1 = std::max(gBench.boxX0, mouse.x);
  const float y0 = std::min(gBench.boxY0, mouse.y), y1 = std::max(gBench.boxY0, mouse.y);
  if (x1 - x0 < 3 && y1 - y0 < 3) {
    if (!ImGui::GetIO().KeyCtrl) select(-1);
    return;
  }
  const double from = at.t.msAt(x0), to = at.t.msAt(x1);
  std::vector<int> picked = ImGui::GetIO().KeyCtrl ? gBench.chosen : std::vector<int>{};
  for (int k = 0; k < gBench.view.lanes; ++k) {
    const float top = at.laneTop(k);
    if (top + kBarHeight < y0 || top > y1) continue;
    for (const LaneItem& item : gBench.view.laneLines[size_t(k)])
      if (item.startMs <= to && item.endMs >= from) picked.push_back(item.index);
  }
  selectMany(picked);
}

// A scene dragged from the palette, let go over the timeline: inserted there.
void dropScene(const TimelineLayout& at, const WorkbenchView& view, WorkbenchAction* action) {
  BenchPalette& p = gBench.palette;
  if (p.dragRow < 0 || ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
  const int row = p.dragRow;
  p.dragRow = -1;
  const ImGuiIO& io = ImGui::GetIO();
  if (!pointerInTrack(at, io.MousePos)) return;
  const int64_t at64 = std::llround(std::max(0.0, at.t.msAt(io.MousePos.x)) * kGridRate / 1000.0);
  const uint32_t sample = uint32_t(std::min<int64_t>(at64, std::numeric_limits<uint32_t>::max()));
  insertScene(row, io.KeyAlt ? sample : snapToGrid(view.grid, sample, io.KeyShift ? 4 : 1), view, action);
}

// A marker held follows the pointer on the grid; let go, it is written there.
void dragMarker(const TimelineLayout& at, const WorkbenchView& view, WorkbenchAction* action) {
  BenchMarkers& m = gBench.markers;
  if (m.dragged < 0) return;
  if (!gBench.document || size_t(m.dragged) >= gBench.document->statements.size() ||
      gBench.document->statements[size_t(m.dragged)].kind != StatementKind::Marker) {
    m.dragged = -1;
    return;
  }
  const ImGuiIO& io = ImGui::GetIO();
  const int64_t delta = std::llround((at.t.msAt(io.MousePos.x) - at.t.msAt(m.dragFromX)) * kGridRate / 1000.0);
  const uint32_t from = gBench.document->statements[size_t(m.dragged)].samples[0];
  const int64_t to = std::clamp<int64_t>(int64_t(from) + delta, 0, std::numeric_limits<uint32_t>::max());
  m.dragSample = io.KeyAlt ? uint32_t(to) : snapToGrid(view.grid, uint32_t(to), io.KeyShift ? 4 : 1);
  if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
  const int statement = m.dragged;
  m.dragged = -1;
  if (std::fabs(io.MousePos.x - m.dragFromX) >= 3 && m.dragSample != from) moveMarker(statement, m.dragSample, action);
}

// A bar held follows the pointer; let go, one moved by at least a few
// pixels is written where it was shown.
void dragBar(const TimelineLayout& at, const WorkbenchView& view, WorkbenchAction* action) {
  if (gBench.dragIndex < 0) return;
  ImGuiIO& io = ImGui::GetIO();
  BenchInput& in = gBench.input;
  if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    draggedTimes(at.t, view.grid, io.MousePos.x, io.KeyAlt, io.KeyShift, in.dragSamples);
    return;
  }
  const size_t index = size_t(gBench.dragIndex);
  uint32_t samples[4];
  draggedTimes(at.t, view.grid, io.MousePos.x, io.KeyAlt, io.KeyShift, samples);
  gBench.dragIndex = -1;
  const uint32_t* was = gBench.lines[index].samples;
  if (std::fabs(io.MousePos.x - in.dragFromX) < 3 || std::equal(samples, samples + 4, was)) return;
  if (gBench.chosen.size() > 1 && isChosen(int(index))) {
    // A selection of many: the body moves them all; Alt on an end stretches
    // them all about their first start.
    if (in.grip == Grip::Body) return moveChosenBy(int64_t(samples[0]) - int64_t(was[0]), action);
    if (in.grip == Grip::End && io.KeyAlt) {
      uint32_t lastEnd = 0;
      for (int i : gBench.chosen) lastEnd = std::max(lastEnd, gBench.lines[size_t(i)].samples[1]);
      const int64_t to = int64_t(lastEnd) + int64_t(samples[1]) - int64_t(was[1]);
      return stretchChosen(uint32_t(std::clamp<int64_t>(to, 0, std::numeric_limits<uint32_t>::max())), action);
    }
  }
  writeTimes(index, samples, action);
}

// The playhead dragged: the press jumps exactly, the frames while dragging
// are approximate, the release asks for the exact frame where it ended.
void scrubPlayhead(const TimelineLayout& at, double showEnd, WorkbenchAction* action) {
  BenchInput& in = gBench.input;
  if (!in.scrubbing) return;
  int64_t ms = std::llround(std::clamp(at.t.msAt(ImGui::GetIO().MousePos.x), 0.0, showEnd));
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    in.scrubbing = false;
    if (in.scrubbed) action->seekMs = in.lastScrub;
    if (in.followFrames >= 10)
      std::fprintf(stderr, "orvelle: the drag showed %.0f frames a second (%d frames while the pointer moved)\n",
                   in.followFrames / in.followSeconds, in.followFrames);
    return;
  }
  if (ms == in.lastScrub) return;
  if (in.lastScrub < 0) {
    action->seekMs = ms;
    in.lastScrubAt = std::chrono::steady_clock::now();
    in.lastScrub = ms;
    return;
  }
  action->scrubMs = ms;
  in.scrubbed = true;
  in.lastScrub = ms;
  // A pause of the hand is not a slow frame.
  auto now = std::chrono::steady_clock::now();
  double gap = std::chrono::duration<double>(now - in.lastScrubAt).count();
  if (gap < 0.25) {
    ++in.followFrames;
    in.followSeconds += gap;
  }
  in.lastScrubAt = now;
}

ImU32 barFill(size_t index) {
  return gBench.costView ? costColour(index) : sceneColour(gBench.lines[index].row, 0.85f);
}

// The lanes in view, and in each only the lines in view: the cost stays with
// what is on screen, however long the script. Lines under two pixels wide
// side by side are drawn as one run.
void drawLanes(ImDrawList* dl, const TimelineLayout& at) {
  const Track& t = at.t;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const bool inTrack = pointerInTrack(at, mouse);
  const double pxPerMs = (t.right - t.left) / (t.to - t.from);
  const auto& lines = gBench.lines;
  for (int k = at.firstLane; k <= at.lastLane; ++k) {
    const float top = at.laneTop(k);
    const bool pointerHere = inTrack && !gBench.input.scrubbing && gBench.dragIndex < 0 && mouse.y >= top &&
                             mouse.y < top + kBarHeight && mouse.y >= at.lanesTop;
    const std::vector<LaneItem>& in = gBench.view.laneLines[size_t(k)];
    // A lane's lines follow one another: its ends rise with its starts.
    auto it = std::lower_bound(in.begin(), in.end(), t.from - 2 / pxPerMs,
                               [](const LaneItem& item, double ms) { return item.endMs < ms; });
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
      if (x1 - x0 > 2) {
        flushRun();
        drawBar(dl, t, lines[i], top, isChosen(int(i)), int(i) == gBench.view.hovered, barFill(i));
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
        runFill = barFill(i);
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
    const int k = gBench.view.lane[size_t(index)];
    if (k < at.firstLane || k > at.lastLane) return;
    WorkbenchLine l = lines[size_t(index)];
    if (index == gBench.dragIndex) {
      // Drawn where the drag would put it.
      const uint32_t* dragged = gBench.input.dragSamples;
      l.startMs = samplesToMs(dragged[0]);
      l.endMs = samplesToMs(dragged[1]);
      l.fadeInEndMs = samplesToMs(dragged[2]);
      l.fadeOutStartMs = samplesToMs(dragged[3]);
    }
    drawBar(dl, t, l, at.laneTop(k), isChosen(index), hover, barFill(size_t(index)));
  };
  // A selection of many dragged by its body: the others go along, outlined.
  const int dragging = gBench.dragIndex;
  if (dragging >= 0 && gBench.input.grip == Grip::Body && gBench.chosen.size() > 1 && isChosen(dragging)) {
    const double shiftMs = (double(gBench.input.dragSamples[0]) - double(lines[size_t(dragging)].samples[0])) * 1000.0 /
                           kGridRate;
    for (int i : gBench.chosen) {
      const int k = gBench.view.lane[size_t(i)];
      if (i == dragging || k < at.firstLane || k > at.lastLane) continue;
      const WorkbenchLine& l = lines[size_t(i)];
      const float x0 = t.xOf(l.startMs + shiftMs), x1 = std::max(t.xOf(l.endMs + shiftMs), x0 + 2);
      const float top = at.laneTop(k);
      dl->AddRectFilled(ImVec2(x0, top), ImVec2(x1, top + kBarHeight), sceneColour(l.row, 0.45f));
      dl->AddRect(ImVec2(x0 - 1, top - 1), ImVec2(x1 + 1, top + kBarHeight + 1), IM_COL32(255, 255, 255, 255), 0, 0,
                  2.0f);
    }
  }
  const int hovered = gBench.view.hovered;
  drawOnTop(gBench.selected, gBench.selected == hovered);
  if (hovered != gBench.selected) drawOnTop(hovered, true);
  if (gBench.dragIndex != gBench.selected) drawOnTop(gBench.dragIndex, true);
}

// The markers on the ruler: a flag with its name at each, the selected one
// bright, a dragged one where the drag puts it. A double-clicked one has a
// field for its name; Enter writes it.
void drawMarkers(ImDrawList* dl, const TimelineLayout& at) {
  if (!gBench.document) return;
  const Track& t = at.t;
  const BenchMarkers& m = gBench.markers;
  const auto& statements = gBench.document->statements;
  for (size_t i = 0; i < statements.size(); ++i) {
    const ScriptStatement& s = statements[i];
    if (s.kind != StatementKind::Marker || !s.complete) continue;
    const uint32_t sample = int(i) == m.dragged ? m.dragSample : s.samples[0];
    const float x = t.xOf(samplesToMs(sample));
    if (x < t.left - 1 || x > t.right) continue;
    const bool selected = int(i) == m.selected && m.in == gBench.document;
    const ImU32 colour = selected ? IM_COL32(255, 220, 90, 255) : IM_COL32(230, 170, 60, 255);
    dl->AddLine(ImVec2(x, at.rulerTop), ImVec2(x, at.lanesBottom), (colour & 0x00ffffff) | 0x70000000, 1.0f);
    dl->AddTriangleFilled(ImVec2(x, at.rulerTop), ImVec2(x + 8, at.rulerTop + 5), ImVec2(x, at.rulerTop + 10), colour);
    const std::string_view name = markerName(*gBench.document, s);
    const std::string shown(name.substr(0, 40));
    const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
    dl->AddRectFilled(ImVec2(x + 9, at.rulerTop + 17), ImVec2(x + 11 + size.x, at.rulerTop + 17 + size.y),
                      IM_COL32(38, 38, 44, 255));
    dl->AddText(ImVec2(x + 10, at.rulerTop + 17), colour, shown.c_str());
  }
}

// The name field of the marker being renamed, in a small popup at its flag:
// Enter writes it, a click elsewhere lets it go unwritten.
void renameField(const TimelineLayout& at, WorkbenchAction* action) {
  BenchMarkers& m = gBench.markers;
  if (m.renaming < 0) return;
  if (!gBench.document || size_t(m.renaming) >= gBench.document->statements.size() ||
      gBench.document->statements[size_t(m.renaming)].kind != StatementKind::Marker) {
    m.renaming = -1;
    return;
  }
  if (m.focusName) {
    const float x = at.t.xOf(samplesToMs(gBench.document->statements[size_t(m.renaming)].samples[0]));
    ImGui::SetNextWindowPos(ImVec2(std::min(x + 10, at.t.right - 240), at.rulerTop + 12));
    ImGui::OpenPopup("rename marker");
    m.focusName = false;
  }
  if (!ImGui::BeginPopup("rename marker")) {
    m.renaming = -1;
    return;
  }
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(220);
  if (ImGui::InputText("##marker", m.name, sizeof m.name,
                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
    const int statement = m.renaming;
    m.renaming = -1;
    ImGui::CloseCurrentPopup();
    renameMarker(statement, m.name, action);
  }
  ImGui::EndPopup();
}

void drawTimeline(ImDrawList* dl, const TimelineLayout& at, const WorkbenchView& view) {
  const Track& t = at.t;
  // The loop range behind everything.
  if (view.loop) {
    float a = std::max(t.xOf(view.loopFromMs), t.left), b = std::min(t.xOf(view.loopToMs), t.right);
    if (b > a) dl->AddRectFilled(ImVec2(a, at.rulerTop), ImVec2(b, at.lanesBottom), IM_COL32(60, 90, 160, 60));
  }
  drawRuler(dl, t, at.rulerTop, view);
  drawWave(dl, t, at.waveTop);
  dl->PushClipRect(ImVec2(t.left, at.lanesTop), ImVec2(t.right, at.lanesBottom), true);
  drawLanes(dl, at);
  dl->PopClipRect();
  // The lanes' scroll bar, when they do not fit.
  const float lanesHeight = at.lanesBottom - at.lanesTop;
  const float content = float(gBench.view.lanes) * kLaneHeight;
  if (content > lanesHeight) {
    float barH = lanesHeight * lanesHeight / content, barY = at.lanesTop + gBench.view.laneScroll / content * lanesHeight;
    dl->AddRectFilled(ImVec2(t.right + 4, barY), ImVec2(t.right + 10, barY + barH), IM_COL32(120, 120, 120, 255));
  }
  drawMarkers(dl, at);
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  if (gBench.boxing) {
    dl->AddRectFilled(ImVec2(std::min(gBench.boxX0, mouse.x), std::min(gBench.boxY0, mouse.y)),
                      ImVec2(std::max(gBench.boxX0, mouse.x), std::max(gBench.boxY0, mouse.y)), IM_COL32(120, 160, 255, 40));
    dl->AddRect(ImVec2(std::min(gBench.boxX0, mouse.x), std::min(gBench.boxY0, mouse.y)),
                ImVec2(std::max(gBench.boxX0, mouse.x), std::max(gBench.boxY0, mouse.y)), IM_COL32(120, 160, 255, 200));
  }
  if (gBench.palette.dragRow >= 0 && pointerInTrack(at, mouse)) {
    dl->AddLine(ImVec2(mouse.x, at.rulerTop), ImVec2(mouse.x, at.lanesBottom), IM_COL32(120, 220, 255, 255), 2.0f);
    dl->AddText(ImVec2(mouse.x + 4, at.lanesTop), IM_COL32(120, 220, 255, 255), kSceneTable[gBench.palette.dragRow].name);
  }
  // The playhead over all of it.
  const float playX = t.xOf(view.nowMs);
  if (playX >= t.left && playX <= t.right)
    dl->AddLine(ImVec2(playX, at.rulerTop), ImVec2(playX, at.lanesBottom), IM_COL32(255, 70, 70, 255), 2.0f);
  if (gBench.view.hovered >= 0) {
    const WorkbenchLine& l = gBench.lines[size_t(gBench.view.hovered)];
    ImGui::BeginTooltip();
    const std::string& text =
        l.line >= 1 && size_t(l.line) <= gBench.scriptLines.size() ? gBench.scriptLines[size_t(l.line) - 1] : "";
    ImGui::Text("%d: %s", l.line, shownText(text).c_str());
    ImGui::EndTooltip();
  }
}

// The ruler, track and lanes below the show: the hand first (the view
// zoomed or scrolled, the bar under the pointer, a press, a drag written
// back when let go, a scrub), then what it left drawn.
void timelinePanel(const WorkbenchView& view, int winW, int winH, WorkbenchAction* action) {
  ImGui::SetNextWindowPos(ImVec2(0, kShowH));
  ImGui::SetNextWindowSize(ImVec2(float(winW), float(winH - kShowH)));
  ImGui::Begin("timeline", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse);
  const double showEnd = gBench.show->endMs;
  TimelineLayout at = timelineLayout(winW, winH);
  zoomAndScroll(&at, showEnd);
  findHovered(at);
  dragBar(at, view, action);
  dragMarker(at, view, action);
  boxSelect(at);
  dropScene(at, view, action);
  if (!ImGui::GetIO().WantTextInput || gBench.markers.renaming < 0) pressOnTimeline(at, view);
  scrubPlayhead(at, showEnd, action);
  drawTimeline(ImGui::GetWindowDrawList(), at, view);
  renameField(at, action);
  ImGui::End();
}

// Time `k` of a line as the script writes it (samples, m:ss.mmm or a bar
// time), or its samples when the text does not hold it any more.
std::string writtenTime(const WorkbenchLine& l, int k) {
  if (gBench.document) {
    const std::string_view written = spanText(*gBench.document, l.times[k]);
    uint32_t sample = 0;
    std::string why;
    if (!written.empty() && written.size() < 32 &&
        readScriptTime(written, gBench.document->tempo, &sample, &why) && sample == l.samples[k])
      return std::string(written);
  }
  return std::to_string(l.samples[k]);
}

// The param typed over (Enter writes it), and each texture picked from the
// show's declared aliases or the folder's pictures, shown by alias.
void paramAndTextures(const WorkbenchLine& l, size_t index, WorkbenchAction* action) {
  const SceneDescriptor& row = kSceneTable[l.row];
  const ScriptStatement* s = gBench.document && size_t(l.statement) < gBench.document->statements.size()
                                 ? &gBench.document->statements[size_t(l.statement)]
                                 : nullptr;
  char param[64] = {};
  if (s && s->fields.size() > 5) {
    const std::string_view written = spanText(*gBench.document, s->fields[5]);
    std::snprintf(param, sizeof param, "%.*s", int(std::min<size_t>(written.size(), sizeof param - 1)), written.data());
  } else {
    std::snprintf(param, sizeof param, "%d", l.param);
  }
  ImGui::Text("%-15s", "param");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(110);
  if (ImGui::InputText("##param", param, sizeof param,
                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll))
    setParam(int(index), param, action);
  ImGui::SameLine();
  ImGui::TextDisabled("%s", row.paramMeans);
  const std::vector<std::string> aliases = lineAliases(l);
  const std::vector<std::string> declared = declaredTextures();
  ImGui::Text("%-15s", "textures");
  ImGui::SameLine();
  ImGui::TextDisabled("%s", row.texturesMean);
  // One more slot than the line has, to add a texture.
  for (size_t k = 0; k <= aliases.size() && k < 8; ++k) {
    ImGui::PushID(int(k) + 100);
    ImGui::SetNextItemWidth(140);
    const char* shown = k < aliases.size() ? aliases[k].c_str() : "+ add";
    if (k % 4) ImGui::SameLine();
    if (ImGui::BeginCombo("##texture", shown)) {
      for (const std::string& alias : declared)
        if (ImGui::Selectable(alias.c_str(), k < aliases.size() && aliases[k] == alias))
          setTexture(int(index), int(k), alias, false, action);
      const std::vector<std::string> files = folderPictures();
      if (!files.empty()) ImGui::Separator();
      for (const std::string& file : files) {
        bool known = false;
        for (const ScriptStatement& t : gBench.document->statements)
          known |= t.kind == StatementKind::Texture && t.fields.size() >= 3 && spanText(*gBench.document, t.fields[1]) == file;
        if (known) continue;
        if (ImGui::Selectable((file + "  (declare it)").c_str())) setTexture(int(index), int(k), file, true, action);
      }
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
}

// Drawing order is script order: which lines playing now the line draws over
// (those before it) and under (those after it).
void drawingOrder(const WorkbenchLine& l, const WorkbenchView& view) {
  std::string over, under;
  for (size_t i = 0; i < gBench.lines.size(); ++i) {
    const WorkbenchLine& o = gBench.lines[i];
    if (int(i) == gBench.selected || o.startMs > view.nowMs || view.nowMs >= o.endMs || kSceneTable[o.row].stateOnly)
      continue;
    std::string& into = o.statement < l.statement ? over : under;
    if (into.size() > 200) continue;
    into += (into.empty() ? "" : ", ") + std::to_string(o.line) + " " + kSceneTable[o.row].name;
  }
  ImGui::TextWrapped("draws over  %s", over.empty() ? "-" : over.c_str());
  ImGui::TextWrapped("draws under %s", under.empty() ? "-" : under.c_str());
  ImGui::TextDisabled("(of the lines playing here; Alt+Up / Alt+Down: earlier / later in the script)");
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
  if (gBench.palette.open) {
    palettePanel(view, action);
    ImGui::End();
    return;
  }
  if (gBench.selected < 0 || size_t(gBench.selected) >= gBench.lines.size()) {
    ImGui::TextDisabled("No line selected: Down / Up pick among the lines playing,");
    ImGui::TextDisabled("a click on a bar picks it. P: the scene palette. F1: keys.");
    ImGui::End();
    return;
  }
  const WorkbenchLine& l = gBench.lines[size_t(gBench.selected)];
  const SceneDescriptor& row = kSceneTable[l.row];
  if (gBench.chosen.size() > 1)
    ImGui::Text("%zu lines selected; this one:", gBench.chosen.size());
  ImGui::Text("line %d  %s%s", l.line, row.name, row.stateOnly ? "  (state only)" : "");
  ImGui::SameLine();
  ImGui::TextDisabled("%s", row.about);
  if (l.line >= 1 && size_t(l.line) <= gBench.scriptLines.size())
    ImGui::TextWrapped("%s", shownText(gBench.scriptLines[size_t(l.line) - 1]).c_str());
  ImGui::Separator();
  // Each time as written to type over (samples, m:ss.mmm or a bar time; Enter
  // writes it in the form the script has), with where it falls.
  const char* names[4] = {"start", "end", "fade in end", "fade out start"};
  const size_t index = size_t(gBench.selected);
  for (int k = 0; k < 4; ++k) {
    // Typed as text: what does not fit 32 bits is refused, never wrapped.
    char typed[32];
    std::snprintf(typed, sizeof typed, "%s", writtenTime(l, k).c_str());
    ImGui::PushID(k);
    ImGui::Text("%-15s", names[k]);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    // A click selects the whole number, so what is typed replaces it.
    if (ImGui::InputText("##samples", typed, sizeof typed,
                         ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
      uint32_t samples[4];
      std::string error;
      if (!typedTime(l.samples, k, typed, fadesWithItsTimes(row), samples, &error, view.grid))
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
  paramAndTextures(l, index, action);
  drawingOrder(l, view);
  ImGui::End();
}

void helpPanel(const WorkbenchView& view) {
  // Over the side panel, not over the show's pixels.
  ImGui::SetNextWindowPos(ImVec2(kShowW + 8, 8), ImGuiCond_Appearing);
  ImGui::Begin("Keys (F1 closes)", &gBench.view.help, ImGuiWindowFlags_AlwaysAutoResize);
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
                           "Side panel: type a time (samples, m:ss.mmm or b17.3), Enter writes it",
                           "  the param the same way; textures from the show's or the folder's pictures",
                           "Ctrl+click a bar: add / remove it; Shift+click: every line between",
                           "Drag on empty lane space: select the lines in the box",
                           "Drag a selected bar: move the selection; Alt+drag its end: stretch it",
                           "P           scene palette: type to filter, Enter inserts at the playhead,",
                           "            or drag a scene onto the timeline",
                           "Ctrl+D      duplicate the selection after itself",
                           "Delete      delete the selection (or the selected marker)",
                           "Shift+Delete  ripple delete: later lines close the gap",
                           "Ctrl+X C V  cut / copy / paste at the playhead (the clipboard is text)",
                           "S           split the selected line at the playhead",
                           "K           a marker at the playhead; drag it; double click renames it",
                           "Alt+Up Down draw the selection earlier / later (script order)",
                           "  times at the playhead snap to beats; Shift: quarter beats; Alt: free"})
    ImGui::TextUnformatted(line);
  ImGui::Separator();
  ImGui::TextUnformatted("Player");
  for (int i = 0; i < view.playerKeyCount; ++i)
    if (std::string(view.playerKeys[i]).rfind("F1", 0) != 0) ImGui::TextUnformatted(view.playerKeys[i]);
  ImGui::End();
}

}  // namespace bench
