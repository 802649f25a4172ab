// Composing a show on its script document: inserting, duplicating, deleting,
// copying and pasting, splitting, moving, stretching and reordering scene
// lines, setting their param and textures, declaring textures, and markers.
// Every operation is a pure function from a document to a new document: the
// bytes it does not mean to change stay as they were (line endings, tabs,
// comments, block comments, statements between the lines), a time it
// rewrites keeps the form it was written in (timeInForm), and a new line
// takes the indentation of its neighbours and the script's line endings.
// An operation that cannot be done returns false with *error saying why and
// leaves *edit alone. Times passed in are used as given: the caller snaps
// them to the beat first (the workbench snaps as its drags do).
// Floor 3 (timeline).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "timeline/document.h"

// What an operation made: the new text read again, and the statements (indices
// into document.statements) to select after it, in script order.
struct ComposeEdit {
  ScriptDocument document;
  std::vector<int> selection;
};

// A scene line to insert: its row of the document's table, its four times
// (start, end, fade-in end, fade-out start, in samples), its param as written
// and its texture aliases (written with their count).
struct NewSceneLine {
  int row = -1;
  uint32_t samples[4] = {};
  std::string param = "0";
  std::vector<std::string> textures;
};

// Selections are statement indices of the document, in any order; those that
// are not scene lines (or markers, where markers are taken) are passed over,
// and a selection with nothing left in it is refused as "nothing selected".

// Where a new line goes, as a statement index to insert before: after the
// last selected statement, else after the last scene line active at
// `atSample` (its start at or before, its end after), else at the end.
int composePlace(const ScriptDocument& document, const std::vector<int>& selection, uint32_t atSample);

// The line before statement `before` (statements.size() for the end).
// Refused for an unknown row, times out of order (the end before the start),
// a param or alias that is not one token, or fewer textures than the scene needs.
bool composeInsert(const ScriptDocument& document, int before, const NewSceneLine& line, ComposeEdit* edit,
                   std::string* error);

// The selected scene lines copied, in script order, after the last of them;
// the copies keep their times relative to each other and start where the
// selection ends (its latest end). Selects the copies.
bool composeDuplicate(const ScriptDocument& document, const std::vector<int>& selection, ComposeEdit* edit,
                      std::string* error);

// Deletes the selected scene lines and markers. With `ripple`, the gaps they
// leave close: every other scene line that starts at or after the end of a
// deleted one moves earlier by the length of the deleted time before it
// (overlapping deleted lines count once). Markers, the end line and fades
// that are not times stay.
bool composeDelete(const ScriptDocument& document, const std::vector<int>& selection, bool ripple,
                   ComposeEdit* edit, std::string* error);

// The selected scene lines as written, in script order, each ended with the
// script's line ending: a paste into a text editor gives them back. "" when
// no scene line is selected.
std::string composeCopyText(const ScriptDocument& document, const std::vector<int>& selection);

// The scene lines of `clipboard` inserted before statement `before`, in the
// script's line endings and the indentation of their neighbours, their times
// moved together so the earliest start falls on `atSample`. Blank and comment
// lines of the clipboard are dropped; refused, naming the clipboard line and
// token, when a line is anything else or does not read, or when there is no
// scene line at all. Selects the pasted lines.
bool composePaste(const ScriptDocument& document, std::string_view clipboard, uint32_t atSample, int before,
                  ComposeEdit* edit, std::string* error);

// Splits scene line `statement` at `atSample` (strictly inside it) into two
// lines, the second right after the first: the first keeps the fade-in and
// ends without a fade-out, the second starts without a fade-in and keeps the
// fade-out. Scenes whose fades are not times keep them in both. Selects both.
bool composeSplit(const ScriptDocument& document, int statement, uint32_t atSample, ComposeEdit* edit,
                  std::string* error);

// Drawing order: each selected scene line trades places with the nearest
// unselected scene line before it (direction -1) or after it (+1); every
// other statement stays where it is. Refused when none can move, or when a
// line would come before the statement that declares a texture or object it
// names. Selects the moved lines.
bool composeReorder(const ScriptDocument& document, const std::vector<int>& selection, int direction,
                    ComposeEdit* edit, std::string* error);

// Moves every time of the selected scene lines and markers by
// `deltaSamples` (fades only where they are times). Refused when one would
// fall before 0 or past 4294967295.
bool composeMoveBy(const ScriptDocument& document, const std::vector<int>& selection, int64_t deltaSamples,
                   ComposeEdit* edit, std::string* error);

// Scales every time of the selection about its first start so its latest end
// falls on `newLastEnd` (markers in it scale too). Refused when the selection
// has no length or `newLastEnd` is not after its first start.
bool composeStretch(const ScriptDocument& document, const std::vector<int>& selection, uint32_t newLastEnd,
                    ComposeEdit* edit, std::string* error);

// Rewrites the param of scene line `statement`: a number for scenes that take
// one (-2147483648 to 2147483647), else one token naming an object.
bool composeSetParam(const ScriptDocument& document, int statement, std::string_view param, ComposeEdit* edit,
                     std::string* error);

// Rewrites the texture count and aliases of scene line `statement`. Refused
// when an alias is not declared by a texture statement before the line, or
// there are fewer than the scene needs or more than a line may list.
bool composeSetTextures(const ScriptDocument& document, int statement, const std::vector<std::string>& aliases,
                        ComposeEdit* edit, std::string* error);

// Declares picture `file` (a member name, one token) with a new alias made
// from its name: a "texture FILE ALIAS" statement where every line may use
// it, after the texture statements that come before the first scene or load
// line, else before that line, else at the end.
// When a texture statement already names the file, *alias is its alias and
// the edit holds the document unchanged. Selects the texture statement.
bool composeAddTexture(const ScriptDocument& document, std::string_view file, std::string* alias,
                       ComposeEdit* edit, std::string* error);

// Markers: "// marker TIME NAME" lines. A new one goes after the last marker
// at or before `sample`, else before the first marker; without markers,
// before the first scene line starting after `sample`, else at the end. A
// name is the rest of the line: it may hold blanks, not line breaks or other
// control characters, and may be empty. Each selects the marker.
bool composeAddMarker(const ScriptDocument& document, uint32_t sample, std::string_view name, ComposeEdit* edit,
                      std::string* error);
bool composeMoveMarker(const ScriptDocument& document, int statement, uint32_t sample, ComposeEdit* edit,
                       std::string* error);
bool composeRenameMarker(const ScriptDocument& document, int statement, std::string_view name, ComposeEdit* edit,
                         std::string* error);
