// The workbench's composing: the keys and panels' operations (insert,
// duplicate, delete, cut, copy, paste, split, drawing order, group moves and
// stretches, param, textures, markers) run on the shown script document, each
// written through the undo history as one step and shown by one reload, with
// the statements it made selected afterwards.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "timeline/compose.h"
#include "timeline/document.h"
#include "timeline/tempo.h"
#include "workbench/workbench.h"
#include "workbench/workbench_parts.h"

namespace bench {

namespace {

// Built from pakPath at each call, so editableDocument notices through history.path when another
// folder has been opened.
std::string scriptFile() { return (std::filesystem::path(gBench.pakPath) / "veskar.demo").string(); }

// The shown document, ready to be edited: the history open on the file and
// following what the show took since. Null after saying why.
const ScriptDocument* editableDocument(const std::string& what, WorkbenchAction* action) {
  if (!editable()) return nullptr;
  // The history is opened lazily, at the first edit of a folder. Opening starts it empty, so steps
  // recorded for another script cannot be undone into this one.
  if (gBench.history.path != scriptFile()) {
    std::string error;
    if (!historyOpen(&gBench.history, scriptFile(), &error)) {
      say(what + ": " + error, true);
      return nullptr;
    }
  }
  // An edit is computed on the shown text but saved as a change of history.text, so the two must
  // be equal before a caller goes on. When they differ, historyTakeText adopts the shown text,
  // provided the file holds exactly that.
  const std::string& shown = documentText(gBench.document);
  std::string dropped;
  if (!gBench.document || (gBench.history.text != shown && !historyTakeText(&gBench.history, shown, &dropped))) {
    say(what + ": the script on disk is not the one shown (changed since it was read, or with errors the show "
               "does not take: see the reload's messages); nothing written",
        true);
    // Nothing is written, but the reload brings the show up to what the disk holds, so that a
    // later try can start from there.
    action->reload = true;
    return nullptr;
  }
  // Losing the undo steps does not stop the edit: the base text is right again, so the user is
  // told and the document is still handed out.
  if (!dropped.empty()) say(dropped, true);
  return gBench.document.get();
}

// Reports a refusal reached before anything was written. The result is false throughout; the
// callers here ignore it or cast it to void so they can return in one statement.
bool refuse(const std::string& what, const std::string& why) {
  say(what + ": " + why + "; nothing changed", true);
  return false;
}

}  // namespace

// The common end of the operations here. It expects `edit` to be built on the document
// editableDocument returned, since historySave records the difference from history.text as one
// undo step.
void writeEdit(const std::string& what, ComposeEdit&& edit, WorkbenchAction* action) {
  std::string error;
  // An edit that reproduces the text, such as setting a param to the value it has, must not add an
  // empty step or drop what could be redone.
  if (edit.document.text == gBench.history.text) {
    say(what + ": nothing to change", false);
    return;
  }
  if (!historySave(&gBench.history, edit.document.text, &error)) {
    say(what + ": " + error, true);
    // Both messages historySave gives for a file changed on disk start with these words. The shown
    // script is then out of date and is read again; after other errors it still stands, so no
    // reload is asked for.
    if (error.rfind("the script changed on disk", 0) == 0) action->reload = true;
    return;
  }
  // One shared object serves the marker state, the selection and the reload, because composeKey
  // compares document pointers, not text. The moves leave edit.document empty, so its text has to
  // be compared and saved before this line.
  auto document = std::make_shared<const ScriptDocument>(std::move(edit.document));
  // A selected marker is a statement index, which means something in one document alone. Tying it
  // to the new one keeps Delete from using it until that document is the one shown.
  gBench.markers.in = document;
  // Without a selection of its own the selected lines follow their statements.
  gBench.selectIn = edit.selection.empty() ? nullptr : document;
  gBench.input.editKeyAt = gBench.input.lastKeyAt;
  gBench.shownAfterKey = document;
  // Moved after selectIn has looked at whether the selection is empty; the other way round it
  // would look empty every time.
  gBench.selectStatements = std::move(edit.selection);
  say(what, false);
  action->reload = true;
  // With the document handed over, the show is built from what was just written and the file need
  // not be read again.
  action->document = std::move(document);
}

uint32_t placedSample(const WorkbenchView& view, uint8_t mods) {
  // 44.1 samples to the millisecond, rounded down: 5 ms gives 2205 / 10 = 220. The product is
  // taken in 64 bits because it passes 32 bits from 9739156 ms, about 2.7 hours.
  const uint32_t now = uint32_t(uint64_t(view.nowMs) * 441 / 10);
  // Alt wins over Shift and gives the exact playhead time. Otherwise the time goes to the nearest
  // beat, or with Shift to the nearest quarter beat.
  if (mods & kModAlt) return now;
  return snapToGrid(view.grid, now, (mods & kModShift) ? 4 : 1);
}

// Aliases in script order, duplicates included. The alias is the third field, so a shorter
// statement is skipped, not read past its end.
std::vector<std::string> declaredTextures() {
  std::vector<std::string> aliases;
  if (!gBench.document) return aliases;
  for (const ScriptStatement& s : gBench.document->statements)
    if (s.kind == StatementKind::Texture && s.fields.size() >= 3)
      aliases.emplace_back(spanText(*gBench.document, s.fields[2]));
  return aliases;
}

std::vector<std::string> folderPictures() {
  std::vector<std::string> files;
  if (!gArchive.isFolder()) return files;
  // With an error code a folder that cannot be opened yields an end iterator, so the list comes
  // back empty and no exception is thrown.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(gBench.pakPath, ec)) {
    // The lower-case copy serves the suffix test alone; the list gets the name as spelled on disk,
    // which matters where file names are case-sensitive.
    std::string name = entry.path().filename().string(), lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const bool jpeg = lower.size() > 4 && (lower.ends_with(".jpg") || lower.ends_with(".jpeg"));
    if (jpeg && name.find_first_of(" \t") == std::string::npos && entry.is_regular_file(ec)) files.push_back(name);
  }
  // Directory iteration has no defined order; sorting keeps the list the same from one call to the
  // next.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> lineAliases(const WorkbenchLine& line) {
  std::vector<std::string> aliases;
  // The cast turns a negative index into a huge one, so this one test covers both ends of the
  // range.
  if (!gBench.document || size_t(line.statement) >= gBench.document->statements.size()) return aliases;
  const ScriptStatement& s = gBench.document->statements[size_t(line.statement)];
  // Texture aliases run from the eighth field to the end of the statement; a line with seven
  // fields or fewer has none.
  for (size_t k = 7; k < s.fields.size(); ++k) aliases.emplace_back(spanText(*gBench.document, s.fields[k]));
  return aliases;
}

