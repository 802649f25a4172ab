// The script as a document: "veskar.demo" read into every statement it holds
// (scene lines, load lines, "// tempo", "// end", "// marker", comments,
// block comments, blank lines), each with the bytes it covers and those of its fields. Reading
// is pure: no GL, archive, window or process state; what is wrong comes back
// as problems. Edits are operations on the document that keep every byte
// they do not change. Building the playable Show from a document is
// timeline/script.h's job.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "timeline/tempo.h"
#include "timeline/timeline.h"

enum class StatementKind : uint8_t {
  Blank,         // a line of nothing but blanks
  Comment,       // a line starting with "/" (and no tempo or end line)
  BlockComment,  // "/*" up to a token "*/", to the end of that line
  Tempo,         // "// tempo BPM [N/D] [FIRST]"
  End,           // "// end TIME"
  Marker,        // "// marker TIME NAME": a named time, a comment to older readers
  Texture,       // texture FILE ALIAS
  LoadObj,       // loadobj FILE ALIAS
  LoadBlobObj,   // loadblobobj FILE ALIAS
  Scene,         // NAME START END FADEIN FADEOUT PARAM COUNT ALIAS...
  Bad,           // a line whose first token is too long to be anything
  PastLimit,     // what follows the longest script accepted
};

// What is wrong with a script, at its 1-based line, as the checker says it
// after "veskar.demo:LINE: " (scriptMessage). A play run ends on the first
// error with "Demo.txt:TEXT (line N)" (playMessage).
struct ScriptProblem {
  int line = 0;
  std::string text;
  bool warning = false;
  bool lineInPlay = true;  // an unknown scene name ends a play run without its line
};
std::string scriptMessage(const ScriptProblem& problem);
std::string playMessage(const ScriptProblem& problem);

// One statement. `span` covers it whole with its line ending (a block comment
// runs to the end of the line of its "*/"); the spans of a document follow one
// another and cover the text after a byte order mark. `fields` are the tokens
// read, its first word included, up to its first problem:
//   Scene: name, start, end, fade-in end, fade-out start, param, count, aliases;
//   Texture, LoadObj, LoadBlobObj: word, file, alias;
//   Tempo, End: "//", the word, then the rest of the line (tempo) or the number;
//   Marker: "//", "marker", the time, then the name (the rest of the line
//     without the blanks around it; no field when there is none);
//   Comment, BlockComment, Bad: the first token; Blank, PastLimit: none.
struct ScriptStatement {
  StatementKind kind = StatementKind::Blank;
  int line = 0;
  ScriptSpan span;
  std::vector<ScriptSpan> fields;
  int row = -1;                // Scene: its row of the table, -1 when unknown
  uint32_t samples[4] = {};    // Scene: its times in samples; End, Marker: [0] the time
                               // (a time may be written as samples, m:ss.mmm or
                               // a bar time: readScriptTime)
  int32_t param = 0;           // Scene: a number param as read
  uint32_t textureCount = 0;   // Scene: the count as read
  ScriptSpan extra;            // Scene: the token after its aliases, if any
  TempoGrid tempo;             // Tempo: the grid, when it reads
  bool complete = false;       // every field read and no problem
  // The first thing wrong with it; its reading stopped there.
  bool hasProblem = false;
  ScriptProblem problem;
  // A block comment that seems to swallow statements (a "*/" gone missing).
  bool hasWarning = false;
  ScriptProblem warning;
};

struct ScriptDocument {
  std::string text;
  std::vector<ScriptStatement> statements;
  uint32_t start = 0;  // bytes of a byte order mark before the first statement
  // The table its scene names were looked up in, for the operations.
  const SceneDescriptor* table = nullptr;
  int rows = 0;
  // The first "// end" and "// tempo" lines, as the show takes them.
  int endLine = 0;     // 0 without one
  bool endGood = false;
  uint32_t endSamples = 0;
  int tempoLine = 0;   // 0 without one
  TempoGrid tempo;     // no grid unless the first tempo line reads
};

// Reads every statement of `text`; scene names are looked up in `table`.
ScriptDocument parseDocument(std::string text, const SceneDescriptor* table, int rows);
// The same for lines taken out of a script (a clipboard): without a tempo
// line of their own, their bar times read on `grid`, the script's.
ScriptDocument parseDocumentOnGrid(std::string text, const SceneDescriptor* table, int rows, const TempoGrid& grid);
// The problems its reading found, errors and warnings, in the order the
// checker says them.
std::vector<ScriptProblem> documentProblems(const ScriptDocument& document);
// The bytes of a statement or a field.
std::string_view spanText(const ScriptDocument& document, ScriptSpan span);
// A marker's name: its fourth field, "" without one.
std::string_view markerName(const ScriptDocument& document, const ScriptStatement& marker);


// Edits. Each keeps every byte outside what it changes and reads the
// document again, so every span after the change stands where its bytes went.
// Replaces the bytes of `span` (a field, say) with `bytes`; false when the
// span lies outside the text.
bool replaceSpan(ScriptDocument* document, ScriptSpan span, std::string_view bytes);
// Inserts `line` (without a line ending) as a statement before statement
// `index` (at the end for statements.size()), ended as the script ends its
// lines; false when `index` is past the end or `line` holds a line feed.
bool insertStatement(ScriptDocument* document, size_t index, std::string_view line);
// Deletes statement `index` with its line ending; false when there is none.
bool deleteStatement(ScriptDocument* document, size_t index);
// The statement holding byte `offset`, or -1.
int statementAtOffset(const ScriptDocument& document, size_t offset);

// The longest script accepted; a longer one is cut here after the report.
constexpr int kMaxScriptLines = 100000;
