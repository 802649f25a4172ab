// Reading a script into its statements, line by line, the way the show takes
// them: the first token says what a line is, fields stay on its line, and the
// first thing wrong with a statement stops its reading. Nothing here touches
// GL, the archive, the window or the process; problems are kept as values.
#include "timeline/document.h"

#include <algorithm>
#include <cstring>

#include "platform/printable.h"
#include "timeline/script.h"

namespace {

constexpr size_t kMaxTextureAlias = 63;
constexpr size_t kMaxObjectAlias = 31;

// Tokens in messages are cut short so an over-long one stays readable.
std::string shown(std::string_view token) {
  if (token.size() <= 40) return printable(token);
  return printable(token.substr(0, 40)) + "...";
}

bool isBlank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f' || ch == '\0';
}

// The statement being read: its document, the cursor over the text and the
// statement it fills.
struct Reader {
  ScriptDocument* doc;
  ScriptCursor cursor;
  ScriptStatement* st;
  const TempoGrid* preset;  // the tempo line's grid when known before reading
  bool* wantsGrid;          // set by a bar time read without a grid
};

ScriptSpan spanOf(const Reader& r, std::string_view token) {
  return {uint32_t(token.data() - r.doc->text.data()), uint32_t(token.size())};
}

bool problem(Reader& r, int line, std::string text, bool lineInPlay = true) {
  r.st->hasProblem = true;
  r.st->problem = {line, std::move(text), false, lineInPlay};
  return false;
}

// The next field of the statement started by `first`, on the same line.
bool readField(Reader& r, std::string_view first, const char* what, std::string_view* token) {
  int line = r.cursor.line;
  switch (readToken(&r.cursor, true, token)) {
    case TokenStatus::Ok:
      r.st->fields.push_back(spanOf(r, *token));
      return true;
    case TokenStatus::TooLong:
      return problem(r, line, "Token Too Long : " + shown(*token));
    default:
      // Statements stay on one line.
      return problem(r, line, "Line Ends Before " + std::string(what) + " : " + shown(first));
  }
}

bool readNumberField(Reader& r, std::string_view first, const char* what, uint32_t* value) {
  std::string_view token;
  if (!readField(r, first, what, &token)) return false;
  if (parseUnsigned32(token, value)) return true;
  r.st->fields.pop_back();
  return problem(r, r.cursor.line,
                 std::string("Bad Number (") + what + ", 0 to 4294967295) : " + shown(token));
}

// A script time: samples, m:ss.mmm, or a bar time on the tempo line's grid
// (the one read ahead, else the one read so far).
bool readTimeField(Reader& r, std::string_view first, const char* what, uint32_t* value) {
  std::string_view token;
  if (!readField(r, first, what, &token)) return false;
  const TempoGrid& grid = hasGrid(*r.preset) ? *r.preset : r.doc->tempo;
  std::string why;
  bool needsGrid = false;
  if (readScriptTime(token, grid, value, &why, &needsGrid)) return true;
  if (needsGrid) *r.wantsGrid = true;
  r.st->fields.pop_back();
  if (token[0] != 'b' && token.find(':') == std::string_view::npos)
    return problem(r, r.cursor.line,
                   std::string("Bad Number (") + what + ", 0 to 4294967295) : " + shown(token));
  return problem(r, r.cursor.line, std::string("Bad Time (") + what + ": " + why + ") : " + shown(token));
}

StatementKind classify(std::string_view first) {
  if (first.substr(0, 2) == "/*") return StatementKind::BlockComment;
  if (first[0] == '/') return StatementKind::Comment;
  if (first == "texture") return StatementKind::Texture;
  if (first == "loadobj") return StatementKind::LoadObj;
  if (first == "loadblobobj") return StatementKind::LoadBlobObj;
  return StatementKind::Scene;
}