namespace {

// The first alias a load statement of `kind` declares, "" for none.
std::string firstLoaded(const ScriptDocument& document, StatementKind kind) {
  for (const ScriptStatement& s : document.statements)
    if (s.kind == kind && s.fields.size() >= 3) return std::string(spanText(document, s.fields[2]));
  return "";
}

// One bar of the grid from `start`, or 2 s without one.
uint32_t barLength(const TempoGrid& grid) {
  if (!hasGrid(grid)) return 88200;
  // Rounded once, after multiplying, so the error is not repeated for each beat: four beats of
  // 18900.4 samples give 75602, where rounding the beat first would give 75600.
  return uint32_t(std::llround(beatLength(grid) * grid.beatsPerBar));
}

}  // namespace

// `row` must be a valid row of kSceneTable; it is not checked here. The new line lasts one bar,
// with the scene's default fades and param, and takes its object and textures from what the script
// already declares.
void insertScene(int row, uint32_t atSample, const WorkbenchView& view, WorkbenchAction* action) {
  const SceneDescriptor& scene = kSceneTable[row];
  const std::string what = std::string("insert ") + scene.name;
  const ScriptDocument* doc = editableDocument(what, action);
  if (!doc) return;
  const uint32_t length = barLength(view.grid);
  // Summed in 64 bits, since a 32-bit sum would wrap and pass: 4294960000 + 88200 is 4295048200,
  // over the limit.
  if (uint64_t(atSample) + length > 0xffffffffull) {
    refuse(what, "it would end past 4294967295 samples");
    return;
  }
  NewSceneLine line;
  line.row = row;
  line.samples[0] = atSample;
  line.samples[1] = atSample + length;
  if (scene.fadesWithItsTimes) {
    // These fades are positions in time. Capping each at half the length keeps the fade-in's end
    // from passing the fade-out's start: in 88200 samples a default of 60000 becomes 44100 on both
    // sides, and the two meet in the middle.
    line.samples[2] = atSample + std::min(scene.defaultFadeIn, length / 2);
    line.samples[3] = atSample + length - std::min(scene.defaultFadeOut, length / 2);
  } else {
    // For the other scenes the defaults go in as plain values, not offset by the start.
    line.samples[2] = scene.defaultFadeIn;
    line.samples[3] = scene.defaultFadeOut;
  }
  if (scene.paramKind == ParamKind::Number) {
    line.param = std::to_string(scene.defaultParam);
  } else {
    // Whatever is neither Number nor MeshObject is treated as a blob object, so a kind added to
    // ParamKind would land there too.
    const bool mesh = scene.paramKind == ParamKind::MeshObject;
    line.param = firstLoaded(*doc, mesh ? StatementKind::LoadObj : StatementKind::LoadBlobObj);
    if (line.param.empty()) {
      refuse(what, mesh ? "it draws a mesh and the script loads none (loadobj FILE ALIAS)"
                        : "it draws a blob object and the script loads none (loadblobobj FILE ALIAS)");
      return;
    }
  }
  const std::vector<std::string> declared = declaredTextures();
  // Takes the first textures declared, up to the number the scene needs. With fewer declared the
  // line simply gets fewer, and composeInsert has the last word on it.
  for (size_t k = 0; k < scene.texturesNeeded && k < declared.size(); ++k) line.textures.push_back(declared[k]);
  ComposeEdit edit;
  std::string error;
  const int before = composePlace(*doc, chosenStatements(), atSample);
  if (!composeInsert(*doc, before, line, &edit, &error)) {
    refuse(what, error);
    return;
  }
  writeEdit(what, std::move(edit), action);
}

