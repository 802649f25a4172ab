// Demo script parser: pass 1 counts the scene lines, pass 2 loads textures,
// OBJ meshes and blob objects in script order and fills the Show. In play mode
// the first problem is fatal; in check mode every problem is printed and the
// rest of its line skipped.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "assets/texture.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "platform/printable.h"
#include "timeline/script.h"
#include "timeline/tempo.h"

namespace {

constexpr size_t kMaxTextureAlias = 63;
constexpr size_t kMaxObjectAlias = 31;

// The parse in progress: the Show it fills, how, and the aliases so far.
// Set only while parseScriptText runs.
struct Parse {
  Show* show;
  ParseOptions options;
  const SceneDescriptor* rows;  // the table scene names are looked up in
  int rowCount;
  const char* text;             // the script, for the spans of its lines
  size_t size;
  size_t start;                 // past a byte order mark, where the statements begin
  TextureAlias* aliases;
};
Parse* gParse = nullptr;

// Ms as seconds with three decimals.
std::string secondsText(uint32_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%03u", ms / 1000, ms % 1000);
  return text;
}

// The last sample the player still reads as at or before `ms`.
uint32_t lastSampleAt(uint32_t ms) {
  uint64_t samples = uint64_t{ms + 1} * 441 / 10 + 2;
  if (samples > 0xffffffffu) samples = 0xffffffffu;
  while (samples > 0 && samplesToMs(uint32_t(samples)) > ms) --samples;
  return uint32_t(samples);
}

// Tokens in messages are cut short so an over-long one stays readable.
std::string shown(std::string_view token) {
  if (token.size() <= 40) return printable(token);
  return printable(token.substr(0, 40)) + "...";
}

// One problem of the script at `line`: fatal in play mode, printed and
// counted in check mode (the caller then skips the rest of the line).
void scriptProblem(int line, const std::string& text) {
  if (!gParse->options.check) {
    std::string message = "Demo.txt:" + text + " (line " + std::to_string(line) + ")";
    fatalError(message.c_str());
  }
  std::string message = "veskar.demo:" + std::to_string(line) + ": " + text;
  std::fprintf(stderr, "%s\n", message.c_str());
  gParse->show->messages.push_back(message);
  ++gParse->show->errors;
}

void scriptWarning(int line, const std::string& text) {
  std::string message = "veskar.demo:" + std::to_string(line) + ": warning: " + text;
  std::fprintf(stderr, "%s\n", message.c_str());
  gParse->show->messages.push_back(message);
  ++gParse->show->warnings;
}

// The next field of the statement started by `first`, on the same line.
bool readField(ScriptCursor* cursor, std::string_view first, const char* what,
               std::string_view* token) {
  int line = cursor->line;
  switch (readToken(cursor, true, token)) {
    case TokenStatus::Ok:
      return true;
    case TokenStatus::TooLong:
      scriptProblem(line, "Token Too Long : " + shown(*token));
      return false;
    default:
      // Statements stay on one line: pass 1 counts lines.
      scriptProblem(line, "Line Ends Before " + std::string(what) + " : " + shown(first));
      return false;
  }
}

std::string copyToken(std::string_view token) { return std::string(token); }

// Member bytes as text; null when the member is missing.
const char* memberText(const std::string& name, uint32_t* size) {
  return reinterpret_cast<const char*>(gArchive.loadMember(name.c_str(), size));
}

void copyField(char* field, size_t fieldSize, std::string_view text) {
  size_t n = text.size() < fieldSize - 1 ? text.size() : fieldSize - 1;
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

// Reads a blob description token by token; the first problem goes to `error`.
struct BlobReader {
  ScriptCursor cursor;
  std::string_view token;
  std::string* error;
};

bool nextBlobToken(BlobReader* reader, const char* what) {
  TokenStatus status = readToken(&reader->cursor, false, &reader->token);
  if (status == TokenStatus::Ok) return true;
  if (status == TokenStatus::TooLong)
    *reader->error = "line " + std::to_string(reader->cursor.line) + ": Token Too Long : " + shown(reader->token);
  else
    *reader->error = std::string("ends before the ") + what;
  return false;
}

bool badBlobToken(BlobReader* reader, const char* what) {
  *reader->error =
      "line " + std::to_string(reader->cursor.line) + ": Bad " + what + " : " + shown(reader->token);
  return false;
}

// The header: 3 ignored ints, primitive, ignored float, spin, position.
bool readBlobHeader(BlobReader* reader, BlobObject* object) {
  int32_t ignoredInt;
  for (int i = 0; i < 3; ++i) {
    if (!nextBlobToken(reader, "header numbers")) return false;
    if (!parseSigned32(reader->token, &ignoredInt)) return badBlobToken(reader, "Integer");
  }
  if (!nextBlobToken(reader, "primitive mode")) return false;
  int32_t primitive;
  if (!parseSigned32(reader->token, &primitive) || primitive < GL_POINTS || primitive > GL_POLYGON)
    return badBlobToken(reader, "Primitive Mode");
  float ignoredFloat;
  if (!nextBlobToken(reader, "header numbers")) return false;
  if (!parseDecimalFloat(reader->token, &ignoredFloat)) return badBlobToken(reader, "Number");
  for (int i = 0; i < 3; ++i) {
    if (!nextBlobToken(reader, "spin")) return false;
    if (!parseDecimalFloat(reader->token, &object->spin[i])) return badBlobToken(reader, "Number");
  }
  for (int i = 0; i < 3; ++i) {
    if (!nextBlobToken(reader, "position")) return false;
    if (!parseDecimalFloat(reader->token, &object->position[i])) return badBlobToken(reader, "Number");
  }
  object->surface.primitive = static_cast<GLenum>(primitive);
  return true;
}

// The numbers of the blob records, up to the end of the data.
bool readBlobRecords(BlobReader* reader, std::vector<float>* records) {
  for (;;) {
    TokenStatus status = readToken(&reader->cursor, false, &reader->token);
    if (status == TokenStatus::EndOfData) break;
    if (status == TokenStatus::TooLong) {
      *reader->error =
          "line " + std::to_string(reader->cursor.line) + ": Token Too Long : " + shown(reader->token);
      return false;
    }
    float value;
    if (!parseDecimalFloat(reader->token, &value)) return badBlobToken(reader, "Number");
    // Building the surface costs every lattice point and vertex a look at
    // every blob, so a description may not grow without bound.
    if (records->size() == 5 * kMaxBlobsPerDescription) {
      *reader->error = "line " + std::to_string(reader->cursor.line) + ": Too Many Blobs (" +
                       std::to_string(kMaxBlobsPerDescription) + " at most)";
      return false;
    }
    records->push_back(value);
  }
  return true;
}

}  // namespace

// Blob description: 3 ignored ints, primitive, ignored float, spin, position,
// then records of x y z radius strength until the data ends.
bool readBlobDescription(BlobObject* object, const char* text, uint32_t size, std::string* error) {
  BlobReader reader{ScriptCursor{text, size, 0, 1}, {}, error};
  if (!readBlobHeader(&reader, object)) return false;
  // Records are collected first so a bad one adds no blob at all.
  std::vector<float> records;
  if (!readBlobRecords(&reader, &records)) return false;
  if (records.size() % 5 != 0) {
    *error = "ends inside a blob record (5 numbers each: x y z radius strength)";
    return false;
  }
  for (size_t i = 0; i < records.size(); i += 5)
    object->surface.addBlob(records[i], records[i + 1], records[i + 2], records[i + 4],
                            records[i + 3]);
  return true;
}

namespace {

struct Pass2State {
  uint64_t picturePixels = 0;  // decoded pixels of the show's pictures so far
  int endLine = 0;             // the line of the show's "// end", 0 without one
  int tempoLine = 0;           // the line of its "// tempo", 0 without one
  uint32_t lastEndMs = 0;      // the latest end of an entry, for the checker
  uint32_t lastEndSamples = 0;
  int32_t nextTextureId = 1;
  int32_t nextMeshId = 0;
  int32_t nextBlobId = 0;
  TextureAlias* aliasTail = nullptr;
  uint32_t entryCount = 0;  // entries allocated by pass 1
  uint32_t filled = 0;
};

void appendTextureAlias(Pass2State* state, std::string_view name, int32_t id) {
  TextureAlias* node = new TextureAlias{};
  copyField(node->name, sizeof node->name, name);
  node->textureId = id;
  node->next = nullptr;
  if (state->aliasTail)
    state->aliasTail->next = node;
  else
    gParse->aliases = node;
  state->aliasTail = node;
}

void freeTextureAliases() {
  while (gParse->aliases) {
    TextureAlias* next = gParse->aliases->next;
    delete gParse->aliases;
    gParse->aliases = next;
  }
}

const TextureAlias* findTextureAlias(std::string_view name) {
  for (const TextureAlias* node = gParse->aliases; node; node = node->next)
    if (name == node->name) return node;
  return nullptr;
}

// The two fields of a load line: a member name and a texture or object alias
// within its length limit. False when the line was reported.
static bool readLoadFields(ScriptCursor* cursor, std::string_view first, bool texture,
                           std::string* file, std::string_view* alias) {
  std::string_view fileToken;
  if (!readField(cursor, first, "file name", &fileToken)) return false;
  *file = copyToken(fileToken);
  if (!readField(cursor, first, texture ? "texture alias" : "object alias", alias)) return false;
  if (texture && alias->size() > kMaxTextureAlias) {
    scriptProblem(cursor->line, "Texture Alias Too Long (63 characters at most) : " + shown(*alias));
    return false;
  }
  if (!texture && alias->size() > kMaxObjectAlias) {
    scriptProblem(cursor->line, "Object Alias Too Long (31 characters at most) : " + shown(*alias));
    return false;
  }
  return true;
}

// The picture's pixels against what the show may hold; false after reporting
// a picture that would pass it. A header that does not read is left to the
// decoder, which says what is wrong.
bool withinPictureBudget(int line, Pass2State* state, const std::string& file, const uint8_t* data,
                         uint32_t size) {
  uint32_t width, height;
  // A side too large for any texture is the decoder's to name.
  if (!readJpegSize(data, size, &width, &height) || width > kMaxPictureSide ||
      height > kMaxPictureSide)
    return true;
  uint64_t pixels = uint64_t{width} * height;
  if (state->picturePixels + pixels <= kPicturePixelBudget) {
    state->picturePixels += pixels;
    return true;
  }
  scriptProblem(line, "Pictures Too Large : " + printable(file) + " (" + std::to_string(width) +
                          " x " + std::to_string(height) + " pixels would bring the show's pictures to " +
                          std::to_string(state->picturePixels + pixels) + " pixels, more than the " +
                          std::to_string(kPicturePixelBudget) + " they may hold)");
  return false;
}

void textureStatement(ScriptCursor* cursor, Pass2State* state, std::string_view first) {
  int line = cursor->line;
  std::string file;
  std::string_view aliasToken;
  if (!readLoadFields(cursor, first, true, &file, &aliasToken)) return;
  if (state->nextTextureId > kMaxScriptTextures) {
    scriptProblem(line, "Too Many Textures (63 at most) : " + shown(aliasToken));
    return;
  }
  int32_t id = state->nextTextureId++;
  // Read once: what is checked is what gets loaded.
  uint32_t size;
  const uint8_t* data = gArchive.loadMember(file.c_str(), &size);
  bool load = data != nullptr;
  if (!data) {
    if (!gParse->options.check) {
      failUnreadableMember(file.c_str());
      if (!gArchive.lastLoadSaid())
        std::fprintf(stderr, "%s: no such member in the archive\n", printable(file).c_str());
      fatalError("Data File Corrupted!");
    }
    scriptProblem(line, "Missing Texture File : " + printable(file));
  } else if (!withinPictureBudget(line, state, file, data, size)) {
    load = false;
  } else if (gParse->options.check && !textureKnown(file.c_str(), data, size)) {
    // Validate first so a bad picture is reported instead of ending the run;
    // one decoded before with these bytes need not be tried again.
    DecodedImage image{};
    char error[256] = "";
    char warning[256] = "";
    if (!decodeJpeg(data, size, &image, error, warning)) {
      scriptProblem(line, "Bad Texture File : " + printable(file) + " (" + error + ")");
      load = false;
    } else {
      std::free(image.pixels);
      if (warning[0])
        scriptWarning(line, "texture file " + printable(file) + " decodes only in part (" +
                                warning + ")");
    }
  }
  if (load && !gParse->options.dryRun) loadTextureBytes(file.c_str(), id, data, size, gParse->options.check);
  gArchive.releaseMember(data);
  // A bad picture still gets its alias so later lines do not report it again.
  appendTextureAlias(state, aliasToken, id);
}

void objStatement(ScriptCursor* cursor, Pass2State* state, std::string_view first) {
  int line = cursor->line;
  std::string file;
  std::string_view aliasToken;
  if (!readLoadFields(cursor, first, false, &file, &aliasToken)) return;
  MeshObject* object = addMeshObject(state->nextMeshId++, file, aliasToken);
  uint32_t size;
  const char* text = memberText(file, &size);
  bool ok = true;
  if (!gParse->options.check) {
    if (!text) failUnreadableMember(file.c_str());
    loadObjMesh(&object->mesh, object->fileName, text ? text : "", text ? size : 0);
  } else {
    std::string error;
    if (!text) {
      scriptProblem(line, "Missing Object File : " + printable(file));
      ok = false;
    } else if (!readObjMesh(&object->mesh, text, size, &error)) {
      scriptProblem(line, "Bad Object File : " + printable(file) + " (" + error + ")");
      ok = false;
    }
  }
  if (ok && !gParse->options.dryRun) {
    object->sourceHash = hashBytes(text ? text : "", text ? size : 0);
    object->mesh.displayList = takeKeptMeshList(object->sourceHash);
    if (!object->mesh.displayList) compileMeshObject(object);
  }
  gArchive.releaseMember(reinterpret_cast<const uint8_t*>(text));
}

void blobStatement(ScriptCursor* cursor, Pass2State* state, std::string_view first) {
  int line = cursor->line;
  std::string file;
  std::string_view aliasToken;
  if (!readLoadFields(cursor, first, false, &file, &aliasToken)) return;
  BlobObject* object = addBlobObject(state->nextBlobId++, file, aliasToken);
  uint32_t size;
  const char* text = memberText(file, &size);
  std::string error;
  if (!text && !gParse->options.check) failUnreadableMember(file.c_str());
  if (!text)
    scriptProblem(line, "Missing Blob Object File : " + printable(file));
  else if (!readBlobDescription(object, text, size, &error))
    scriptProblem(line, "Bad Blob Object File : " + printable(file) + " (" + error + ")");
  else if (!gParse->options.dryRun) {
    object->sourceHash = hashBytes(text, size);
    object->displayList = takeKeptBlobList(object->sourceHash);
    if (!object->displayList) compileBlobObject(object);
  }
  gArchive.releaseMember(reinterpret_cast<const uint8_t*>(text));
}

// Where a token of the script being read stands in its text.
ScriptSpan spanOf(std::string_view token) {
  return {uint32_t(token.data() - gParse->text), uint32_t(token.size())};
}

bool readNumberField(ScriptCursor* cursor, std::string_view first, const char* what,
                     uint32_t* value, ScriptSpan* span = nullptr) {
  std::string_view token;
  if (!readField(cursor, first, what, &token)) return false;
  if (span) *span = spanOf(token);
  if (parseUnsigned32(token, value)) return true;
  scriptProblem(cursor->line, std::string("Bad Number (") + what + ", 0 to 4294967295) : " +
                                  shown(token));
  return false;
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
std::string sceneHint(std::string_view name) {
  if (name.size() > 64) return "";
  const size_t limit = name.size() >= 5 ? 2 : name.size() >= 3 ? 1 : 0;
  size_t best = limit;
  std::vector<const char*> nearest;
  for (int row = 0; row < gParse->rowCount; ++row) {
    const char* candidate = gParse->rows[row].name;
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

// The scene's row, or -1 after reporting an unknown name.
int sceneRow(int line, const std::string& sceneName) {
  int row = findSceneRow(gParse->rows, gParse->rowCount, sceneName.c_str());
  if (row >= 0) return row;
  std::string message = "Unknown Scene Name : " + printable(sceneName) + sceneHint(sceneName);
  if (!gParse->options.check) fatalError(("Demo.txt:" + message).c_str());
  scriptProblem(line, message);
  return -1;
}

// Start, end, fade-in end and fade-out start, in samples on the line, as ms.
bool readSceneTimes(ScriptCursor* cursor, std::string_view name, SceneEntry* entry,
                    ShowLine* where) {
  static const char* const kTimeNames[] = {"start", "end", "fade-in end", "fade-out start"};
  uint32_t* samples = where->samples;
  uint32_t times[4];
  for (int i = 0; i < 4; ++i) {
    if (!readNumberField(cursor, name, kTimeNames[i], &samples[i], &where->times[i])) return false;
    times[i] = samplesToMs(samples[i]);
  }
  entry->start = times[0];
  entry->end = times[1];
  entry->fadeInEnd = times[2];
  entry->fadeOutStart = times[3];
  return true;
}

// The param: a number, or the id of the mesh or blob object its alias names.
bool readSceneParam(ScriptCursor* cursor, std::string_view name, ParamKind kind, int32_t* param) {
  int line = cursor->line;
  std::string_view token;
  if (!readField(cursor, name, "param", &token)) return false;
  switch (kind) {
    case ParamKind::BlobObject:
      if (const BlobObject* object = findBlobAlias(token)) {
        *param = object->id;
        return true;
      }
      scriptProblem(line, "Unknown Blob Object Alias : " + shown(token));
      return false;
    case ParamKind::MeshObject:
      if (const MeshObject* object = findMeshAlias(token)) {
        *param = object->id;
        return true;
      }
      scriptProblem(line, "Unknown Object Alias : " + shown(token));
      return false;
    case ParamKind::Number:
      if (parseSigned32(token, param)) return true;
      scriptProblem(line, "Bad Number (param, -2147483648 to 2147483647) : " + shown(token));
      return false;
  }
  return false;
}

// The texture count and that many aliases, as a list in reverse line order.
bool readSceneTextures(ScriptCursor* cursor, std::string_view name, const SceneDescriptor& row,
                       const TextureRef** textures) {
  int line = cursor->line;
  uint32_t count;
  if (!readNumberField(cursor, name, "texture count", &count)) return false;
  if (count > kMaxLineTextures) {
    scriptProblem(line, "Too Many Textures On A Line (" + std::to_string(kMaxLineTextures) +
                            " at most) : " + std::to_string(count));
    return false;
  }
  if (count < row.texturesNeeded) {
    scriptProblem(line, "Scene Needs A Texture : " + std::string(row.name));
    return false;
  }
  std::vector<int32_t> ids;
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view token;
    const TextureAlias* alias = nullptr;
    if (readField(cursor, name, "texture alias", &token)) {
      alias = findTextureAlias(token);
      if (!alias) scriptProblem(line, "Unknown Texture Alias : " + shown(token));
    }
    if (!alias) return false;
    ids.push_back(alias->textureId);
  }
  // Only a whole list becomes part of the show.
  TextureRef* list = nullptr;
  for (int32_t id : ids) {
    gParse->show->textureNodes.push_back(std::make_unique<TextureRef>(TextureRef{id, list}));
    list = gParse->show->textureNodes.back().get();
  }
  *textures = list;
  return true;
}

}  // namespace

// A time as written, in samples, with seconds and, when the show has a
// tempo, the bar and beat it lies in.
std::string samplesText(uint32_t samples, const TempoGrid& tempo) {
  std::string text = std::to_string(samples) + " (" + secondsText(samplesToMs(samples)) + " s";
  if (hasGrid(tempo) && double(samples) >= tempo.firstSample)
    text += ", bar.beat " + barBeatText(tempo, double(samples));
  return text + ")";
}

bool fadesWithItsTimes(const SceneDescriptor& row) { return row.fadesWithItsTimes; }

namespace {

// A time of the script being read, said on its own grid.
std::string timeText(uint32_t samples) { return samplesText(samples, gParse->show->tempo); }

// An entry that ends before it starts is never shown; a fade time outside the
// span makes the envelope wrap, which leaves the scene all but invisible.
// Compared as the player compares them, in ms; said as written.
void checkSceneTimes(int line, const SceneDescriptor& scene, const SceneEntry& entry,
                     const uint32_t* samples) {
  if (entry.end < entry.start) {
    scriptWarning(line, "entry ends at " + timeText(samples[1]) + ", before it starts at " +
                            timeText(samples[0]) + ", and is never shown");
    return;
  }
  if (!fadesWithItsTimes(scene)) return;
  const std::string spanText =
      std::to_string(samples[0]) + " to " + std::to_string(samples[1]) + " (" +
      secondsText(samplesToMs(samples[0])) + " to " + secondsText(samplesToMs(samples[1])) + " s)";
  const struct {
    const char* what;
    uint32_t at;
    uint32_t written;
  } fades[] = {{"fade-in end", entry.fadeInEnd, samples[2]},
               {"fade-out start", entry.fadeOutStart, samples[3]}};
  for (const auto& fade : fades)
    if (fade.at < entry.start || fade.at > entry.end)
      scriptWarning(line, std::string(fade.what) + " " + timeText(fade.written) +
                              " lies outside the entry's span, " + spanText);
}

// A texture alias right after the counted ones was most likely meant to count.
void warnExtraAlias(ScriptCursor cursor, int line, const TextureRef* textures) {
  std::string_view token;
  if (readToken(&cursor, true, &token) != TokenStatus::Ok || !findTextureAlias(token)) return;
  int count = 0;
  for (const TextureRef* t = textures; t; t = t->next) ++count;
  scriptWarning(line, "more texture aliases than the count of " + std::to_string(count) + ": " +
                          shown(token) + " is ignored");
}

// The whole line that holds `token`, without its line ending.
ScriptSpan lineSpan(std::string_view token) {
  const char* text = gParse->text;
  size_t begin = size_t(token.data() - text);
  while (begin > gParse->start && text[begin - 1] != '\n') --begin;
  size_t end = size_t(token.data() - text);
  while (end < gParse->size && text[end] != '\n') ++end;
  if (end > begin && text[end - 1] == '\r') --end;
  return {uint32_t(begin), uint32_t(end - begin)};
}

void sceneStatement(ScriptCursor* cursor, Pass2State* state, std::string_view name) {
  int line = cursor->line;
  int row = sceneRow(line, copyToken(name));
  if (row < 0) return;
  const SceneDescriptor& descriptor = gParse->rows[row];
  SceneEntry entry{};
  entry.handler = descriptor.handler;
  ShowLine where;
  where.line = line;
  where.row = row;
  where.text = lineSpan(name);
  if (!readSceneTimes(cursor, name, &entry, &where)) return;
  if (!readSceneParam(cursor, name, descriptor.paramKind, &entry.param)) return;
  if (!readSceneTextures(cursor, name, descriptor, &entry.textures)) return;
  if (gParse->options.check) {
    if (entry.start > gParse->show->endMs)
      scriptWarning(line, "entry starts at " + timeText(where.samples[0]) +
                              ", after the show ends at " + timeText(gParse->show->endSamples) +
                              ", and is never shown");
    checkSceneTimes(line, descriptor, entry, where.samples);
    warnExtraAlias(*cursor, line, entry.textures);
  }
  if (entry.end >= state->lastEndMs) {
    state->lastEndMs = entry.end;
    state->lastEndSamples = where.samples[1];
  }
  if (state->filled < state->entryCount) {
    gParse->show->lines.push_back(where);
    gParse->show->entries.push_back(entry);
    ++state->filled;
  }
}

enum class StatementKind { BlockComment, LineComment, Texture, LoadObj, LoadBlobObj, Scene };

StatementKind classify(std::string_view first) {
  if (first.substr(0, 2) == "/*") return StatementKind::BlockComment;
  if (first[0] == '/') return StatementKind::LineComment;
  if (first == "texture") return StatementKind::Texture;
  if (first == "loadobj") return StatementKind::LoadObj;
  if (first == "loadblobobj") return StatementKind::LoadBlobObj;
  return StatementKind::Scene;
}

// "// end SAMPLES" ends the show there, and stays a comment to any reader that
// does not know it. Only "end" followed by something number-like makes one,
// so "// end of the intro" is still a comment. Reads on after the "//".
enum class EndLine { None, Good, Bad };
EndLine readEndLine(ScriptCursor* cursor, std::string_view* number, uint32_t* samples) {
  std::string_view word;
  if (readToken(cursor, true, &word) != TokenStatus::Ok || word != "end") return EndLine::None;
  TokenStatus status = readToken(cursor, true, number);
  if (status != TokenStatus::Ok && status != TokenStatus::TooLong) return EndLine::None;
  char c = (*number)[0];
  if (!(c >= '0' && c <= '9') && c != '-' && c != '+') return EndLine::None;
  return status == TokenStatus::Ok && parseUnsigned32(*number, samples) ? EndLine::Good
                                                                        : EndLine::Bad;
}

void endStatement(ScriptCursor* cursor, Pass2State* state) {
  int line = cursor->line;
  std::string_view number;
  uint32_t samples;
  EndLine kind = readEndLine(cursor, &number, &samples);
  if (kind == EndLine::None) return;
  if (state->endLine) {
    scriptProblem(line, "Show End Given Twice (first on line " + std::to_string(state->endLine) +
                            ") : " + shown(number));
    return;
  }
  state->endLine = line;
  if (kind == EndLine::Bad)
    scriptProblem(line, "Bad Number (show end, 0 to 4294967295) : " + shown(number));
}

// The rest of a "// tempo" line after the word, or false for another comment.
bool tempoLineRest(ScriptCursor cursor, std::string_view* rest) {
  std::string_view word;
  if (readToken(&cursor, true, &word) != TokenStatus::Ok || word != "tempo") return false;
  size_t lineEnd = cursor.pos;
  while (lineEnd < cursor.size && cursor.data[lineEnd] != '\n') ++lineEnd;
  *rest = std::string_view(cursor.data + cursor.pos, lineEnd - cursor.pos);
  return true;
}

// Pass 1 takes a good tempo line as it finds it; pass 2 reports a bad one.
bool peekTempoLine(const ScriptCursor& cursor) {
  std::string_view rest;
  if (!tempoLineRest(cursor, &rest)) return false;
  TempoGrid grid;
  std::string error;
  if (parseTempoLine(rest, &grid, &error)) gParse->show->tempo = grid;
  return true;
}

// "// tempo BPM [N/D] [FIRST]" sets the show's bar and beat grid. Reads on
// after the "//"; the cursor stays on the line.
bool tempoStatement(ScriptCursor* cursor, Pass2State* state) {
  int line = cursor->line;
  std::string_view rest;
  if (!tempoLineRest(*cursor, &rest)) return false;
  if (state->tempoLine) {
    scriptProblem(line, "Tempo Given Twice (first on line " + std::to_string(state->tempoLine) + ")");
    return true;
  }
  state->tempoLine = line;
  TempoGrid grid;
  std::string error;
  if (!parseTempoLine(rest, &grid, &error)) {
    scriptProblem(line, "Bad Tempo Line : " + error);
    return true;
  }
  gParse->show->tempo = grid;
  return true;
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
bool looksLikeStatement(const std::vector<std::string_view>& tokens) {
  if (tokens.empty()) return false;
  std::string_view first = tokens[0];
  if (first == "texture" || first == "loadobj" || first == "loadblobobj")
    return tokens.size() == 3 || (tokens.size() > 3 && (tokens[3][0] == '/' || tokens[3] == "*/"));
  if (tokens.size() < 7 || findSceneRow(gParse->rows, gParse->rowCount, copyToken(first).c_str()) < 0)
    return false;
  uint32_t time;
  for (int i = 1; i <= 4; ++i)
    if (!parseUnsigned32(tokens[i], &time)) return false;
  return true;
}

// A block comment whose "*/" went missing swallows the statements after it up
// to the next comment's end. Said when it swallows statement lines and shows a
// sign of it: it never ends, another "/*" opens inside it, or a "*/" is glued
// to a word (which does not end it). Lines commented out on purpose are not.
void warnSwallowedStatements(int line, const char* body, size_t size, bool closed) {
  ScriptCursor cursor{body, size, 0, line};
  bool endMissing = !closed;
  int statements = 0;
  for (bool openerLine = true;; openerLine = false) {
    std::vector<std::string_view> tokens;
    std::string_view token;
    TokenStatus status;
    while ((status = readToken(&cursor, true, &token)) == TokenStatus::Ok ||
           status == TokenStatus::TooLong) {
      tokens.push_back(token);
      if (token.substr(0, 2) == "/*" ||
          (token.size() > 2 && token.substr(token.size() - 2) == "*/"))
        endMissing = true;
    }
    if (!openerLine && looksLikeStatement(tokens)) ++statements;
    if (status == TokenStatus::EndOfData) break;
    skipRestOfLine(&cursor);
  }
  if (statements > 0 && endMissing)
    scriptWarning(line, "block comment swallows " + std::to_string(statements) +
                            (statements == 1 ? " line that looks like a statement"
                                             : " lines that look like statements") +
                            "; is a \"*/\" missing?");
}

uint32_t countScenes(const char* text, size_t size) {
  ScriptCursor cursor{text, size, gParse->start, 1};
  std::string_view first;
  uint32_t count = 0;
  bool endSeen = false;
  bool tempoSeen = false;
  for (;;) {
    TokenStatus status = readToken(&cursor, false, &first);
    if (status == TokenStatus::EndOfData) break;
    // Pass 2 treats an over-long first token as a (bad) line of its own.
    StatementKind kind = status == TokenStatus::TooLong ? StatementKind::Scene : classify(first);
    if (kind == StatementKind::BlockComment && !skipBlockComment(&cursor)) break;
    if (kind == StatementKind::Scene) ++count;
    // The end is known before pass 2, whose checks compare with it; pass 2
    // reports what is wrong with the line.
    // The tempo too, so pass 2's messages can name bars and beats.
    if (kind == StatementKind::LineComment && first == "//" && !tempoSeen) tempoSeen = peekTempoLine(cursor);
    if (kind == StatementKind::LineComment && first == "//" && !endSeen) {
      std::string_view number;
      uint32_t samples;
      EndLine end = readEndLine(&cursor, &number, &samples);
      endSeen = end != EndLine::None;
      if (end == EndLine::Good) {
        gParse->show->endMs = samplesToMs(samples);
        gParse->show->endSamples = samples;
      }
    }
    skipRestOfLine(&cursor);
  }
  return count;
}

void fillScenes(const char* text, size_t size, Pass2State* state) {
  ScriptCursor cursor{text, size, gParse->start, 1};
  std::string_view first;
  for (;;) {
    TokenStatus status = readToken(&cursor, false, &first);
    if (status == TokenStatus::EndOfData) break;
    int line = cursor.line;
    if (status == TokenStatus::TooLong) {
      scriptProblem(line, "Token Too Long : " + shown(first));
      skipRestOfLine(&cursor);
      continue;
    }
    switch (classify(first)) {
      case StatementKind::BlockComment: {
        size_t from = cursor.pos;
        bool closed = skipBlockComment(&cursor);
        if (gParse->options.check) warnSwallowedStatements(line, text + from, cursor.pos - from, closed);
        if (!closed) {
          scriptProblem(line, "Unclosed Comment : " + shown(first));
          return;
        }
        break;
      }
      case StatementKind::LineComment:
        if (first == "//" && !tempoStatement(&cursor, state)) endStatement(&cursor, state);
        break;
      case StatementKind::Texture:
        textureStatement(&cursor, state, first);
        break;
      case StatementKind::LoadObj:
        objStatement(&cursor, state, first);
        break;
      case StatementKind::LoadBlobObj:
        blobStatement(&cursor, state, first);
        break;
      case StatementKind::Scene:
        sceneStatement(&cursor, state, first);
        break;
    }
    skipRestOfLine(&cursor);
  }
}

// A black tail longer than this before the default end gets a note.
constexpr uint32_t kBlackTailMs = 10000;

// The longest script accepted; a longer one is cut here after the report.
constexpr int kMaxScriptLines = 100000;

// The size of the first kMaxScriptLines lines; reports the line after them
// when the text goes on.
size_t withinLineLimit(const char* text, size_t size) {
  int lines = 1;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] != '\n' || ++lines <= kMaxScriptLines) continue;
    if (i + 1 == size) return size;  // the last line's own line feed
    ScriptCursor cursor{text, size, i + 1, lines};
    std::string_view token;  // stays empty on a blank line
    readToken(&cursor, true, &token);
    scriptProblem(lines, "Script Too Long (" + std::to_string(kMaxScriptLines) + " lines at most) : " +
                             shown(token));
    return i + 1;
  }
  return size;
}

}  // namespace

// Editors on some systems start a UTF-8 file with a byte order mark; it is
// no part of the first statement (whose span leaves it in place).
static size_t afterByteOrderMark(const char* text, size_t size) {
  return size >= 3 && std::memcmp(text, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
}

bool readScriptTempo(const char* text, size_t size, TempoGrid* grid, int* line, std::string* error) {
  // The statements as pass 2 walks them, so a tempo line in a block comment
  // or at the end of another statement is no tempo line here either.
  ScriptCursor cursor{text, size, afterByteOrderMark(text, size), 1};
  std::string_view first;
  int found = 0;
  error->clear();
  for (;;) {
    TokenStatus status = readToken(&cursor, false, &first);
    if (status == TokenStatus::EndOfData) break;
    StatementKind kind = status == TokenStatus::TooLong ? StatementKind::Scene : classify(first);
    if (kind == StatementKind::BlockComment && !skipBlockComment(&cursor)) break;
    std::string_view rest;
    if (kind == StatementKind::LineComment && first == "//" && tempoLineRest(cursor, &rest)) {
      if (found) {
        *line = cursor.line;
        *error = "Tempo Given Twice (first on line " + std::to_string(found) + ")";
        return false;
      }
      std::string problem;
      if (!parseTempoLine(rest, grid, &problem)) {
        *line = cursor.line;
        *error = "Bad Tempo Line : " + problem;
        return false;
      }
      found = cursor.line;
    }
    skipRestOfLine(&cursor);
  }
  *line = found;
  return found != 0;
}

Show parseScriptText(const char* text, size_t size, const SceneDescriptor* table, int rows,
                     ParseOptions options) {
  Show show;
  show.text.assign(text, size);
  Parse parse{&show, options, table, rows, text, size, afterByteOrderMark(text, size), nullptr};
  Parse* outer = gParse;
  gParse = &parse;
  size = withinLineLimit(text, size);
  parse.size = size;
  platformSetCaption("Pharsing script file... 1st pass");
  show.endSamples = lastSampleAt(kShowEndMs);
  uint32_t count = countScenes(text, size);
  show.entries.reserve(count);
  show.lines.reserve(count);

  platformSetCaption("Pharsing script file... 2nd pass");
  Pass2State state;
  state.entryCount = count;
  // The loading picture is part of what the show holds.
  if (const DecodedImage* loading = findLoadedImage(0))
    state.picturePixels = uint64_t{loading->width} * loading->height;
  appendTextureAlias(&state, "screen", kScreenTexId);
  appendTextureAlias(&state, "screen4", kScreen4TexId);
  fillScenes(text, size, &state);
  freeTextureAliases();
  // Without an end line the show runs to the default end, black after its
  // last entry. A note, not a warning: the show plays as written.
  if (options.check && !options.dryRun && state.filled > 0 && state.endLine == 0 &&
      uint64_t{state.lastEndMs} + kBlackTailMs < kShowEndMs)
    std::fprintf(stderr,
                 "veskar.demo: note: the last entry ends at %s, more than %u s before the show "
                 "ends at %s; the screen stays black until then (a \"// end SAMPLES\" line ends "
                 "the show sooner)\n",
                 timeText(state.lastEndSamples).c_str(), kBlackTailMs / 1000,
                 timeText(show.endSamples).c_str());
  gParse = outer;
  return show;
}

Show parseScript(const SceneDescriptor* table, int rows, ParseOptions options) {
  uint32_t size = 0;
  const uint8_t* block = gArchive.loadMember("veskar.demo", &size);
  // A script that is there but cannot be read is no empty show.
  if (!block && !options.check) failUnreadableMember("veskar.demo");
  // The player shows an empty show; a check must not pass it. A damaged
  // archive has said why already, and the check counts that.
  bool missing = !block && options.check && !gArchive.damaged();
  if (missing && !gArchive.lastLoadSaid()) std::fprintf(stderr, "veskar.demo: not in the archive\n");
  Show show = parseScriptText(block ? reinterpret_cast<const char*>(block) : "", block ? size : 0,
                              table, rows, options);
  if (missing) ++show.errors;
  gArchive.releaseMember(block);
  return show;
}

std::vector<ScriptMember> scriptMembers(const char* text, size_t size) {
  std::vector<ScriptMember> members;
  ScriptCursor cursor{text, size, afterByteOrderMark(text, size), 1};
  std::string_view first;
  for (;;) {
    TokenStatus status = readToken(&cursor, false, &first);
    if (status == TokenStatus::EndOfData) break;
    int line = cursor.line;
    StatementKind kind = status == TokenStatus::TooLong ? StatementKind::Scene : classify(first);
    if (kind == StatementKind::BlockComment && !skipBlockComment(&cursor)) break;
    std::string_view file;
    if ((kind == StatementKind::Texture || kind == StatementKind::LoadObj ||
         kind == StatementKind::LoadBlobObj) &&
        readToken(&cursor, true, &file) == TokenStatus::Ok) {
      ScriptMember::Kind what = kind == StatementKind::Texture   ? ScriptMember::Picture
                                : kind == StatementKind::LoadObj ? ScriptMember::Mesh
                                                                 : ScriptMember::Blob;
      members.push_back({what, std::string(file), line});
    }
    skipRestOfLine(&cursor);
  }
  return members;
}
