// Composing operations on the script document: each gathers byte changes to
// the text as written, applies them at once and reads the result again, so
// every byte it does not mean to change stays.
#include "timeline/compose.h"

#include <algorithm>
#include <limits>

#include "platform/printable.h"
#include "timeline/script.h"

namespace {

// This is both the highest sample position a script time may hold and the starting value when the
// code looks for the smallest start in a group, so the first line examined replaces it or equals
// it.
constexpr uint32_t kLatest = std::numeric_limits<uint32_t>::max();
// The order matches the samples array of a statement, so index 0 is the start, 1 the end, 2 the
// fade-in end and 3 the fade-out start. On a scene line, samples[i] is written in field 1 + i,
// after the name in field 0.
const char* const kTimeNames[4] = {"start", "end", "fade-in end", "fade-out start"};
// Fields of a scene line.
constexpr size_t kParamField = 5, kCountField = 6, kFirstAlias = 7;
// Fields of a marker line.
constexpr size_t kMarkerTime = 2, kMarkerName = 3;
constexpr size_t kMaxAlias = 63;

// It returns false so that a check can refuse and leave in one statement. A caller that needs no
// reason may pass a null error.
bool refuse(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Refusals name a line by the number the parser gave it, not by its index among the statements.
std::string lineName(const ScriptStatement& st) { return "line " + std::to_string(st.line); }

// Bytes of the old text replaced, and where selected statements start within
// the new bytes.
struct Change {
  // The offset and length count bytes in the old document. A length of 0 is a pure insertion, and
  // empty bytes are a pure deletion.
  size_t offset = 0, length = 0;
  std::string bytes;
  // Each mark is an offset into bytes, not into the script. apply turns it into a position in the
  // new text once it knows where the bytes land.
  std::vector<size_t> marks;
};

// The script's line ending: that of its first line, else a line feed.
std::string lineEnding(const ScriptDocument& doc) {
  // Testing at > 0 first keeps text[at - 1] inside the string when the script opens with a line
  // feed. Only the first line decides, so in a script with mixed endings new lines follow that
  // one.
  size_t at = doc.text.find('\n');
  return at != std::string::npos && at > 0 && doc.text[at - 1] == '\r' ? "\r\n" : "\n";
}

// A statement's line without its line ending.
std::string_view lineBody(const ScriptDocument& doc, const ScriptStatement& st) {
  // The line feed goes first because a carriage return stands before it. The result is a view into
  // doc.text and lasts only as long as that document.
  std::string_view body = spanText(doc, st.span);
  if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
  return body;
}

// An empty view passes too, so callers that need a real separator also test that the gap is not
// empty.
bool blanksOnly(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Any integer may be passed, including -1 or an index past the end, because the range is tested
// before the statement is read. A scene line that did not parse fully counts as no scene here, so
// code that passes this test can rely on its fields.
bool isScene(const ScriptDocument& doc, int i) {
  return i >= 0 && size_t(i) < doc.statements.size() && doc.statements[size_t(i)].kind == StatementKind::Scene &&
         doc.statements[size_t(i)].complete;
}
// This follows the same rule as isScene: an index out of range or a marker that did not parse
// fully gives false.
bool isMarker(const ScriptDocument& doc, int i) {
  return i >= 0 && size_t(i) < doc.statements.size() && doc.statements[size_t(i)].kind == StatementKind::Marker &&
         doc.statements[size_t(i)].complete;
}

// The selected scene lines (and markers, when taken), in script order.
std::vector<int> selected(const ScriptDocument& doc, const std::vector<int>& selection, bool markers) {
  // Indices that are out of range, repeated or of another kind are dropped without an error, so
  // callers only have to test for an empty result.
  std::vector<int> out;
  for (int i : selection)
    if (isScene(doc, i) || (markers && isMarker(doc, i))) out.push_back(i);
  // Callers depend on this order: they use binary_search on the result, take its last element as
  // the lowest line in the script, and join neighbouring deletions. Dropping duplicates keeps a
  // line from being changed twice.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Statement `i` as a scene line, or false with why not.
bool sceneStatement(const ScriptDocument& doc, int i, std::string* error) {
  // Unlike selected, which drops what does not fit, this serves operations on a single line and
  // must say why that line cannot be used.
  if (i < 0 || size_t(i) >= doc.statements.size()) return refuse(error, "nothing selected");
  const ScriptStatement& st = doc.statements[size_t(i)];
  if (st.kind != StatementKind::Scene) return refuse(error, lineName(st) + " is not a scene line");
  if (!st.complete) return refuse(error, lineName(st) + " does not read: " + st.problem.text);
  return true;
}

// The counterpart of sceneStatement for markers. The reason for an incomplete marker comes from
// the statement's warning, where a scene line's comes from its problem.
bool markerStatement(const ScriptDocument& doc, int i, std::string* error) {
  if (i < 0 || size_t(i) >= doc.statements.size()) return refuse(error, "nothing selected");
  const ScriptStatement& st = doc.statements[size_t(i)];
  if (st.kind != StatementKind::Marker) return refuse(error, lineName(st) + " is not a marker");
  if (!st.complete) return refuse(error, lineName(st) + ": " + st.warning.text);
  return true;
}

// The result is a reference into the document's table, and st.row must be a valid row, so callers
// pass complete scene lines.
const SceneDescriptor& rowOf(const ScriptDocument& doc, const ScriptStatement& st) { return doc.table[st.row]; }

// How many of a scene line's four times are times: fades that are numbers
// or switches are left alone.
int timeCount(const ScriptDocument& doc, const ScriptStatement& st) {
  // The start and end are always moved. The two fades join them only when fadesWithItsTimes says
  // that this scene's fades are positions in time; otherwise shifting them would change their
  // meaning.
  return fadesWithItsTimes(rowOf(doc, st)) ? 4 : 2;
}

// `t` moved by `delta`, or false naming the time that would leave the range.
bool shifted(const std::string& who, int count, const uint32_t from[4], int64_t delta, uint32_t to[4],
             std::string* error) {
  // All four values are copied first, so those past count come out equal to the originals, and
  // timeChanges and lineWithTimes then leave their text alone.
  for (int i = 0; i < 4; ++i) to[i] = from[i];
  for (int i = 0; i < count; ++i) {
    // The sum is made in 64 bits so that a result below 0 or above the 32-bit limit can be seen. A
    // start of 100 moved by -150 gives -50 and is refused instead of wrapping round to a huge
    // time.
    int64_t at = int64_t(from[i]) + delta;
    if (at < 0) return refuse(error, "the " + std::string(kTimeNames[i]) + " of " + who + " would fall before 0");
    if (at > int64_t(kLatest))
      return refuse(error, "the " + std::string(kTimeNames[i]) + " of " + who + " would lie past 4294967295");
    to[i] = uint32_t(at);
  }
  return true;
}

// Changes rewriting the times of scene line `st` of `doc` that differ, each
// in the form it was written in.
void timeChanges(const ScriptDocument& doc, const ScriptStatement& st, const uint32_t t[4],
                 std::vector<Change>* changes) {
  for (int i = 0; i < 4; ++i) {
    // An unchanged time gets no change at all, so its text stays byte for byte even if writing the
    // same sample again would spell it differently.
    if (t[i] == st.samples[i]) continue;
    ScriptSpan f = st.fields[size_t(1 + i)];
    // The old field text is passed along as the model for the new one, and the tempo grid is there
    // for forms that need it.
    changes->push_back({f.offset, f.length, writeScriptTime(spanText(doc, f), t[i], doc.tempo), {}});
  }
}

// The line of scene statement `st` of `src` with its times `t`, its other
// bytes as written; without its indentation when `indent` is not null,
// which then goes first.
std::string lineWithTimes(const ScriptDocument& src, const ScriptStatement& st, const uint32_t t[4],
                          const TempoGrid& grid, const std::string* indent) {
  std::string_view body = lineBody(src, st);
  // Field offsets count from the start of the script, while body starts at the statement, so the
  // span offset is subtracted here and in the loop. With an indent given, copying starts at the
  // scene name, which drops the old indentation.
  size_t from = indent ? st.fields[0].offset - st.span.offset : 0;
  std::string line = indent ? *indent : std::string();
  // copied marks how far body has been taken over. Each pass appends the bytes between the last
  // field and this one, then the time, so odd spacing between the times survives.
  size_t copied = from;
  for (int i = 0; i < 4; ++i) {
    ScriptSpan f = st.fields[size_t(1 + i)];
    size_t at = f.offset - st.span.offset;
    line.append(body.substr(copied, at - copied));
    line += t[i] == st.samples[i] ? std::string(spanText(src, f)) : writeScriptTime(spanText(src, f), t[i], grid);
    copied = at + f.length;
  }
  // The rest of the line follows untouched: param, texture count, aliases and whatever stands
  // after them.
  line.append(body.substr(copied));
  return line;
}

// The nearest scene line to a place before statement `before`: the one
// before it, else the one after, else -1.
int sceneNear(const ScriptDocument& doc, int before) {
  // The index is clamped to the number of statements, so a place at the very end of the script
  // works. With scenes at statements 2 and 6, place 5 finds 2, and place 1 finds 6 through the
  // second loop.
  for (int i = std::min<int>(before, int(doc.statements.size())) - 1; i >= 0; --i)
    if (isScene(doc, i)) return i;
  for (size_t i = size_t(std::max(before, 0)); i < doc.statements.size(); ++i)
    if (isScene(doc, int(i))) return int(i);
  return -1;
}

// The indentation and field separator of the statement `near` (-1: none).
std::string indentOf(const ScriptDocument& doc, int near) {
  // Any other index must name a statement with at least one field, since the indentation is what
  // lies between the start of its span and its first field.
  if (near < 0) return "";
  const ScriptStatement& st = doc.statements[size_t(near)];
  return std::string(doc.text.substr(st.span.offset, st.fields[0].offset - st.span.offset));
}
// The blanks between fields `field` and `field` + 1 of statement `near`, or a space.
std::string separatorOf(const ScriptDocument& doc, int near, size_t field = 0) {
  if (near < 0) return " ";
  const ScriptStatement& st = doc.statements[size_t(near)];
  // A statement too short to have the next field falls back to a single space, as does a missing
  // neighbour.
  if (st.fields.size() < field + 2) return " ";
  size_t from = size_t(st.fields[field].offset) + st.fields[field].length;
  std::string_view gap = std::string_view(doc.text).substr(from, st.fields[field + 1].offset - from);
  // The gap is reused only if it is made of spaces and tabs. Anything else found there, such as a
  // comment between two fields, would be copied into the new line, so a space stands in.
  return !gap.empty() && blanksOnly(gap) ? std::string(gap) : " ";
}

// `lines` inserted as statements before statement `before`, each ended as
// the script ends its lines, each marked for the selection.
Change insertLines(const ScriptDocument& doc, int before, const std::vector<std::string>& lines) {
  const std::string ending = lineEnding(doc);
  Change c;
  // A place equal to the number of statements means the end of the text. Otherwise the new lines
  // go in front of the first byte of that statement.
  c.offset = size_t(before) < doc.statements.size() ? doc.statements[size_t(before)].span.offset : doc.text.size();
  // At the end of a last line that has no ending, the new lines start one.
  const bool openLast = c.offset == doc.text.size() && c.offset > doc.start && doc.text.back() != '\n';
  for (size_t i = 0; i < lines.size(); ++i) {
    // With an unfinished last line, each ending goes before its new line instead of after it.
    // Inserting X and Y after "A" gives "A\nX\nY", which still has no final ending, while after
    // "A\n" it gives "X\nY\n".
    if (openLast) c.bytes += ending;
    // The mark is taken after any leading ending, so it points at the first byte of the new line
    // and not at the end of the line above.
    c.marks.push_back(c.bytes.size());
    c.bytes += lines[i];
    if (!openLast) c.bytes += ending;
  }
  return c;
}

// The changes applied to the old text and read again; the selection is the
// statements at the marks and at `keep` (old statement indices, followed to
// where their bytes went). `made` checks what the marks hold: a new scene
// line that would not read as one (swallowed by an unclosed comment, say) is
// refused.
bool apply(const ScriptDocument& doc, std::vector<Change> changes, const std::vector<int>& keep,
           StatementKind made, ComposeEdit* edit, std::string* error) {
  // Operations may gather changes in any order, as the pass below copies the text from front to
  // back. The stable sort keeps changes at the same offset in the order they were added.
  std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.offset < b.offset; });
  std::string text;
  text.reserve(doc.text.size() + 256);
  std::vector<size_t> marks;
  size_t copied = 0;
  for (const Change& c : changes) {
    // Changes must not overlap and must lie inside the old text. Without this test the length
    // c.offset - copied could wrap round.
    if (c.offset < copied || c.offset + c.length > doc.text.size())
      return refuse(error, "the edit does not fit the script");  // never made by the operations
    text.append(doc.text, copied, c.offset - copied);
    // This runs before the bytes are appended, while text.size() is still the position where they
    // will start.
    for (size_t m : c.marks) marks.push_back(text.size() + m);
    text += c.bytes;
    copied = c.offset + c.length;
  }
  text.append(doc.text, copied, std::string::npos);
  for (int i : keep) {
    // Only changes that end at or before the old start move it, by the difference in length. If 10
    // bytes at offset 20 become 14, a statement at 50 is found at 54. A change inside the kept
    // line itself does not move its start.
    size_t old = doc.statements[size_t(i)].span.offset;
    int64_t shift = 0;
    for (const Change& c : changes)
      if (c.offset + c.length <= old)
        shift += int64_t(c.bytes.size()) - int64_t(c.length);
    marks.push_back(size_t(int64_t(old) + shift));
  }
  // The result is built aside and moved into edit only after all checks pass, so a refusal here
  // leaves the caller's edit as it was.
  ComposeEdit out;
  // Reading the whole text again yields fresh statements, fields and samples. Indices and spans of
  // the old document do not apply to the new one.
  out.document = parseDocument(std::move(text), doc.table, doc.rows);
  for (size_t i = 0; i < marks.size(); ++i) {
    int at = statementAtOffset(out.document, marks[i]);
    if (at < 0) continue;
    const ScriptStatement& st = out.document.statements[size_t(at)];
    // Marks of new lines were pushed before those of keep, so the last keep.size() entries are old
    // statements. These are selected without being checked, even if they now read differently.
    const bool isNew = i < marks.size() - keep.size();
    if (isNew && (st.kind != made || !st.complete))
      return refuse(error, "the new line would not read as a " +
                               std::string(made == StatementKind::Scene ? "scene line" : "statement") + " at line " +
                               std::to_string(st.line) + (st.hasProblem ? ": " + st.problem.text : ""));
    out.selection.push_back(at);
  }
  // Two marks may lead to the same statement, so the selection is sorted and made unique, as the
  // old one was by selected.
  std::sort(out.selection.begin(), out.selection.end());
  out.selection.erase(std::unique(out.selection.begin(), out.selection.end()), out.selection.end());
  *edit = std::move(out);
  return true;
}

// A param or alias: one token of the script.
bool oneToken(std::string_view token, size_t longest) {
  // The empty case must be refused first, since token[0] is read at the end.
  if (token.empty() || token.size() > longest) return false;
  for (char c : token)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0') return false;
  // A leading slash is refused because it could open a comment and hide the rest of the line. A
  // slash further in is allowed, so "pics/sky.png" passes.
  return token.substr(0, 2) != "/*" && token[0] != '/';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A param as the scene of `row` takes it, or false with why not.
bool goodParam(const SceneDescriptor& row, std::string_view param, std::string* error) {
  // The word test applies to each kind of param, because a blank or line break in it would shift
  // the fields that follow or split the line.
  if (!oneToken(param, kMaxTokenLength))
    return refuse(error, "the param of " + std::string(row.name) + " must be one word, not \"" + printable(param) + "\"");
  int32_t number;
  // The parsed number is not kept. The param is written as the text it came in, so only whether it
  // parses matters here.
  if (row.paramKind == ParamKind::Number && !parseSigned32(param, &number))
    return refuse(error, "the param of " + std::string(row.name) +
                             " must be a whole number, -2147483648 to 2147483647, not \"" + printable(param) + "\"");
  return true;
}

// The count must lie between what the scene needs and what a line may list, and each alias must be
// a single word. Whether an alias is declared is a separate question, which this does not ask.
bool goodTextures(const SceneDescriptor& row, const std::vector<std::string>& aliases, std::string* error) {
  if (aliases.size() < row.texturesNeeded)
    return refuse(error, std::string(row.name) + " needs " + std::to_string(row.texturesNeeded) +
                             (row.texturesNeeded == 1 ? " texture" : " textures"));
  if (aliases.size() > kMaxLineTextures)
    return refuse(error, "a line lists " + std::to_string(kMaxLineTextures) + " textures at most");
  for (const std::string& alias : aliases)
    if (!oneToken(alias, kMaxAlias))
      return refuse(error, "\"" + printable(alias) + "\" is no texture alias");
  return true;
}

// The first name scene line `st` uses (texture aliases, and its param where
// that names an object) that no statement before statement `at` declares;
// "" when all are.
std::string undeclaredBefore(const ScriptDocument& doc, const ScriptStatement& st, int at) {
  // The search covers statements 0 to at - 1, so the same line can be tried at another place
  // without editing the script. composeReorder compares the answer for the new place with that for
  // the old one.
  const SceneDescriptor& row = rowOf(doc, st);
  auto declared = [&](StatementKind kind, std::string_view name) {
    // These two names count as declared everywhere, without a texture statement.
    // composeSetTextures and composeAddTexture treat them as reserved in the same way.
    if (kind == StatementKind::Texture && (name == "screen" || name == "screen4")) return true;
    for (int i = 0; i < at; ++i) {
      const ScriptStatement& d = doc.statements[size_t(i)];
      // Field 2 holds the declared name in all three kinds of declaration. An incomplete
      // declaration does not count.
      if (d.kind == kind && d.complete && spanText(doc, d.fields[2]) == name) return true;
    }
    return false;
  };
  for (uint32_t i = 0; i < st.textureCount; ++i) {
    std::string_view alias = spanText(doc, st.fields[kFirstAlias + i]);
    if (!declared(StatementKind::Texture, alias)) return std::string(alias);
  }
  std::string_view param = spanText(doc, st.fields[kParamField]);
  // The param names an object only for these two kinds of scene, and each kind looks for its own
  // kind of load statement.
  if (row.paramKind == ParamKind::MeshObject && !declared(StatementKind::LoadObj, param)) return std::string(param);
  if (row.paramKind == ParamKind::BlobObject && !declared(StatementKind::LoadBlobObj, param))
    return std::string(param);
  return "";
}

// The time of a selected item: a scene line's start and end, a marker's time
// as both.
uint32_t itemStart(const ScriptStatement& st) { return st.samples[0]; }
// Only the first sample of a marker is a time, so using it for both ends gives a marker zero
// length in the stretch calculation.
uint32_t itemEnd(const ScriptStatement& st) { return st.kind == StatementKind::Marker ? st.samples[0] : st.samples[1]; }

// A marker name as it will be written, or false with why not.
bool goodMarkerName(std::string_view name, std::string* out, std::string* error) {
  // Blanks at both ends are cut before the limits are tested. An empty name passes and stands for
  // a marker without a name.
  name = trimmed(name);
  for (char c : name)
    if ((unsigned char)c < 0x20 || c == 0x7f)
      return refuse(error, "a marker name holds no line breaks or other control characters");
  if (name.size() > 200) return refuse(error, "a marker name holds 200 characters at most");
  *out = std::string(name);
  return true;
}

}  // namespace

int composePlace(const ScriptDocument& doc, const std::vector<int>& selection, uint32_t atSample) {
  // The result is an index to insert before, from 0 to the number of statements, which is the
  // range composeInsert and composePaste accept.
  int last = -1;
  for (int i : selection)
    if (i >= 0 && size_t(i) < doc.statements.size()) last = std::max(last, i);
  // A selection wins over the time: the new line goes after the lowest selected statement of any
  // kind.
  if (last >= 0) return last + 1;
  // Searching from the end finds the last line in the script that plays at this sample. The end is
  // exclusive, so a scene from 100 to 200 matches at 199 but not at 200.
  for (int i = int(doc.statements.size()) - 1; i >= 0; --i) {
    const ScriptStatement& st = doc.statements[size_t(i)];
    if (isScene(doc, i) && st.samples[0] <= atSample && atSample < st.samples[1]) return i + 1;
  }
  return int(doc.statements.size());
}

bool composeInsert(const ScriptDocument& doc, int before, const NewSceneLine& line, ComposeEdit* edit,
                   std::string* error) {
  // A place equal to the number of statements is valid and means the end of the script.
  if (before < 0 || size_t(before) > doc.statements.size()) return refuse(error, "no such place in the script");
  if (line.row < 0 || line.row >= doc.rows) return refuse(error, "no such scene");
  const SceneDescriptor& row = doc.table[line.row];
  // Only an end before the start is refused, so a line of zero length may be written.
  if (line.samples[1] < line.samples[0])
    return refuse(error, "the new line would end at " + std::to_string(line.samples[1]) + ", before it starts at " +
                             std::to_string(line.samples[0]));
  if (!goodParam(row, line.param, error) || !goodTextures(row, line.textures, error)) return false;
  // Laid out as the nearest scene line is: its indentation, the blanks after
  // its name and those between its times, its times' form.
  const int near = sceneNear(doc, before);
  const std::string sep = separatorOf(doc, near, 1);
  std::string text = indentOf(doc, near) + row.name;
  for (int i = 0; i < 4; ++i) {
    // The neighbour's time in the same position serves as the model. With no scene line in the
    // script the form is empty, and writeScriptTime gets nothing to imitate.
    std::string_view form = near >= 0 ? spanText(doc, doc.statements[size_t(near)].fields[size_t(1 + i)]) : "";
    text += (i == 0 ? separatorOf(doc, near, 0) : sep) + writeScriptTime(form, line.samples[i], doc.tempo);
  }
  // The number of textures is written from the list itself, so the count field and the aliases
  // after it agree.
  text += sep + line.param + sep + std::to_string(line.textures.size());
  for (const std::string& alias : line.textures) text += sep + alias;
  return apply(doc, {insertLines(doc, before, {text})}, {}, StatementKind::Scene, edit, error);
}

bool composeDuplicate(const ScriptDocument& doc, const std::vector<int>& selection, ComposeEdit* edit,
                      std::string* error) {
  // Markers are left out here, so a selection holding nothing but markers is refused.
  const std::vector<int> lines = selected(doc, selection, false);
  if (lines.empty()) return refuse(error, "nothing selected");
  uint32_t first = kLatest, last = 0;
  for (int i : lines) {
    first = std::min(first, doc.statements[size_t(i)].samples[0]);
    last = std::max(last, doc.statements[size_t(i)].samples[1]);
  }
  std::vector<std::string> copies;
  for (int i : lines) {
    const ScriptStatement& st = doc.statements[size_t(i)];
    uint32_t t[4];
    // The whole group moves by its full length, so the copies start where the latest original ends
    // and keep their distances. Lines at 100 to 200 and 150 to 300 give a shift of 200, so the
    // copies play 300 to 400 and 350 to 500.
    if (!shifted(lineName(st), timeCount(doc, st), st.samples, int64_t(last) - first, t, error)) return false;
    copies.push_back(lineWithTimes(doc, st, t, doc.tempo, nullptr));
  }
  // The copies go in as one block after the lowest selected line, even when the originals are
  // scattered, and become the new selection.
  return apply(doc, {insertLines(doc, lines.back() + 1, copies)}, {}, StatementKind::Scene, edit, error);
}

bool composeDelete(const ScriptDocument& doc, const std::vector<int>& selection, bool ripple, ComposeEdit* edit,
                   std::string* error) {
  const std::vector<int> items = selected(doc, selection, true);
  if (items.empty()) return refuse(error, "nothing selected");
  std::vector<Change> changes;
  // Adjacent deleted statements make one change.
  for (int i : items) {
    const ScriptSpan span = doc.statements[size_t(i)].span;
    // The items come in script order, so spans that touch can be joined into one change. That also
    // lets the tail below cover a whole run of deleted lines at the end.
    if (!changes.empty() && changes.back().offset + changes.back().length == span.offset)
      changes.back().length += span.length;
    else
      changes.push_back({span.offset, span.length, "", {}});
  }
  // A deleted last line without a line ending takes the ending before it, so
  // the script still ends as it did.
  Change& tail = changes.back();
  if (tail.offset + tail.length == doc.text.size() && doc.text.back() != '\n' && tail.offset > doc.start) {
    // A carriage return goes together with its line feed, as leaving it behind would put a stray
    // byte at the end of the script. The limit on tail.offset keeps this from reaching before
    // doc.start.
    size_t back = doc.text[tail.offset - 1] == '\n' ? 1 : 0;
    if (back && tail.offset >= 2 + doc.start && doc.text[tail.offset - 2] == '\r') ++back;
    tail.offset -= back;
    tail.length += back;
  }
  if (ripple) {
    // The deleted time as one set of ranges, overlaps merged.
    std::vector<std::pair<uint32_t, uint32_t>> gone;
    // Only scenes free time. Deleting a marker removes its line but closes no gap.
    for (int i : items)
      if (doc.statements[size_t(i)].kind == StatementKind::Scene)
        gone.push_back({doc.statements[size_t(i)].samples[0], doc.statements[size_t(i)].samples[1]});
    std::sort(gone.begin(), gone.end());
    std::vector<std::pair<uint32_t, uint32_t>> merged;
    for (auto g : gone) {
      // Since the ranges are sorted by start, comparing with the last merged one is enough.
      // Deleting 100 to 200 and 150 to 300 leaves 100 to 300, which is 200 samples; adding the two
      // lengths would count the shared 50 twice.
      if (!merged.empty() && g.first <= merged.back().second) merged.back().second = std::max(merged.back().second, g.second);
      else merged.push_back(g);
    }
    for (size_t i = 0; i < doc.statements.size(); ++i) {
      // Markers are skipped as well, so ripple leaves their times alone. Deleted lines must be
      // skipped because a change inside their span would overlap the deletion.
      if (!isScene(doc, int(i)) || std::binary_search(items.begin(), items.end(), int(i))) continue;
      const ScriptStatement& st = doc.statements[i];
      int64_t delta = 0;
      for (auto m : merged)
        if (m.second <= st.samples[0]) delta += m.second - m.first;
      if (delta == 0) continue;
      uint32_t t[4];
      if (!shifted(lineName(st), timeCount(doc, st), st.samples, -delta, t, error)) return false;
      timeChanges(doc, st, t, &changes);
    }
  }
  // Nothing is marked or kept, so the new selection is empty and the kind passed here plays no
  // part.
  return apply(doc, std::move(changes), {}, StatementKind::Scene, edit, error);
}

std::string composeCopyText(const ScriptDocument& doc, const std::vector<int>& selection) {
  const std::string ending = lineEnding(doc);
  std::string text;
  // The lines are copied with their indentation but each with the script's ending, so the last
  // line of a script that lacks one still gets it. A selection without scene lines gives an empty
  // string.
  for (int i : selected(doc, selection, false)) text += std::string(lineBody(doc, doc.statements[size_t(i)])) + ending;
  return text;
}

bool composePaste(const ScriptDocument& doc, std::string_view clipboard, uint32_t atSample, int before,
                  ComposeEdit* edit, std::string* error) {
  if (before < 0 || size_t(before) > doc.statements.size()) return refuse(error, "no such place in the script");
  // The clipboard is read on the grid of the target script, so times written in a form that
  // depends on tempo are resolved by the tempo they will have there. A tempo statement in the
  // clipboard is then skipped below.
  const ScriptDocument pasted = parseDocumentOnGrid(std::string(clipboard), doc.table, doc.rows, doc.tempo);
  // These pointers lead into pasted.statements, so pasted must stay alive and unchanged until the
  // lines are written.
  std::vector<const ScriptStatement*> lines;
  for (const ScriptStatement& st : pasted.statements) {
    const std::string where = "clipboard line " + std::to_string(st.line);
    switch (st.kind) {
      case StatementKind::Blank:
        continue;
      case StatementKind::Scene:
        if (!st.complete) return refuse(error, where + ": " + st.problem.text);
        lines.push_back(&st);
        continue;
      case StatementKind::Comment:
      case StatementKind::Tempo:
      case StatementKind::End:
      case StatementKind::Marker:
        continue;  // comments to a reader that takes scene lines only
      case StatementKind::BlockComment:
        // A finished block comment is passed over. An incomplete one is refused with the parser's
        // reason instead of being skipped.
        if (st.complete) continue;
        return refuse(error, where + ": " + st.problem.text);
      case StatementKind::PastLimit:
        return refuse(error, "the clipboard holds more than " + std::to_string(kMaxScriptLines) + " lines");
      default:
        return refuse(error, where + " is not a scene line: " +
                                 printable(std::string(spanText(pasted, st.fields.empty() ? st.span : st.fields[0]))));
    }
  }
  if (lines.empty()) return refuse(error, "the clipboard holds no scene line");
  uint32_t first = kLatest;
  for (const ScriptStatement* st : lines) first = std::min(first, st->samples[0]);
  // All pasted lines take the indentation of the scene line nearest to the target, in place of
  // their own.
  const std::string indent = indentOf(doc, sceneNear(doc, before));
  std::vector<std::string> texts;
  for (const ScriptStatement* st : lines) {
    uint32_t t[4];
    // The earliest start lands on atSample and the rest keep their distance. Starts of 1000 and
    // 1500 pasted at 4000 become 4000 and 4500. The shift may be negative, in which case a fade
    // time can fall below 0 and refuse the paste.
    if (!shifted("clipboard line " + std::to_string(st->line), timeCount(pasted, *st), st->samples,
                 int64_t(atSample) - first, t, error))
      return false;
    texts.push_back(lineWithTimes(pasted, *st, t, doc.tempo, &indent));
  }
  return apply(doc, {insertLines(doc, before, texts)}, {}, StatementKind::Scene, edit, error);
}

bool composeSplit(const ScriptDocument& doc, int statement, uint32_t atSample, ComposeEdit* edit,
                  std::string* error) {
  if (!sceneStatement(doc, statement, error)) return false;
  const ScriptStatement& st = doc.statements[size_t(statement)];
  const uint32_t* s = st.samples;
  // Both halves must have some length, so a split exactly at the start or the end is refused.
  if (atSample <= s[0] || atSample >= s[1])
    return refuse(error, "cannot split " + lineName(st) + " at " + std::to_string(atSample) + ": it plays from " +
                             std::to_string(s[0]) + " to " + std::to_string(s[1]));
  const bool fades = timeCount(doc, st) == 4;
  // Each half keeps the outer fade and gets an empty one at the cut. Splitting start 0, end 1000,
  // fade-in end 100 and fade-out start 900 at 500 gives 0, 500, 100, 500 here and 500, 1000, 500,
  // 900 below.
  const uint32_t a[4] = {s[0], atSample, fades ? std::min(s[2], atSample) : s[2], fades ? atSample : s[3]};
  // The min and max matter when the cut falls inside a fade. Cut at 50, the fade-in of 0 to 100
  // ends at 50 in the first half, and the second starts with none. Fades that are not times are
  // copied to both halves.
  const uint32_t b[4] = {atSample, s[1], fades ? atSample : s[2], fades ? std::max(s[3], atSample) : s[3]};
  std::vector<Change> changes;
  timeChanges(doc, st, a, &changes);
  // The second half is written from the old line and goes directly below it, while the first is
  // edited in place. Both end up selected, one by its mark and the other through keep.
  changes.push_back(insertLines(doc, statement + 1, {lineWithTimes(doc, st, b, doc.tempo, nullptr)}));
  return apply(doc, std::move(changes), {statement}, StatementKind::Scene, edit, error);
}

bool composeReorder(const ScriptDocument& doc, const std::vector<int>& selection, int direction, ComposeEdit* edit,
                    std::string* error) {
  if (direction != -1 && direction != 1) return refuse(error, "a line moves one place earlier or later");
  const std::vector<int> chosen = selected(doc, selection, false);
  if (chosen.empty()) return refuse(error, "nothing selected");
  // The scene lines in script order, and which line each place holds after the move.
  std::vector<int> places;
  for (size_t i = 0; i < doc.statements.size(); ++i)
    if (isScene(doc, int(i))) places.push_back(int(i));
  // places stays fixed and lists the statement indices that hold scenes. Only holds is permuted,
  // so comments, markers and declarations between the scenes keep their position.
  std::vector<int> holds = places;
  auto isChosen = [&](int statement) { return std::binary_search(chosen.begin(), chosen.end(), statement); };
  const int n = int(places.size());
  // A selected line stops where the one it would pass is a selected line
  // that could not move: the group keeps its order at the top or bottom.
  std::vector<bool> stuck(size_t(n), false);
  bool moved = false;
  for (int k = 0; k < n; ++k) {
    // Work starts at the end the lines move towards. A selected line ahead has then already moved
    // or become stuck before the one behind it is tried.
    int p = direction < 0 ? k : n - 1 - k;
    if (!isChosen(holds[size_t(p)])) continue;
    int q = p + direction;
    // With A, B and C in order and A and B selected, moving up leaves A stuck at the top and B
    // stuck behind it, so nothing moves. With only B and C selected, both pass A and the result is
    // B, C, A.
    if (q < 0 || q >= n || (isChosen(holds[size_t(q)]) && stuck[size_t(q)])) {
      stuck[size_t(p)] = true;
      continue;
    }
    std::swap(holds[size_t(p)], holds[size_t(q)]);
    stuck[size_t(q)] = false;
    moved = true;
  }
  if (!moved)
    return refuse(error, direction < 0 ? "the selected lines are drawn first already"
                                       : "the selected lines are drawn last already");
  std::vector<Change> changes;
  std::vector<int> keep;
  // Each place whose line differs is rewritten with the text of the line it now holds. A line that
  // was not selected but was passed by one that was is rewritten too.
  for (int p = 0; p < n; ++p) {
    const int at = places[size_t(p)], line = holds[size_t(p)];
    // The selection follows the moved line, so the place it arrives at is kept and not the one it
    // left.
    if (isChosen(line)) keep.push_back(at);
    if (at == line) continue;
    const ScriptStatement& st = doc.statements[size_t(line)];
    std::string missing = undeclaredBefore(doc, st, at);
    // The move is refused only if it causes the problem. A line that already used an undeclared
    // name where it stood may still be moved.
    if (!missing.empty() && undeclaredBefore(doc, st, line).empty())
      return refuse(error, lineName(st) + " would come before the statement declaring \"" + printable(missing) + "\"");
    const ScriptStatement& there = doc.statements[size_t(at)];
    // Only the body is replaced, so each place keeps its own line ending. This matters when the
    // last line has none, as two lines would otherwise run together.
    changes.push_back({there.span.offset, lineBody(doc, there).size(), std::string(lineBody(doc, st)), {}});
  }
  return apply(doc, std::move(changes), keep, StatementKind::Scene, edit, error);
}

bool composeMoveBy(const ScriptDocument& doc, const std::vector<int>& selection, int64_t deltaSamples,
                   ComposeEdit* edit, std::string* error) {
  const std::vector<int> items = selected(doc, selection, true);
  if (items.empty()) return refuse(error, "nothing selected");
  if (deltaSamples == 0) return refuse(error, "the selection would not move");
  std::vector<Change> changes;
  for (int i : items) {
    const ScriptStatement& st = doc.statements[size_t(i)];
    uint32_t t[4];
    // A marker has a single time, so only its first sample is shifted and checked.
    const int count = st.kind == StatementKind::Marker ? 1 : timeCount(doc, st);
    if (!shifted(lineName(st), count, st.samples, deltaSamples, t, error)) return false;
    if (st.kind == StatementKind::Marker) {
      ScriptSpan f = st.fields[kMarkerTime];
      changes.push_back({f.offset, f.length, writeScriptTime(spanText(doc, f), t[0], doc.tempo), {}});
    } else {
      timeChanges(doc, st, t, &changes);
    }
  }
  // The moved items stay where they are in the script and stay selected; only their times change.
  // One item that would leave the range refuses the whole move.
  return apply(doc, std::move(changes), items, StatementKind::Scene, edit, error);
}

bool composeStretch(const ScriptDocument& doc, const std::vector<int>& selection, uint32_t newLastEnd,
                    ComposeEdit* edit, std::string* error) {
  const std::vector<int> items = selected(doc, selection, true);
  if (items.empty()) return refuse(error, "nothing selected");
  uint32_t first = kLatest, last = 0;
  for (int i : items) {
    first = std::min(first, itemStart(doc.statements[size_t(i)]));
    last = std::max(last, itemEnd(doc.statements[size_t(i)]));
  }
  // This also covers a single marker, and it keeps the division below from dividing by zero.
  if (last == first) return refuse(error, "the selection has no length to stretch");
  if (newLastEnd <= first)
    return refuse(error, "the selection would end at " + std::to_string(newLastEnd) + ", not after its start at " +
                             std::to_string(first));
  if (newLastEnd == last) return refuse(error, "the selection ends at " + std::to_string(last) + " already");
  // Every time scaled about the first start, rounded to the nearest sample.
  const __int128 from = last - first, to = newLastEnd - first;
  auto scaled = [&](uint32_t t) -> int64_t {
    __int128 x = (__int128(t) - first) * to;
    // Division truncates towards zero, so the half is added to the magnitude and the sign put
    // back. Stretching 100 to 300 so that it ends at 400 takes 151 to 100 + 76.5, rounded to 177,
    // and a fade time of 49 to 100 - 76.5, rounded to 23.
    __int128 q = x >= 0 ? (x + from / 2) / from : -((-x + from / 2) / from);
    return int64_t(q) + first;
  };
  std::vector<Change> changes;
  for (int i : items) {
    const ScriptStatement& st = doc.statements[size_t(i)];
    const int count = st.kind == StatementKind::Marker ? 1 : timeCount(doc, st);
    uint32_t t[4] = {st.samples[0], st.samples[1], st.samples[2], st.samples[3]};
    // Fade times may lie outside the range from first to last, so each scaled value is checked
    // against the limits and not just the new end.
    for (int k = 0; k < count; ++k) {
      int64_t at = scaled(st.samples[k]);
      if (at < 0 || at > int64_t(kLatest))
        return refuse(error, "the " + std::string(kTimeNames[k]) + " of " + lineName(st) +
                                 (at < 0 ? " would fall before 0" : " would lie past 4294967295"));
      t[k] = uint32_t(at);
    }
    if (st.kind == StatementKind::Marker) {
      ScriptSpan f = st.fields[kMarkerTime];
      if (t[0] != st.samples[0]) changes.push_back({f.offset, f.length, writeScriptTime(spanText(doc, f), t[0], doc.tempo), {}});
    } else {
      timeChanges(doc, st, t, &changes);
    }
  }
  return apply(doc, std::move(changes), items, StatementKind::Scene, edit, error);
}

bool composeSetParam(const ScriptDocument& doc, int statement, std::string_view param, ComposeEdit* edit,
                     std::string* error) {
  if (!sceneStatement(doc, statement, error)) return false;
  const ScriptStatement& st = doc.statements[size_t(statement)];
  param = trimmed(param);
  if (!goodParam(rowOf(doc, st), param, error)) return false;
  const ScriptSpan f = st.fields[kParamField];
  // An edit that changes nothing is refused, here and in the similar operations below, so a
  // success brings a real change to the text.
  if (spanText(doc, f) == param) return refuse(error, "the param of " + lineName(st) + " is " + printable(param) + " already");
  return apply(doc, {{f.offset, f.length, std::string(param), {}}}, {statement}, StatementKind::Scene, edit, error);
}

bool composeSetTextures(const ScriptDocument& doc, int statement, const std::vector<std::string>& aliases,
                        ComposeEdit* edit, std::string* error) {
  if (!sceneStatement(doc, statement, error)) return false;
  const ScriptStatement& st = doc.statements[size_t(statement)];
  if (!goodTextures(rowOf(doc, st), aliases, error)) return false;
  for (const std::string& alias : aliases) {
    // Only texture statements above this line count, the same rule undeclaredBefore follows, and
    // the two reserved names need none.
    bool declared = alias == "screen" || alias == "screen4";
    for (int i = 0; i < statement && !declared; ++i) {
      const ScriptStatement& d = doc.statements[size_t(i)];
      declared = d.kind == StatementKind::Texture && d.complete && spanText(doc, d.fields[2]) == alias;
    }
    if (!declared)
      return refuse(error, "no texture statement before " + lineName(st) + " declares \"" + printable(alias) + "\"");
  }
  const ScriptSpan count = st.fields[kCountField];
  // With no textures this is the count field itself, because the aliases directly follow the
  // count.
  const ScriptSpan lastField = st.fields[kCountField + st.textureCount];
  std::string sep = " ";
  {
    const ScriptSpan param = st.fields[kParamField];
    size_t from = size_t(param.offset) + param.length;
    std::string_view gap = std::string_view(doc.text).substr(from, count.offset - from);
    // The blanks before the count are reused before each alias. If something else stands there, a
    // single space is used.
    if (blanksOnly(gap) && !gap.empty()) sep = std::string(gap);
  }
  std::string bytes = std::to_string(aliases.size());
  for (const std::string& alias : aliases) bytes += sep + alias;
  // The count and all aliases are replaced as one stretch, so they cannot disagree. Whatever
  // follows the last alias stays.
  const size_t length = size_t(lastField.offset) + lastField.length - count.offset;
  if (doc.text.compare(count.offset, length, bytes) == 0)
    return refuse(error, lineName(st) + " lists these textures already");
  return apply(doc, {{count.offset, length, bytes, {}}}, {statement}, StatementKind::Scene, edit, error);
}

bool composeAddTexture(const ScriptDocument& doc, std::string_view file, std::string* alias, ComposeEdit* edit,
                       std::string* error) {
  file = trimmed(file);
  if (!oneToken(file, kMaxTokenLength))
    return refuse(error, "\"" + printable(file) + "\" cannot be named in a script (a file name there is one word)");
  int lastTexture = -1, firstLine = -1;
  std::vector<std::string_view> taken = {"screen", "screen4"};
  for (size_t i = 0; i < doc.statements.size(); ++i) {
    const ScriptStatement& st = doc.statements[i];
    const bool load = st.kind == StatementKind::LoadObj || st.kind == StatementKind::LoadBlobObj;
    if ((st.kind == StatementKind::Scene || load) && firstLine < 0) firstLine = int(i);
    if (st.kind != StatementKind::Texture || !st.complete) continue;
    // A file that is already declared is not declared twice: the document comes back unchanged
    // with that statement selected, and its existing alias is returned.
    if (spanText(doc, st.fields[1]) == file) {
      *alias = std::string(spanText(doc, st.fields[2]));
      *edit = ComposeEdit{doc, {int(i)}};
      return true;
    }
    taken.push_back(spanText(doc, st.fields[2]));
    // Only textures above the first scene or load statement mark the insertion place. Later ones
    // still add their alias to taken, so that the new name does not clash with them.
    if (firstLine < 0) lastTexture = int(i);
  }
  // The alias: the file's name without folder or extension, in the letters
  // an alias is usually made of, made unique with a number.
  std::string_view stem = file.substr(file.find_last_of('/') == std::string_view::npos ? 0 : file.find_last_of('/') + 1);
  const size_t dot = stem.find_last_of('.');
  // A dot in first position is kept as part of the name, since cutting there would leave nothing.
  if (dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
  std::string base;
  // Cutting at 56 bytes leaves room for seven digits within the 63 that kMaxAlias allows. A file
  // "img/sky.day.png" gives "sky_day", and if that is taken the loop below tries "sky_day2", then
  // "sky_day3".
  for (char c : stem.substr(0, 56))
    base += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ? c : '_';
  if (base.empty()) base = "picture";
  std::string name = base;
  for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n) name = base + std::to_string(n);
  // New declarations go before every line that may use them: after the
  // texture statements at the head of the script, else before its first line.
  const int before = lastTexture >= 0 ? lastTexture + 1 : firstLine >= 0 ? firstLine : int(doc.statements.size());
  const int near = lastTexture >= 0 ? lastTexture : firstLine;
  const std::string sep = separatorOf(doc, near);
  const std::string line = indentOf(doc, near) + "texture" + sep + std::string(file) + sep + name;
  // The caller's alias is set only after the new line has been read back as a complete texture
  // statement.
  if (!apply(doc, {insertLines(doc, before, {line})}, {}, StatementKind::Texture, edit, error)) return false;
  *alias = name;
  return true;
}

bool composeAddMarker(const ScriptDocument& doc, uint32_t sample, std::string_view name, ComposeEdit* edit,
                      std::string* error) {
  std::string clean;
  if (!goodMarkerName(name, &clean, error)) return false;
  int before = -1, lastAtOrBefore = -1, firstMarker = -1, form = -1;
  for (size_t i = 0; i < doc.statements.size(); ++i) {
    if (!isMarker(doc, int(i))) continue;
    if (firstMarker < 0) firstMarker = int(i);
    // The last such marker in script order wins, so the new one goes below it. With markers at 100
    // and 300, sample 200 lands between them, and 50 goes before the first.
    if (doc.statements[i].samples[0] <= sample) lastAtOrBefore = int(i);
    form = int(i);
  }
  if (lastAtOrBefore >= 0) before = lastAtOrBefore + 1;
  else if (firstMarker >= 0) before = firstMarker;
  else {
    before = int(doc.statements.size());
    // With no marker to follow, the new one goes above the first scene line in the script that
    // starts after it, or at the end if there is none.
    for (size_t i = 0; i < doc.statements.size(); ++i)
      if (isScene(doc, int(i)) && doc.statements[i].samples[0] > sample) {
        before = int(i);
        break;
      }
  }
  // The last marker in the script sets the form of the time and the indentation. Without one the
  // time has no model, and the indentation comes from the nearest scene line.
  std::string_view written = form >= 0 ? spanText(doc, doc.statements[size_t(form)].fields[kMarkerTime]) : "";
  std::string line = indentOf(doc, form >= 0 ? form : sceneNear(doc, before)) + "// marker " +
                     writeScriptTime(written, sample, doc.tempo);
  if (!clean.empty()) line += " " + clean;
  return apply(doc, {insertLines(doc, before, {line})}, {}, StatementKind::Marker, edit, error);
}

bool composeMoveMarker(const ScriptDocument& doc, int statement, uint32_t sample, ComposeEdit* edit,
                       std::string* error) {
  if (!markerStatement(doc, statement, error)) return false;
  const ScriptStatement& st = doc.statements[size_t(statement)];
  // The marker's line stays at its place in the script; only its time field is rewritten, in the
  // form it had.
  if (st.samples[0] == sample) return refuse(error, "the marker is at " + std::to_string(sample) + " already");
  const ScriptSpan f = st.fields[kMarkerTime];
  return apply(doc, {{f.offset, f.length, writeScriptTime(spanText(doc, f), sample, doc.tempo), {}}}, {statement},
               StatementKind::Marker, edit, error);
}

bool composeRenameMarker(const ScriptDocument& doc, int statement, std::string_view name, ComposeEdit* edit,
                         std::string* error) {
  if (!markerStatement(doc, statement, error)) return false;
  const ScriptStatement& st = doc.statements[size_t(statement)];
  std::string clean;
  if (!goodMarkerName(name, &clean, error)) return false;
  // The comparison uses the trimmed name, so adding blanks around the same name counts as no
  // change.
  if (markerName(doc, st) == clean) return refuse(error, "the marker is named so already");
  const ScriptSpan time = st.fields[kMarkerTime];
  const size_t afterTime = size_t(time.offset) + time.length;
  Change c;
  // A marker without a name has no such field. Removing a name also removes the blanks before it,
  // so no trailing blanks remain, while a first name is inserted right after the time with one
  // space.
  if (st.fields.size() > kMarkerName) {
    // The blanks between the time and the name stay, unless the name goes.
    const ScriptSpan old = st.fields[kMarkerName];
    c = clean.empty() ? Change{afterTime, old.offset + old.length - afterTime, "", {}}
                      : Change{old.offset, old.length, clean, {}};
  } else {
    c = {afterTime, 0, " " + clean, {}};
  }
  return apply(doc, {c}, {statement}, StatementKind::Marker, edit, error);
}