void loadStatement(Reader& r, std::string_view first) {
  const bool texture = r.st->kind == StatementKind::Texture;
  std::string_view file, alias;
  if (!readField(r, first, "file name", &file)) return;
  if (!readField(r, first, texture ? "texture alias" : "object alias", &alias)) return;
  if (texture && alias.size() > kMaxTextureAlias) {
    r.st->fields.pop_back();
    problem(r, r.cursor.line, "Texture Alias Too Long (63 characters at most) : " + shown(alias));
    return;
  }
  if (!texture && alias.size() > kMaxObjectAlias) {
    r.st->fields.pop_back();
    problem(r, r.cursor.line, "Object Alias Too Long (31 characters at most) : " + shown(alias));
    return;
  }
  r.st->complete = true;
}

char upper(char ch) { return ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch; }

// Edits between two names, ignoring case: a letter added, dropped, changed,
// or two neighbours swapped each count one.
size_t nameDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t change = upper(a[i - 1]) == upper(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && upper(a[i - 1]) == upper(b[j - 2]) && upper(a[i - 2]) == upper(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// " (did you mean FLASH?)" for a name a slip away from known ones: the same
// name in other case, else the nearest within two edits (one for names under
// five letters, where two edits reach too many), else nothing.
std::string sceneHint(const ScriptDocument& doc, std::string_view name) {
  if (name.size() > 64) return "";
  const size_t limit = name.size() >= 5 ? 2 : name.size() >= 3 ? 1 : 0;
  size_t best = limit;
  std::vector<const char*> nearest;
  for (int row = 0; row < doc.rows; ++row) {
    const char* candidate = doc.table[row].name;
    size_t distance = nameDistance(name, candidate);
    if (distance > best) continue;
    if (distance < best) nearest.clear();
    best = distance;
    nearest.push_back(candidate);
  }
  if (nearest.empty() || nearest.size() > 3) return "";
  std::string hint = " (did you mean ";
  for (size_t i = 0; i < nearest.size(); ++i)
    hint += (i == 0 ? "" : i + 1 == nearest.size() ? " or " : ", ") + std::string(nearest[i]);
  return hint + "?)";
}

void sceneStatement(Reader& r, std::string_view name) {
  ScriptStatement& st = *r.st;
  const std::string sceneName(name);
  st.row = findSceneRow(r.doc->table, r.doc->rows, sceneName.c_str());
  if (st.row < 0) {
    problem(r, st.line, "Unknown Scene Name : " + printable(sceneName) + sceneHint(*r.doc, sceneName), false);
    return;
  }
  const SceneDescriptor& row = r.doc->table[st.row];
  static const char* const kTimeNames[] = {"start", "end", "fade-in end", "fade-out start"};
  for (int i = 0; i < 4; ++i)
    if (!readTimeField(r, name, kTimeNames[i], &st.samples[i])) return;
  std::string_view token;
  if (!readField(r, name, "param", &token)) return;
  if (row.paramKind == ParamKind::Number && !parseSigned32(token, &st.param)) {
    st.fields.pop_back();
    problem(r, st.line, "Bad Number (param, -2147483648 to 2147483647) : " + shown(token));
    return;
  }
  if (!readNumberField(r, name, "texture count", &st.textureCount)) return;
  if (st.textureCount > kMaxLineTextures) {
    problem(r, st.line, "Too Many Textures On A Line (" + std::to_string(kMaxLineTextures) +
                            " at most) : " + std::to_string(st.textureCount));
    return;
  }
  if (st.textureCount < row.texturesNeeded) {
    problem(r, st.line, "Scene Needs A Texture : " + std::string(row.name));
    return;
  }
  for (uint32_t i = 0; i < st.textureCount; ++i)
    if (!readField(r, name, "texture alias", &token)) return;
  ScriptCursor after = r.cursor;
  if (readToken(&after, true, &token) == TokenStatus::Ok) st.extra = spanOf(r, token);
  st.complete = true;
}

// "// end TIME" ends the show there, and stays a comment to any reader that
// does not know it. Only "end" followed by something time-like (a number or
// a bar time) makes one, so "// end of the intro" is still a comment. Reads
// on after the "//".
enum class EndLine { None, Time, TooLong };
EndLine readEndLine(ScriptCursor* cursor, std::string_view* word, std::string_view* number) {
  if (readToken(cursor, true, word) != TokenStatus::Ok || *word != "end") return EndLine::None;
  TokenStatus status = readToken(cursor, true, number);
  if (status != TokenStatus::Ok && status != TokenStatus::TooLong) return EndLine::None;
  char c = (*number)[0];
  bool barTime = c == 'b' && number->size() > 1 && (*number)[1] >= '0' && (*number)[1] <= '9';
  if (!(c >= '0' && c <= '9') && c != '-' && c != '+' && !barTime) return EndLine::None;
  return status == TokenStatus::Ok ? EndLine::Time : EndLine::TooLong;
}

// The word and the rest of a "// tempo" line, or false for another comment.
bool tempoLineRest(ScriptCursor cursor, std::string_view* word, std::string_view* rest) {
  if (readToken(&cursor, true, word) != TokenStatus::Ok || *word != "tempo") return false;
  size_t lineEnd = cursor.pos;
  while (lineEnd < cursor.size && cursor.data[lineEnd] != '\n') ++lineEnd;
  *rest = std::string_view(cursor.data + cursor.pos, lineEnd - cursor.pos);
  return true;
}

// "// marker TIME NAME" names a time, and stays a comment to any reader that
// does not know it. As with end lines, only "marker" followed by something
// number-like makes one ("// marker colours below" is a comment); a time that
// does not read is a warning, never an error, since older scripts may hold
// such a comment. False when the line is no marker.
bool markerLine(Reader& r, ScriptCursor cursor) {
  std::string_view word, time;
  if (readToken(&cursor, true, &word) != TokenStatus::Ok || word != "marker") return false;
  TokenStatus status = readToken(&cursor, true, &time);
  if (status != TokenStatus::Ok && status != TokenStatus::TooLong) return false;
  const char c = time[0];
  const bool barTime = c == 'b' && time.size() > 1 && time[1] >= '0' && time[1] <= '9';
  if (!(c >= '0' && c <= '9') && c != '-' && c != '+' && !barTime) return false;
  ScriptStatement& st = *r.st;
  st.kind = StatementKind::Marker;
  st.fields.push_back(spanOf(r, word));
  st.fields.push_back(spanOf(r, time));
  const TempoGrid& grid = hasGrid(*r.preset) ? *r.preset : r.doc->tempo;
  std::string why = "0 to 4294967295 samples";
  bool needsGrid = false;
  if (status != TokenStatus::Ok || !readScriptTime(time, grid, &st.samples[0], &why, &needsGrid)) {
    if (needsGrid) *r.wantsGrid = true;
    st.hasWarning = true;
    st.warning = {st.line, "marker time does not read (" + why + ") : " + shown(time), true, true};
    return true;
  }
  size_t from = cursor.pos, to = from;
  while (to < cursor.size && cursor.data[to] != '\n') ++to;
  while (from < to && isBlank(cursor.data[from])) ++from;
  while (to > from && isBlank(cursor.data[to - 1])) --to;
  if (to > from) st.fields.push_back({uint32_t(from), uint32_t(to - from)});
  st.complete = true;
  return true;
}

// A "//" line: a tempo line, an end line, a marker or a plain comment.
void commentStatement(Reader& r) {
  ScriptStatement& st = *r.st;
  ScriptDocument& doc = *r.doc;
  std::string_view word, rest;
  if (tempoLineRest(r.cursor, &word, &rest)) {
    st.kind = StatementKind::Tempo;
    st.fields.push_back(spanOf(r, word));
    std::string_view numbers = rest;  // the field without the blanks around it
    while (!numbers.empty() && isBlank(numbers.front())) numbers.remove_prefix(1);
    while (!numbers.empty() && isBlank(numbers.back())) numbers.remove_suffix(1);
    st.fields.push_back(spanOf(r, numbers));
    if (doc.tempoLine) {
      problem(r, st.line, "Tempo Given Twice (first on line " + std::to_string(doc.tempoLine) + ")");
      return;
    }
    doc.tempoLine = st.line;
    std::string error;
    if (!parseTempoLine(rest, &st.tempo, &error)) {
      st.tempo = TempoGrid{};
      problem(r, st.line, "Bad Tempo Line : " + error);
      return;
    }
    doc.tempo = st.tempo;
    st.complete = true;
    return;
  }
  std::string_view number;
  ScriptCursor cursor = r.cursor;
  if (markerLine(r, cursor)) return;
  EndLine end = readEndLine(&cursor, &word, &number);
  if (end == EndLine::None) return;
  st.kind = StatementKind::End;
  st.fields.push_back(spanOf(r, word));
  st.fields.push_back(spanOf(r, number));
  if (doc.endLine) {
    problem(r, st.line, "Show End Given Twice (first on line " + std::to_string(doc.endLine) +
                            ") : " + shown(number));
    return;
  }
  doc.endLine = st.line;
  const TempoGrid& grid = hasGrid(*r.preset) ? *r.preset : doc.tempo;
  std::string why;
  bool needsGrid = false;
  if (end == EndLine::TooLong || !readScriptTime(number, grid, &st.samples[0], &why, &needsGrid)) {
    if (needsGrid) *r.wantsGrid = true;
    if (end == EndLine::TooLong || (number[0] != 'b' && number.find(':') == std::string_view::npos))
      problem(r, st.line, "Bad Number (show end, 0 to 4294967295) : " + shown(number));
    else
      problem(r, st.line, "Bad Time (show end: " + why + ") : " + shown(number));
    return;
  }
  doc.endGood = true;
  doc.endSamples = st.samples[0];
  st.complete = true;
}

// Consumes tokens up to one that is exactly "*/". False at the end of the data.
bool skipBlockComment(ScriptCursor* cursor) {
  std::string_view token;
  for (;;) {
    TokenStatus status = readToken(cursor, false, &token);
    if (status == TokenStatus::EndOfData) return false;
    if (status == TokenStatus::Ok && token == "*/") return true;
  }
}

// A whole line of a block comment that would be a statement outside it.
bool looksLikeStatement(const ScriptDocument& doc, const std::vector<std::string_view>& tokens) {
  if (tokens.empty()) return false;
  std::string_view first = tokens[0];
  if (first == "texture" || first == "loadobj" || first == "loadblobobj")
    return tokens.size() == 3 || (tokens.size() > 3 && (tokens[3][0] == '/' || tokens[3] == "*/"));
  if (tokens.size() < 7 || findSceneRow(doc.table, doc.rows, std::string(first).c_str()) < 0) return false;
  uint32_t time;
  std::string why;
  const TempoGrid anyGrid{120, 32};  // the shape of a bar time is what counts here
  for (int i = 1; i <= 4; ++i)
    if (!readScriptTime(tokens[i], anyGrid, &time, &why)) return false;
  return true;
}

// A block comment whose "*/" went missing swallows the statements after it up
// to the next comment's end. Said when it swallows statement lines and shows a
// sign of it: it never ends, another "/*" opens inside it, or a "*/" is glued
// to a word (which does not end it). Lines commented out on purpose are not.
void warnSwallowedStatements(Reader& r, const char* body, size_t size, bool closed) {
  ScriptCursor cursor{body, size, 0, r.st->line};
  bool endMissing = !closed;
  int statements = 0;
  for (bool openerLine = true;; openerLine = false) {
    std::vector<std::string_view> tokens;
    std::string_view token;
    TokenStatus status;
    while ((status = readToken(&cursor, true, &token)) == TokenStatus::Ok || status == TokenStatus::TooLong) {
      tokens.push_back(token);
      if (token.substr(0, 2) == "/*" || (token.size() > 2 && token.substr(token.size() - 2) == "*/"))
        endMissing = true;
    }
    if (!openerLine && looksLikeStatement(*r.doc, tokens)) ++statements;
    if (status == TokenStatus::EndOfData) break;
    skipRestOfLine(&cursor);
  }
  if (statements > 0 && endMissing) {
    r.st->hasWarning = true;
    r.st->warning = {r.st->line,
                     "block comment swallows " + std::to_string(statements) +
                         (statements == 1 ? " line that looks like a statement"
                                          : " lines that look like statements") +
                         "; is a \"*/\" missing?",
                     true, true};
  }
}

// The size of the first kMaxScriptLines lines; the problem with the line
// after them when the text goes on.
size_t withinLineLimit(const char* text, size_t size, ScriptStatement* past) {
  int lines = 1;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] != '\n' || ++lines <= kMaxScriptLines) continue;
    if (i + 1 == size) return size;  // the last line's own line feed
    ScriptCursor cursor{text, size, i + 1, lines};
    std::string_view token;  // stays empty on a blank line
    readToken(&cursor, true, &token);
    past->kind = StatementKind::PastLimit;
    past->line = lines;
    past->span = {uint32_t(i + 1), uint32_t(size - i - 1)};
    past->hasProblem = true;
    past->problem = {lines, "Script Too Long (" + std::to_string(kMaxScriptLines) + " lines at most) : " +
                                shown(token)};
    return i + 1;
  }
  return size;
}

