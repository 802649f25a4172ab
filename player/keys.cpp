// The player's keys: what each does, which front ends have it, and the key
// list F1 and --help show. A new key is a row here and its action in core.cpp
// (or the front end's own); README's key table and the manual page are
// checked against these rows.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "player/player.h"

// Rows in the order of the key list.
const PlayerKey kPlayerKeys[] = {
    {PlatformKey::Space, kNoModifier, PlayerAction::Pause, false, "Space", "pause / play"},
    {PlatformKey::Left, kNoModifier, PlayerAction::Back, false, "Left Right", "back / on 2 s (Shift: 10 s)"},
    {PlatformKey::Right, kNoModifier, PlayerAction::Forward, false, "", ""},
    {PlatformKey::Left, kShift, PlayerAction::BackFar, false, "", ""},
    {PlatformKey::Right, kShift, PlayerAction::ForwardFar, false, "", ""},
    {PlatformKey::Home, kNoModifier, PlayerAction::RangeStart, false, "Home", "to the start of the range"},
    {PlatformKey::PageUp, kNoModifier, PlayerAction::PreviousCut, false, "PgUp PgDn", "previous / next cut"},
    {PlatformKey::PageDown, kNoModifier, PlayerAction::NextCut, false, "", ""},
    {PlatformKey::PageUp, kCtrl, PlayerAction::PreviousBar, false, "Ctrl+PgUp PgDn", "previous / next bar"},
    {PlatformKey::PageDown, kCtrl, PlayerAction::NextBar, false, "", ""},
    {PlatformKey::Left, kCtrl, PlayerAction::PreviousBeat, false, "Ctrl+Left Right", "previous / next beat"},
    {PlatformKey::Right, kCtrl, PlayerAction::NextBeat, false, "", ""},
    {PlatformKey::M, kNoModifier, PlayerAction::Metronome, false, "M", "metronome on / off"},
    {PlatformKey::LeftBracket, kNoModifier, PlayerAction::LoopStart, false, "[ ]", "loop from / to here"},
    {PlatformKey::RightBracket, kNoModifier, PlayerAction::LoopEnd, false, "", ""},
    {PlatformKey::Backspace, kNoModifier, PlayerAction::CommandLineRange, false, "Backspace",
     "the command line's range"},
    {PlatformKey::Tab, kNoModifier, PlayerAction::Overlay, false, "Tab", "overlay: compact, full, off"},
    {PlatformKey::F5, kNoModifier, PlayerAction::Reload, true, "F5", "reload the show folder"},
    {PlatformKey::T, kNoModifier, PlayerAction::Workbench, true, "T", "the timeline workbench"},
    {PlatformKey::F1, kNoModifier, PlayerAction::KeyList, false, "F1", "this list"},
};
const size_t kPlayerKeyCount = std::size(kPlayerKeys);

const KeyListLine kQuitKeyLine = {"Esc", "quit"};

const PlayerKey* findPlayerKey(const KeyPress& press, bool native) {
  const uint8_t held = uint8_t((press.shift ? kShift : 0) | (press.ctrl ? kCtrl : 0));
  const PlayerKey* best = nullptr;
  for (const PlayerKey& row : kPlayerKeys) {
    if (row.key != press.key || (row.modifiers & held) != row.modifiers || (row.nativeOnly && !native)) continue;
    if (!best || row.modifiers > best->modifiers) best = &row;
  }
  return best;
}

namespace {

std::string keyListLine(const char* keys, const char* help) {
  // Keys in a column; the few long ones in a wider one.
  const int width = std::strlen(keys) <= 11 ? 11 : 19;
  char line[120];
  std::snprintf(line, sizeof line, "%-*s %s", width, keys, help);
  return line;
}

}  // namespace

std::vector<std::string> playerKeyList(bool native) {
  std::vector<std::string> lines;
  for (const PlayerKey& row : kPlayerKeys)
    if (row.keys[0] && (native || !row.nativeOnly)) lines.push_back(keyListLine(row.keys, row.help));
  lines.push_back(keyListLine(kQuitKeyLine.keys, kQuitKeyLine.help));
  return lines;
}