// The chosen lines move in a single edit, so one undo brings them all back, and a refusal by
// composeMoveBy leaves them all where they were.
void moveChosenBy(int64_t deltaSamples, WorkbenchAction* action) {
  const ScriptDocument* doc = editableDocument("move", action);
  if (!doc) return;
  ComposeEdit edit;
  std::string error;
  if (!composeMoveBy(*doc, chosenStatements(), deltaSamples, &edit, &error)) {
    refuse("move", error);
    return;
  }
  writeEdit("moved " + std::to_string(gBench.chosen.size()) + " lines by " + std::to_string(deltaSamples) +
                " samples",
            std::move(edit), action);
}

// `newLastEnd` is an absolute sample, not a factor or a difference.
void stretchChosen(uint32_t newLastEnd, WorkbenchAction* action) {
  const ScriptDocument* doc = editableDocument("stretch", action);
  if (!doc) return;
  ComposeEdit edit;
  std::string error;
  if (!composeStretch(*doc, chosenStatements(), newLastEnd, &edit, &error)) {
    refuse("stretch", error);
    return;
  }
  writeEdit("stretched " + std::to_string(gBench.chosen.size()) + " lines to end at " + std::to_string(newLastEnd),
            std::move(edit), action);
}

// `index` counts in gBench.lines and must be in range; the edit itself goes by the line's
// statement index in the document.
void setParam(int index, const std::string& param, WorkbenchAction* action) {
  const WorkbenchLine& l = gBench.lines[size_t(index)];
  const std::string what = "line " + std::to_string(l.line) + ": param";
  const ScriptDocument* doc = editableDocument(what, action);
  if (!doc) return;
  ComposeEdit edit;
  std::string error;
  if (!composeSetParam(*doc, l.statement, param, &edit, &error)) {
    refuse(what, error);
    return;
  }
  writeEdit(what + " " + param, std::move(edit), action);
}