// The script's line ending: that of its first line, else a line feed.
std::string_view lineEnding(const std::string& text) {
  size_t at = text.find('\n');
  return at != std::string::npos && at > 0 && text[at - 1] == '\r' ? "\r\n" : "\n";
}

}  // namespace

std::string scriptMessage(const ScriptProblem& p) {
  return "veskar.demo:" + std::to_string(p.line) + ": " + (p.warning ? "warning: " : "") + p.text;
}

std::string playMessage(const ScriptProblem& p) {
  return "Demo.txt:" + p.text + (p.lineInPlay ? " (line " + std::to_string(p.line) + ")" : "");
}

namespace {

// One reading; bar times take `preset` as their grid when it has one.
ScriptDocument readDocument(std::string text, const SceneDescriptor* table, int rows, const TempoGrid& preset,
                            bool* wantsGrid) {
  ScriptDocument doc;
  doc.text = std::move(text);
  doc.table = table;
  doc.rows = rows;
  const char* data = doc.text.data();
  // Editors on some systems start a UTF-8 file with a byte order mark; it is
  // no part of the first statement.
  doc.start = doc.text.size() >= 3 && std::memcmp(data, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
  ScriptStatement past;
  const size_t size = withinLineLimit(data, doc.text.size(), &past);
  ScriptCursor cursor{data, size, doc.start, 1};
  while (cursor.pos < size) {
    ScriptStatement st;
    st.line = cursor.line;
    const size_t begin = cursor.pos;
    size_t at = begin;
    while (at < size && isBlank(data[at])) ++at;
    if (at == size || data[at] == '\n') {
      st.kind = StatementKind::Blank;
      skipRestOfLine(&cursor);
    } else {
      Reader r{&doc, cursor, &st, &preset, wantsGrid};
      std::string_view first;
      TokenStatus status = readToken(&r.cursor, true, &first);
      st.fields.push_back(spanOf(r, first));
      if (status == TokenStatus::TooLong) {
        st.kind = StatementKind::Bad;
        problem(r, st.line, "Token Too Long : " + shown(first));
      } else {
        st.kind = classify(first);
        switch (st.kind) {
          case StatementKind::BlockComment: {
            size_t from = r.cursor.pos;
            bool closed = skipBlockComment(&r.cursor);
            warnSwallowedStatements(r, data + from, r.cursor.pos - from, closed);
            if (!closed) problem(r, st.line, "Unclosed Comment : " + shown(first));
            else st.complete = true;
            break;
          }
          case StatementKind::Comment:
            if (first == "//") commentStatement(r);
            break;
          case StatementKind::Texture:
          case StatementKind::LoadObj:
          case StatementKind::LoadBlobObj:
            loadStatement(r, first);
            break;
          default:
            sceneStatement(r, first);
            break;
        }
      }
      cursor = r.cursor;
      skipRestOfLine(&cursor);
    }
    st.span = {uint32_t(begin), uint32_t(cursor.pos - begin)};
    doc.statements.push_back(std::move(st));
  }
  if (past.kind == StatementKind::PastLimit) doc.statements.push_back(std::move(past));
  return doc;
}

}  // namespace

ScriptDocument parseDocument(std::string text, const SceneDescriptor* table, int rows) {
  bool wantsGrid = false;
  ScriptDocument doc = readDocument(std::move(text), table, rows, TempoGrid{}, &wantsGrid);
  // Bar times before the tempo line read on its grid too: read again with it.
  if (wantsGrid && hasGrid(doc.tempo)) {
    const TempoGrid grid = doc.tempo;
    doc = readDocument(std::move(doc.text), table, rows, grid, &wantsGrid);
  }
  return doc;
}

ScriptDocument parseDocumentOnGrid(std::string text, const SceneDescriptor* table, int rows, const TempoGrid& grid) {
  ScriptDocument doc = parseDocument(text, table, rows);
  if (hasGrid(doc.tempo) || !hasGrid(grid)) return doc;
  bool wantsGrid = false;
  return readDocument(std::move(text), table, rows, grid, &wantsGrid);
}

std::vector<ScriptProblem> documentProblems(const ScriptDocument& doc) {
  std::vector<ScriptProblem> problems;
  // The cut is said first: a reader stops there before reading anything.
  if (!doc.statements.empty() && doc.statements.back().kind == StatementKind::PastLimit)
    problems.push_back(doc.statements.back().problem);
  for (const ScriptStatement& st : doc.statements) {
    if (st.kind == StatementKind::PastLimit) continue;
    if (st.hasWarning) problems.push_back(st.warning);
    if (st.hasProblem) problems.push_back(st.problem);
  }
  return problems;
}

std::string_view spanText(const ScriptDocument& doc, ScriptSpan span) {
  return std::string_view(doc.text).substr(std::min<size_t>(span.offset, doc.text.size()), span.length);
}

std::string_view markerName(const ScriptDocument& doc, const ScriptStatement& marker) {
  if (marker.kind != StatementKind::Marker || marker.fields.size() < 4) return {};
  return spanText(doc, marker.fields[3]);
}

bool replaceSpan(ScriptDocument* doc, ScriptSpan span, std::string_view bytes) {
  if (uint64_t{span.offset} + span.length > doc->text.size()) return false;
  std::string text = doc->text;
  text.replace(span.offset, span.length, bytes);
  *doc = parseDocument(std::move(text), doc->table, doc->rows);
  return true;
}

bool insertStatement(ScriptDocument* doc, size_t index, std::string_view line) {
  if (index > doc->statements.size() || line.find('\n') != std::string_view::npos) return false;
  const std::string_view ending = lineEnding(doc->text);
  size_t at = index < doc->statements.size() ? doc->statements[index].span.offset : doc->text.size();
  std::string bytes(line);
  // At the end of a last line that has no ending, the new line starts one.
  if (at == doc->text.size() && at > doc->start && doc->text.back() != '\n')
    bytes.insert(0, ending);
  else
    bytes += ending;
  return replaceSpan(doc, {uint32_t(at), 0}, bytes);
}

bool deleteStatement(ScriptDocument* doc, size_t index) {
  if (index >= doc->statements.size()) return false;
  return replaceSpan(doc, doc->statements[index].span, "");
}

int statementAtOffset(const ScriptDocument& doc, size_t offset) {
  auto at = std::upper_bound(doc.statements.begin(), doc.statements.end(), offset,
                             [](size_t value, const ScriptStatement& s) { return value < s.span.offset; });
  if (at == doc.statements.begin()) return -1;
  --at;
  return offset < uint64_t{at->span.offset} + at->span.length ? int(at - doc.statements.begin()) : -1;
}
