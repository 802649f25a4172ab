// The scene palette: the scene table's rows grouped, each with what it does
// and what its param, fades and textures mean, narrowed by a typed filter.
// Enter inserts the scene the palette points at, at the playhead; a scene
// dragged onto the timeline goes where it is let go (the timeline panel
// takes the drop).
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "scenes/scenes.h"
#include "workbench/workbench.h"
#include "workbench/workbench_parts.h"

namespace bench {

namespace {

bool containsFolded(const char* text, const char* word, size_t length) {
  const size_t n = std::strlen(text);
  for (size_t i = 0; i + length <= n; ++i) {
    size_t k = 0;
    while (k < length && std::tolower((unsigned char)text[i + k]) == std::tolower((unsigned char)word[k])) ++k;
    if (k == length) return true;
  }
  return false;
}

}  // namespace

// Every blank-separated word of the filter is found, in any case, in the
// scene's name, group or description.
bool paletteMatches(const SceneDescriptor& row, const char* filter) {
  for (const char* at = filter; *at;) {
    while (*at == ' ') ++at;
    const char* end = at;
    while (*end && *end != ' ') ++end;
    const size_t length = size_t(end - at);
    if (length > 0 && !containsFolded(row.name, at, length) &&
        !containsFolded(kSceneGroupNames[size_t(row.group)], at, length) && !containsFolded(row.about, at, length))
      return false;
    at = end;
  }
  return true;
}

void palettePanel(const WorkbenchView& view, WorkbenchAction* action) {
  BenchPalette& p = gBench.palette;
  ImGui::TextUnformatted("Scenes (P closes): Enter inserts at the playhead, or drag one onto the timeline");
  if (p.focusFilter) {
    ImGui::SetKeyboardFocusHere();
    p.focusFilter = false;
  }
  ImGui::SetNextItemWidth(-1);
  bool enter = ImGui::InputTextWithHint("##filter", "type to filter", p.filter, sizeof p.filter,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::IsItemActive() && p.typing) {
    p.typing = false;  // the field takes the keys from here
    enter |= p.enterPending;
    p.enterPending = false;
  }
  // The scene Enter takes: the one picked if it is still listed, else the first listed.
  if (p.row < 0 || !paletteMatches(kSceneTable[p.row], p.filter)) {
    p.row = -1;
    for (int r = 0; r < kSceneCount && p.row < 0; ++r)
      if (paletteMatches(kSceneTable[r], p.filter)) p.row = r;
  }
  if (enter) {
    if (p.row < 0) {
      say(std::string("no scene matches \"") + p.filter + "\"", true);
    } else {
      const ImGuiIO& io = ImGui::GetIO();
      const uint8_t mods = uint8_t((io.KeyShift ? kModShift : 0) | (io.KeyAlt ? kModAlt : 0));
      insertScene(p.row, placedSample(view, mods), view, action);
    }
    // The field lets go, so the keys (Ctrl+D, Delete, P) act on the new line.
    ImGui::SetWindowFocus(nullptr);
  }
  ImGui::BeginChild("scenes", ImVec2(0, 0), false);
  for (size_t g = 0; g < std::size(kSceneGroupNames); ++g) {
    bool headed = false;
    for (int r = 0; r < kSceneCount; ++r) {
      const SceneDescriptor& row = kSceneTable[r];
      if (size_t(row.group) != g || !paletteMatches(row, p.filter)) continue;
      if (!headed) {
        ImGui::TextDisabled("%s", kSceneGroupNames[g]);
        headed = true;
      }
      ImGui::PushID(r);
      std::string label = row.name;
      label.resize(std::max<size_t>(label.size(), 13), ' ');
      label += std::string(" ") + row.about;
      if (ImGui::Selectable(label.c_str(), p.row == r, ImGuiSelectableFlags_AllowDoubleClick)) {
        p.row = r;
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
          insertScene(r, placedSample(view, 0), view, action);
      }
      if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) p.dragRow = r;
      if (ImGui::IsItemHovered() && p.dragRow < 0) {
        ImGui::BeginTooltip();
        ImGui::Text("%s: %s", row.name, row.about);
        ImGui::Text("param     %s", row.paramMeans);
        ImGui::Text("fades     %s", row.fadesMean);
        ImGui::Text("textures  %s", row.texturesMean);
        ImGui::EndTooltip();
      }
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

}  // namespace bench