void setTexture(int index, int slot, const std::string& aliasOrFile, bool isFile, WorkbenchAction* action) {
  const WorkbenchLine& l = gBench.lines[size_t(index)];
  const std::string what = "line " + std::to_string(l.line) + ": textures";
  const ScriptDocument* doc = editableDocument(what, action);
  if (!doc) return;
  // Holds the intermediate document with the texture declared. `on` may point into it, so it has
  // to live until composeSetTextures is done. It is never saved by itself: declaration and line
  // are written together and undone together.
  ComposeEdit declared;
  std::string error, alias = aliasOrFile;
  const ScriptDocument* on = doc;
  int statement = l.statement;
  if (isFile) {
    if (!composeAddTexture(*doc, aliasOrFile, &alias, &declared, &error)) {
      refuse(what, error);
      return;
    }
    on = &declared.document;
    // A declaration new to the script goes in before the line.
    if (declared.document.statements.size() > doc->statements.size() && !declared.selection.empty() &&
        declared.selection.front() <= statement)
      ++statement;
  }
  // Read from the shown document, where l.statement is still the right index; `statement` may
  // already be one further on.
  std::vector<std::string> aliases = lineAliases(l);
  // A slot past the end appends a single alias and leaves no gap: with two textures, slot 5
  // becomes the third. `slot` must not be negative.
  if (slot >= int(aliases.size()))
    aliases.push_back(alias);
  else
    aliases[size_t(slot)] = alias;
  ComposeEdit edit;
  if (!composeSetTextures(*on, statement, aliases, &edit, &error)) {
    refuse(what, error);
    return;
  }
  std::string list;
  for (const std::string& a : aliases) list += " " + a;
  // Selects the line itself, at its shifted index, so that it stays selected when a declaration
  // went in as well.
  edit.selection = {statement};
  writeEdit(what + list, std::move(edit), action);
}

void moveMarker(int statement, uint32_t sample, WorkbenchAction* action) {
  const ScriptDocument* doc = editableDocument("move the marker", action);
  if (!doc) return;
  ComposeEdit edit;
  std::string error;
  if (!composeMoveMarker(*doc, statement, sample, &edit, &error)) {
    refuse("move the marker", error);
    return;
  }
  // The marker is followed to its statement index in the edited document. The edit's selection is
  // then emptied, so that writeEdit does not select the marker's statement in place of the chosen
  // lines.
  if (!edit.selection.empty()) gBench.markers.selected = edit.selection.front();
  edit.selection.clear();
  writeEdit("marker moved to " + std::to_string(sample), std::move(edit), action);
}

void renameMarker(int statement, const std::string& name, WorkbenchAction* action) {
  const ScriptDocument* doc = editableDocument("rename the marker", action);
  if (!doc) return;
  ComposeEdit edit;
  std::string error;
  if (!composeRenameMarker(*doc, statement, name, &edit, &error)) {
    refuse("rename the marker", error);
    return;
  }
  // As in moveMarker, the marker keeps its own selection and the chosen lines keep theirs.
  if (!edit.selection.empty()) gBench.markers.selected = edit.selection.front();
  edit.selection.clear();
  writeEdit("marker renamed " + name, std::move(edit), action);
}

namespace {

// The name a new marker gets: the first "marker N" the script does not have.
std::string newMarkerName(const ScriptDocument& document) {
  // Gaps are filled: with "marker 1" and "marker 3" in the script the new one is "marker 2". The
  // loop ends because a script has finitely many markers.
  for (int n = 1;; ++n) {
    const std::string name = "marker " + std::to_string(n);
    bool taken = false;
    for (const ScriptStatement& s : document.statements)
      taken |= s.kind == StatementKind::Marker && markerName(document, s) == name;
    if (!taken) return name;
  }
}

}  // namespace

