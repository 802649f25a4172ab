// The workbench's input: the window's events as they come (its own keys
// queued, those a typed number needs kept from the player), fed to the
// panels' ImGui context a frame at a time, and its keys applied in order.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "overlay/overlay.h"
#include "platform/platform.h"
#include "timeline/tempo.h"
#include "workbench/workbench.h"
#include "workbench/workbench_parts.h"

namespace bench {

// Mouse and keys go to the panels; the workbench's own keys (Home, End, Up,
// Down, F1, the edits, C) go no further while it is open, nor does any key
// while a number is typed. The player keeps the rest.
// A workbench key pressed: queued behind the others. An edit takes the line
// selected now, unless a Down or Up before it has yet to pick one.
void queueKey(BenchKey key, int steps = 0, uint8_t mods = 0) {
  PendingKey k{key, steps, 0, mods};
  if (key == BenchKey::Move || key == BenchKey::MoveBar) {
    bool picking = false;
    for (const PendingKey& p : gBench.input.keys) picking |= p.key == BenchKey::Down || p.key == BenchKey::Up;
    k.line = picking ? 0 : gBench.selectedLine;
  }
  gBench.input.keys.push_back(k);
}

bool onEvent(const PlatformEvent& event, void*) {
  if (!gBench.active) return false;
  gBench.input.panelEvents.push_back(event);
  // While scrubbing, each move needs one panel frame to ask for its jump; the
  // frame drawn there redraws the panels anyway.
  const bool moving = event.type == PlatformEventType::MouseMove;
  gBench.input.framesWanted = gBench.input.scrubbing && moving ? std::max(gBench.input.framesWanted, 1) : 3;
  // An edit made with the pointer after a key is not timed from that key.
  if (event.type == PlatformEventType::MouseDown) gBench.input.lastKeyAt = {};
  BenchPalette& palette = gBench.palette;
  if (event.type == PlatformEventType::Text && palette.typing) {
    if (palette.eatText) {
      palette.eatText = false;  // the P that opened it
    } else {
      const size_t n = std::strlen(palette.filter);
      std::snprintf(palette.filter + n, sizeof palette.filter - n, "%s", event.text);
    }
    gBench.input.panelEvents.pop_back();
    return true;
  }
  if (event.type == PlatformEventType::Text) return ImGui::GetIO().WantTextInput;
  if (event.type == PlatformEventType::KeyDown && palette.typing && !(event.mods & kModCtrl)) {
    if (event.key == kKeyEnter || event.key == kKeyKeypadEnter) palette.enterPending = true;
    if (event.key == kKeyBackspace && palette.filter[0]) palette.filter[std::strlen(palette.filter) - 1] = 0;
    gBench.input.panelEvents.pop_back();
    return true;
  }
  if (event.type == PlatformEventType::KeyDown || event.type == PlatformEventType::KeyUp) {
    if (event.type == PlatformEventType::KeyDown) gBench.input.lastKeyAt = std::chrono::steady_clock::now();
    if (ImGui::GetIO().WantTextInput) return true;
    const bool press = event.type == PlatformEventType::KeyDown, first = press && !event.repeat;
    const bool shift = event.mods & kModShift, ctrl = event.mods & kModCtrl, alt = event.mods & kModAlt;
    switch (event.key) {
      case 'd':
        if (!ctrl) return false;
        if (first) queueKey(BenchKey::Duplicate);
        return true;
      case kKeyDelete:
        if (first) queueKey(shift ? BenchKey::RippleDelete : BenchKey::Delete);
        return true;
      case 'x':
        if (!ctrl) return false;
        if (first) queueKey(BenchKey::Cut);
        return true;
      case 'v':
        if (!ctrl) return false;
        if (first) queueKey(BenchKey::Paste, 0, event.mods);
        return true;
      case 's':
        if (ctrl) return false;
        if (first) queueKey(BenchKey::Split, 0, event.mods);
        return true;
      case 'k':
        if (ctrl) return false;
        if (first) queueKey(BenchKey::Marker, 0, event.mods);
        return true;
      case 'p':
        if (ctrl) return false;
        // At once, so what is typed next is the filter's.
        if (first) {
          palette.open = !palette.open;
          palette.focusFilter = palette.typing = palette.open;
          palette.eatText = true;
          palette.enterPending = false;
        }
        return true;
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
        if (first) queueKey(ctrl ? BenchKey::Copy : BenchKey::Cost);
        return true;
      case kKeyHome: case kKeyEnd:
        if (press) queueKey(BenchKey::Whole);
        return true;
      case kKeyUp:
        if (press) queueKey(alt ? BenchKey::Earlier : BenchKey::Up);
        return true;
      case kKeyDown:
        if (press) queueKey(alt ? BenchKey::Later : BenchKey::Down);
        return true;
      case kKeyF1:
        if (first) queueKey(BenchKey::Help);
        return true;
      default: return false;
    }
  }
  return false;
}

// The keys pressed, in order, up to the first edit written: the next works
// on the show as read again after it.
void workbenchKeys(const WorkbenchView& view, WorkbenchAction* action) {
  const bool gridWait = !hasGrid(view.grid) && view.gridPending;
  size_t done = 0;
  for (; done < gBench.input.keys.size() && !action->reload; ++done) {
    const PendingKey k = gBench.input.keys[done];
    // Moves by beats wait while the track's tempo is being looked for.
    if ((k.key == BenchKey::Move || k.key == BenchKey::MoveBar) && gridWait) break;
    switch (k.key) {
      case BenchKey::Whole:
        gBench.view.from = 0;
        gBench.view.to = gBench.show->endMs;
        break;
      case BenchKey::Down:
      case BenchKey::Up:
        select(workbenchStepSelection(gBench.lines, view.nowMs, gBench.selected, k.key == BenchKey::Down ? +1 : -1));
        break;
      case BenchKey::Help: gBench.view.help = !gBench.view.help; break;
      case BenchKey::Cost: setCostView(!gBench.costView); break;
      case BenchKey::Move:
      case BenchKey::MoveBar:
        if (gBench.chosen.size() > 1 && (k.line == 0 || k.line == gBench.selectedLine)) {
          // The whole selection, by the beats its earliest line's start moves.
          if (!editable()) break;
          if (!hasGrid(view.grid)) {
            say("no tempo grid: moves by beats and bars need a \"// tempo\" line or the track's tempo", true);
            break;
          }
          uint32_t first = UINT32_MAX;
          for (int i : gBench.chosen) first = std::min(first, gBench.lines[size_t(i)].samples[0]);
          const int beats = k.key == BenchKey::MoveBar ? k.steps * view.grid.beatsPerBar : k.steps;
          moveChosenBy(beatShift(view.grid, first, beats), action);
          break;
        }
        moveLine(view.grid, k.line > 0 ? k.line : gBench.selectedLine,
                 k.key == BenchKey::MoveBar ? k.steps * view.grid.beatsPerBar : k.steps, action);
        break;
      case BenchKey::Undo: undoOrRedo(false, action); break;
      case BenchKey::Redo: undoOrRedo(true, action); break;
      default: composeKey(k, view, action); break;
    }
  }
  gBench.input.keys.erase(gBench.input.keys.begin(), gBench.input.keys.begin() + long(done));
  // Paused, frames are drawn only while something asks for them.
  if (!gBench.input.keys.empty()) gBench.input.framesWanted = std::max(gBench.input.framesWanted, 2);
}

// The pointer's events into the panels' input.
void feedPointer(const PlatformEvent& e) {
  ImGuiIO& io = ImGui::GetIO();
  const bool button = e.button >= 0 && e.button < int(std::size(gBench.input.buttonHeld));
  switch (e.type) {
    case PlatformEventType::MouseMove:
      gBench.input.mouseKnown = true;
      gBench.input.mouseX = float(e.x);
      gBench.input.mouseY = float(e.y);
      break;
    case PlatformEventType::MouseDown:
    case PlatformEventType::MouseUp:
      gBench.input.mouseKnown = true;
      gBench.input.mouseX = float(e.x);
      gBench.input.mouseY = float(e.y);
      if (!button) break;
      gBench.input.buttonHeld[e.button] = e.type == PlatformEventType::MouseDown;
      gBench.input.buttonPressed[e.button] |= e.type == PlatformEventType::MouseDown;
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
  for (; done < gBench.input.panelEvents.size(); ++done) {
    const PlatformEvent& e = gBench.input.panelEvents[done];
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
  gBench.input.panelEvents.erase(gBench.input.panelEvents.begin(), gBench.input.panelEvents.begin() + long(done));
  if (!gBench.input.panelEvents.empty()) gBench.input.framesWanted = std::max(gBench.input.framesWanted, 2);
}

// The rest of the panels' input for a frame: its size, time step and the
// pointer as the events left it, and the pointer's shape.
void preparePanelFrame(int winW, int winH) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(float(winW), float(winH));
  const auto now = std::chrono::steady_clock::now();
  const float step = std::chrono::duration<float>(now - gBench.input.lastFrameAt).count();
  io.DeltaTime = gBench.input.lastFrameAt.time_since_epoch().count() && step > 0 ? step : 1.0f / 60.0f;
  gBench.input.lastFrameAt = now;
  for (size_t b = 0; b < std::size(gBench.input.buttonHeld); ++b) {
    io.MouseDown[b] = gBench.input.buttonHeld[b] || gBench.input.buttonPressed[b];
    gBench.input.buttonPressed[b] = false;
  }
  io.MousePos = gBench.input.mouseKnown ? ImVec2(gBench.input.mouseX, gBench.input.mouseY) : ImVec2(-FLT_MAX, -FLT_MAX);
  // The shape the panels asked for last frame: a text field's I-beam, say.
  const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
  const bool hidden = io.MouseDrawCursor || cursor < 0 || cursor >= ImGuiMouseCursor_COUNT;
  platformSetCursor(hidden ? PlatformCursor::Hidden : PlatformCursor(cursor));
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
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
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
    gBench.input.clipboard = platformClipboardText();
    return gBench.input.clipboard.c_str();
  };
  gBench.gpu.fontTexture = overlayUploadFontAtlas(io.Fonts, true);
  gBench.input.lastFrameAt = {};
}

}  // namespace bench