void composeKey(const PendingKey& key, const WorkbenchView& view, WorkbenchAction* action) {
  // These names are looked up by distance from BenchKey::Duplicate, so they must stand in the
  // enum's order. The range check catches a key outside the table, not one that has changed
  // places.
  static const char* const kNames[] = {"duplicate", "delete", "ripple delete", "cut", "copy", "paste",
                                       "split", "marker", "draw earlier", "draw later"};
  const int n = int(key.key) - int(BenchKey::Duplicate);
  const std::string what = n >= 0 && n < int(std::size(kNames)) ? kNames[n] : "edit";
  const bool needsSelection = key.key != BenchKey::Paste && key.key != BenchKey::Marker;
  // Delete with a marker selected removes the marker.
  const bool markerDelete = (key.key == BenchKey::Delete || key.key == BenchKey::RippleDelete) &&
                            gBench.markers.selected >= 0 && gBench.markers.in == gBench.document;
  // Copying is dealt with before editableDocument is called, as it writes nothing: it needs
  // neither an editable folder nor a history in step with the file.
  if (key.key == BenchKey::Copy) {
    if (gBench.chosen.empty() || !gBench.document) {
      refuse(what, "no line selected: a click on a bar picks one");
      return;
    }
    const std::string text = composeCopyText(*gBench.document, chosenStatements());
    platformSetClipboardText(text.c_str());
    say("copied " + std::to_string(gBench.chosen.size()) + " lines", false);
    return;
  }
  if (needsSelection && !markerDelete && gBench.chosen.empty()) {
    refuse(what, "no line selected: a click on a bar picks one");
    return;
  }
  const ScriptDocument* doc = editableDocument(what, action);
  if (!doc) return;
  // The marker's index belongs to the old document, while writeEdit ties markers.in to the new
  // one. An index left standing here would then pass for current and could name another statement.
  if (!markerDelete && key.key != BenchKey::Marker) gBench.markers.selected = -1;
  ComposeEdit edit;
  std::string error;
  bool ok = false;
  std::string said = what;
  const std::vector<int> statements = chosenStatements();
  switch (key.key) {
    case BenchKey::Duplicate:
      ok = composeDuplicate(*doc, statements, &edit, &error);
      said = "duplicated " + std::to_string(statements.size()) + " lines";
      break;
    case BenchKey::Delete:
    case BenchKey::RippleDelete:
      if (markerDelete) {
        // Ripple is passed as false whichever delete key was pressed, so removing a marker is a
        // plain delete even with the ripple key.
        ok = composeDelete(*doc, {gBench.markers.selected}, false, &edit, &error);
        said = "marker deleted";
        gBench.markers.selected = -1;
        break;
      }
      ok = composeDelete(*doc, statements, key.key == BenchKey::RippleDelete, &edit, &error);
      said = (key.key == BenchKey::RippleDelete ? "ripple deleted " : "deleted ") + std::to_string(statements.size()) +
             " lines";
      break;
    case BenchKey::Cut:
      // The clipboard gets the same text Copy would put there, and gets it before the delete. If
      // the delete is refused, the script is unchanged and the text can still be pasted.
      platformSetClipboardText(composeCopyText(*doc, statements).c_str());
      ok = composeDelete(*doc, statements, false, &edit, &error);
      said = "cut " + std::to_string(statements.size()) + " lines";
      break;
    case BenchKey::Paste: {
      const std::string clipboard = platformClipboardText();
      if (clipboard.empty()) return void(refuse(what, "the clipboard holds no text"));
      const uint32_t at = placedSample(view, key.mods);
      // Paste works without a selection, so `statements` may be empty here; composePlace is given
      // the time as well to find the spot in the script.
      ok = composePaste(*doc, clipboard, at, composePlace(*doc, statements, at), &edit, &error);
      said = "pasted at " + std::to_string(at);
      break;
    }
    case BenchKey::Split: {
      // The split takes statements.front() alone, so exactly one line must be chosen; with
      // several, the others would be silently ignored.
      if (gBench.chosen.size() != 1) return void(refuse(what, "select one line to split"));
      const uint32_t at = placedSample(view, key.mods);
      ok = composeSplit(*doc, statements.front(), at, &edit, &error);
      said = "split at " + std::to_string(at);
      break;
    }
    case BenchKey::Marker: {
      const uint32_t at = placedSample(view, key.mods);
      const std::string name = newMarkerName(*doc);
      ok = composeAddMarker(*doc, at, name, &edit, &error);
      // Picked only on success; writeEdit then ties this index to the document that contains the
      // new marker.
      if (ok && !edit.selection.empty()) gBench.markers.selected = edit.selection.front();
      said = name + " at " + std::to_string(at);
      break;
    }
    case BenchKey::Earlier:
    case BenchKey::Later:
      ok = composeReorder(*doc, statements, key.key == BenchKey::Earlier ? -1 : +1, &edit, &error);
      said = key.key == BenchKey::Earlier ? "drawn earlier" : "drawn later";
      break;
    default: return;
  }
  // The cases above only build an edit in memory, so a refusal from any of them ends here with the
  // script file untouched.
  if (!ok) {
    refuse(what, error);
    return;
  }
  // A marker is picked apart from the lines, which stay selected.
  if (key.key == BenchKey::Marker || markerDelete) edit.selection.clear();
  writeEdit(said, std::move(edit), action);
}

}  // namespace bench
