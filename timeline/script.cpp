// Building the playable Show from a script document: textures, OBJ meshes and
// blob objects loaded in script order, aliases resolved, the entries filled.
// In check mode every problem is printed and counted; in play mode the first
// error stops the build and is handed to the caller, which ends the run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "assets/texture.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "platform/printable.h"
#include "timeline/document.h"
#include "timeline/script.h"
#include "timeline/tempo.h"

namespace {

// Tokens in messages are cut short so an over-long one stays readable.
std::string shown(std::string_view token) {
  if (token.size() <= 40) return printable(token);
  return printable(token.substr(0, 40)) + "...";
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

// A time as written, in samples, with seconds and, when the show has a
// tempo, the bar and beat it lies in.
std::string samplesText(uint32_t samples, const TempoGrid& tempo) {
  char seconds[32];
  const uint32_t ms = samplesToMs(samples);
  std::snprintf(seconds, sizeof seconds, "%u.%03u", ms / 1000, ms % 1000);
  std::string text = std::to_string(samples) + " (" + seconds + " s";
  if (hasGrid(tempo) && double(samples) >= tempo.firstSample)
    text += ", bar.beat " + barBeatText(tempo, double(samples));
  return text + ")";
}

bool fadesWithItsTimes(const SceneDescriptor& row) { return row.fadesWithItsTimes; }

namespace {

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

// An alias and the id it names.
struct Alias {
  std::string name;
  int32_t id;
};

// The build in progress: the Show it fills from its document, how, and the
// aliases and objects so far.
struct Build {
  Show* show = nullptr;
  const ScriptDocument* doc = nullptr;
  ParseOptions options;
  std::vector<Alias> textures;       // the first of a name counts
  std::vector<Alias> meshes, blobs;  // the latest of a name counts
  // A dry run checks objects here, outside the store the playing show uses.
  MeshObject* dryMeshes = nullptr;
  BlobObject* dryBlobs = nullptr;
  uint64_t picturePixels = 0;  // decoded pixels of the show's pictures so far
  uint32_t lastEndMs = 0;      // the latest end of an entry, for the note
  uint32_t lastEndSamples = 0;
  int32_t nextTextureId = 1;
  int32_t nextMeshId = 0;
  int32_t nextBlobId = 0;
  bool stopped = false;  // play mode: an error ended the build
};

std::string_view fieldText(const Build& b, const ScriptStatement& st, size_t i) {
  return spanText(*b.doc, st.fields[i]);
}

// A problem of the script: printed and counted in check mode; in play mode
// the first error stops the build with the message the run ends on.
void report(Build& b, const ScriptProblem& p) {
  if (!b.options.check) {
    if (p.warning) return;
    b.show->failure = playMessage(p);
    b.stopped = true;
    return;
  }
  std::string message = scriptMessage(p);
  std::fprintf(stderr, "%s\n", message.c_str());
  b.show->messages.push_back(message);
  ++(p.warning ? b.show->warnings : b.show->errors);
}

void problem(Build& b, int line, std::string text) { report(b, {line, std::move(text)}); }
void warning(Build& b, int line, std::string text) { report(b, {line, std::move(text), true}); }

int32_t findAlias(const std::vector<Alias>& aliases, std::string_view name, bool latest) {
  if (latest) {
    for (auto a = aliases.rbegin(); a != aliases.rend(); ++a)
      if (a->name == name) return a->id;
  } else {
    for (const Alias& a : aliases)
      if (a.name == name) return a.id;
  }
  return -1;
}

// A time of the script being built, said on its own grid.
std::string timeText(const Build& b, uint32_t samples) { return samplesText(samples, b.show->tempo); }

// The picture's pixels against what the show may hold; false after reporting
// a picture that would pass it. A header that does not read is left to the
// decoder, which says what is wrong.
bool withinPictureBudget(Build& b, int line, const std::string& file, const uint8_t* data, uint32_t size) {
  uint32_t width, height;
  // A side too large for any texture is the decoder's to name.
  if (!readJpegSize(data, size, &width, &height) || width > kMaxPictureSide || height > kMaxPictureSide)
    return true;
  uint64_t pixels = uint64_t{width} * height;
  if (b.picturePixels + pixels <= kPicturePixelBudget) {
    b.picturePixels += pixels;
    return true;
  }
  problem(b, line, "Pictures Too Large : " + printable(file) + " (" + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels would bring the show's pictures to " +
                       std::to_string(b.picturePixels + pixels) + " pixels, more than the " +
                       std::to_string(kPicturePixelBudget) + " they may hold)");
  return false;
}

void buildTexture(Build& b, const ScriptStatement& st) {
  const int line = st.line;
  const std::string file(fieldText(b, st, 1));
  const std::string_view alias = fieldText(b, st, 2);
  if (b.nextTextureId > kMaxScriptTextures) {
    problem(b, line, "Too Many Textures (63 at most) : " + shown(alias));
    return;
  }
  int32_t id = b.nextTextureId++;
  // Read once: what is checked is what gets loaded.
  uint32_t size;
  const uint8_t* data = gArchive.loadMember(file.c_str(), &size);
  bool load = data != nullptr;
  if (!data) {
    if (!b.options.check) {
      failUnreadableMember(file.c_str());
      if (!gArchive.lastLoadSaid())
        std::fprintf(stderr, "%s: no such member in the archive\n", printable(file).c_str());
      b.show->failure = "Data File Corrupted!";
      b.stopped = true;
      return;
    }
    problem(b, line, "Missing Texture File : " + printable(file));
  } else if (!withinPictureBudget(b, line, file, data, size)) {
    load = false;
  } else if (b.options.check && !textureKnown(file.c_str(), data, size)) {
    // Validate first so a bad picture is reported instead of ending the run;
    // one decoded before with these bytes need not be tried again.
    DecodedImage image{};
    char error[256] = "";
    char warned[256] = "";
    if (!decodeJpeg(data, size, &image, error, warned)) {
      problem(b, line, "Bad Texture File : " + printable(file) + " (" + error + ")");
      load = false;
    } else {
      std::free(image.pixels);
      if (warned[0])
        warning(b, line, "texture file " + printable(file) + " decodes only in part (" + warned + ")");
    }
  }
  if (load && !b.stopped && !b.options.dryRun) loadTextureBytes(file.c_str(), id, data, size, b.options.check);
  gArchive.releaseMember(data);
  // A bad picture still gets its alias so later lines do not report it again.
  b.textures.push_back({std::string(alias), id});
}

// Member bytes as text; null when the member is missing.
const char* memberText(const std::string& name, uint32_t* size) {
  return reinterpret_cast<const char*>(gArchive.loadMember(name.c_str(), size));
}

void buildMesh(Build& b, const ScriptStatement& st) {
  const int line = st.line;
  const std::string file(fieldText(b, st, 1));
  const std::string_view alias = fieldText(b, st, 2);
  const int32_t id = b.nextMeshId++;
  b.meshes.push_back({std::string(alias), id});
  MeshObject* object;
  if (b.options.dryRun) {
    object = new MeshObject{};
    object->next = b.dryMeshes;
    b.dryMeshes = object;
  } else {
    object = addMeshObject(id, file, alias);
  }
  uint32_t size;
  const char* text = memberText(file, &size);
  bool ok = true;
  if (!b.options.check) {
    if (!text) failUnreadableMember(file.c_str());
    loadObjMesh(&object->mesh, object->fileName, text ? text : "", text ? size : 0);
  } else {
    std::string error;
    if (!text) {
      problem(b, line, "Missing Object File : " + printable(file));
      ok = false;
    } else if (!readObjMesh(&object->mesh, text, size, &error)) {
      problem(b, line, "Bad Object File : " + printable(file) + " (" + error + ")");
      ok = false;
    }
  }
  if (ok && !b.options.dryRun) {
    object->sourceHash = hashBytes(text ? text : "", text ? size : 0);
    object->mesh.displayList = takeKeptMeshList(object->sourceHash);
    if (!object->mesh.displayList) compileMeshObject(object);
  }
  gArchive.releaseMember(reinterpret_cast<const uint8_t*>(text));
}

void buildBlob(Build& b, const ScriptStatement& st) {
  const int line = st.line;
  const std::string file(fieldText(b, st, 1));
  const std::string_view alias = fieldText(b, st, 2);
  const int32_t id = b.nextBlobId++;
  b.blobs.push_back({std::string(alias), id});
  BlobObject* object;
  if (b.options.dryRun) {
    object = new BlobObject();
    object->surface.init(64, 64, 64);
    object->next = b.dryBlobs;
    b.dryBlobs = object;
  } else {
    object = addBlobObject(id, file, alias);
  }
  uint32_t size;
  const char* text = memberText(file, &size);
  std::string error;
  if (!text && !b.options.check) failUnreadableMember(file.c_str());
  if (!text)
    problem(b, line, "Missing Blob Object File : " + printable(file));
  else if (!readBlobDescription(object, text, size, &error))
    problem(b, line, "Bad Blob Object File : " + printable(file) + " (" + error + ")");
  else if (!b.options.dryRun) {
    object->sourceHash = hashBytes(text, size);
    object->displayList = takeKeptBlobList(object->sourceHash);
    if (!object->displayList) compileBlobObject(object);
  }
  gArchive.releaseMember(reinterpret_cast<const uint8_t*>(text));
}

// An entry that ends before it starts is never shown; a fade time outside the
// span makes the envelope wrap, which leaves the scene all but invisible.
// Compared as the player compares them, in ms; said as written.
void checkSceneTimes(Build& b, int line, const SceneDescriptor& scene, const SceneEntry& entry,
                     const uint32_t* samples) {
  if (entry.end < entry.start) {
    warning(b, line, "entry ends at " + timeText(b, samples[1]) + ", before it starts at " +
                         timeText(b, samples[0]) + ", and is never shown");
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
      warning(b, line, std::string(fade.what) + " " + timeText(b, fade.written) +
                           " lies outside the entry's span, " + spanText);
}

// The scene line's ShowLine: where it stands and what it says.
ShowLine showLineOf(const Build& b, const ScriptStatement& st, int index) {
  ShowLine where;
  where.line = st.line;
  where.row = st.row;
  where.statement = index;
  std::copy(std::begin(st.samples), std::end(st.samples), where.samples);
  for (int i = 0; i < 4; ++i) where.times[i] = st.fields[size_t(1 + i)];
  // The whole line without its ending.
  uint32_t length = st.span.length;
  const std::string& text = b.doc->text;
  if (length > 0 && text[st.span.offset + length - 1] == '\n') --length;
  if (length > 0 && text[st.span.offset + length - 1] == '\r') --length;
  where.text = {st.span.offset, length};
  return where;
}

void buildScene(Build& b, const ScriptStatement& st, int index) {
  const int line = st.line;
  // What read well is looked up in order; a problem that stopped the reading
  // is said after it, where the reading reached it.
  const size_t read = st.fields.size();
  if (st.row < 0 || read < 6) {
    report(b, st.problem);
    return;
  }
  const SceneDescriptor& row = b.doc->table[st.row];
  SceneEntry entry{};
  entry.handler = row.handler;
  entry.start = samplesToMs(st.samples[0]);
  entry.end = samplesToMs(st.samples[1]);
  entry.fadeInEnd = samplesToMs(st.samples[2]);
  entry.fadeOutStart = samplesToMs(st.samples[3]);
  entry.param = st.param;
  const std::string_view param = fieldText(b, st, 5);
  if (row.paramKind == ParamKind::BlobObject) {
    entry.param = findAlias(b.blobs, param, true);
    if (entry.param < 0) return problem(b, line, "Unknown Blob Object Alias : " + shown(param));
  } else if (row.paramKind == ParamKind::MeshObject) {
    entry.param = findAlias(b.meshes, param, true);
    if (entry.param < 0) return problem(b, line, "Unknown Object Alias : " + shown(param));
  }
  std::vector<int32_t> ids;
  for (size_t i = 7; i < read; ++i) {
    const std::string_view alias = fieldText(b, st, i);
    int32_t id = findAlias(b.textures, alias, false);
    if (id < 0) return problem(b, line, "Unknown Texture Alias : " + shown(alias));
    ids.push_back(id);
  }
  if (!st.complete) return report(b, st.problem);
  // The list in reverse line order, as the scenes walk it.
  TextureRef* list = nullptr;
  for (int32_t id : ids) {
    b.show->textureNodes.push_back(std::make_unique<TextureRef>(TextureRef{id, list}));
    list = b.show->textureNodes.back().get();
  }
  entry.textures = list;
  if (b.options.check) {
    if (entry.start > b.show->endMs)
      warning(b, line, "entry starts at " + timeText(b, st.samples[0]) + ", after the show ends at " +
                           timeText(b, b.show->endSamples) + ", and is never shown");
    checkSceneTimes(b, line, row, entry, st.samples);
    // A texture alias right after the counted ones was most likely meant to count.
    const std::string_view extra = spanText(*b.doc, st.extra);
    if (st.extra.length > 0 && findAlias(b.textures, extra, false) >= 0)
      warning(b, line, "more texture aliases than the count of " + std::to_string(ids.size()) + ": " +
                           shown(extra) + " is ignored");
  }
  if (entry.end >= b.lastEndMs) {
    b.lastEndMs = entry.end;
    b.lastEndSamples = st.samples[1];
  }
  b.show->lines.push_back(showLineOf(b, st, index));
  b.show->entries.push_back(entry);
}

void buildStatement(Build& b, const ScriptStatement& st, int index) {
  switch (st.kind) {
    case StatementKind::Scene:
      return buildScene(b, st, index);
    case StatementKind::Texture:
    case StatementKind::LoadObj:
    case StatementKind::LoadBlobObj:
      if (!st.complete) return report(b, st.problem);
      if (st.kind == StatementKind::Texture) return buildTexture(b, st);
      if (st.kind == StatementKind::LoadObj) return buildMesh(b, st);
      return buildBlob(b, st);
    case StatementKind::Marker:
      if (!st.complete) {
        if (b.options.check) report(b, st.warning);
        return;
      }
      b.show->markers.push_back({std::string(markerName(*b.doc, st)), st.samples[0], samplesToMs(st.samples[0]), index});
      return;
    case StatementKind::BlockComment:
      if (st.hasWarning && b.options.check) report(b, st.warning);
      [[fallthrough]];
    default:
      if (st.hasProblem) report(b, st.problem);
  }
}

// A black tail longer than this before the default end gets a note.
constexpr uint32_t kBlackTailMs = 10000;

}  // namespace

Show buildShow(std::shared_ptr<const ScriptDocument> document, ParseOptions options) {
  Show show;
  const ScriptDocument& doc = *document;
  show.document = document;
  Build b;
  b.show = &show;
  b.doc = &doc;
  b.options = options;
  // What follows the longest script is said before anything is read.
  if (!doc.statements.empty() && doc.statements.back().kind == StatementKind::PastLimit)
    report(b, doc.statements.back().problem);
  platformSetCaption("Pharsing script file... 1st pass");
  show.endSamples = lastSampleAt(kShowEndMs);
  // The end and the tempo are known before the statements are built: the
  // checks compare with the end, and the messages name bars and beats.
  if (doc.endGood) {
    show.endMs = samplesToMs(doc.endSamples);
    show.endSamples = doc.endSamples;
  }
  show.tempo = doc.tempo;
  platformSetCaption("Pharsing script file... 2nd pass");
  // The loading picture is part of what the show holds.
  if (const DecodedImage* loading = findLoadedImage(0))
    b.picturePixels = uint64_t{loading->width} * loading->height;
  b.textures.push_back({"screen", kScreenTexId});
  b.textures.push_back({"screen4", kScreen4TexId});
  for (size_t i = 0; i < doc.statements.size() && !b.stopped; ++i)
    if (doc.statements[i].kind != StatementKind::PastLimit) buildStatement(b, doc.statements[i], int(i));
  std::stable_sort(show.markers.begin(), show.markers.end(),
                   [](const ShowMarker& a, const ShowMarker& z) { return a.samples < z.samples; });
  freeMeshObjects(b.dryMeshes);
  freeBlobObjects(b.dryBlobs);
  // Without an end line the show runs to the default end, black after its
  // last entry. A note, not a warning: the show plays as written.
  if (options.check && !options.dryRun && !show.entries.empty() && doc.endLine == 0 &&
      uint64_t{b.lastEndMs} + kBlackTailMs < kShowEndMs)
    std::fprintf(stderr,
                 "veskar.demo: note: the last entry ends at %s, more than %u s before the show "
                 "ends at %s; the screen stays black until then (a \"// end SAMPLES\" line ends "
                 "the show sooner)\n",
                 timeText(b, b.lastEndSamples).c_str(), kBlackTailMs / 1000,
                 timeText(b, show.endSamples).c_str());
  return show;
}

Show parseScriptText(const char* text, size_t size, const SceneDescriptor* table, int rows,
                     ParseOptions options) {
  auto document = std::make_shared<ScriptDocument>(parseDocument(std::string(text, size), table, rows));
  return buildShow(std::move(document), options);
}

bool readScriptMember(std::string* text) {
  uint32_t size = 0;
  const uint8_t* block = gArchive.loadMember("veskar.demo", &size);
  if (block) text->assign(reinterpret_cast<const char*>(block), size);
  gArchive.releaseMember(block);
  return block != nullptr;
}

Show parseScript(const SceneDescriptor* table, int rows, ParseOptions options) {
  std::string text;
  bool read = readScriptMember(&text);
  // A script that is there but cannot be read is no empty show.
  if (!read && !options.check) failUnreadableMember("veskar.demo");
  // The player shows an empty show; a check must not pass it. A damaged
  // archive has said why already, and the check counts that.
  bool missing = !read && options.check && !gArchive.damaged();
  if (missing && !gArchive.lastLoadSaid()) std::fprintf(stderr, "veskar.demo: not in the archive\n");
  Show show = parseScriptText(text.data(), text.size(), table, rows, options);
  if (missing) ++show.errors;
  return show;
}

bool readScriptTempo(const char* text, size_t size, TempoGrid* grid, int* line, std::string* error) {
  // The statements as the show reads them, so a tempo line in a block comment
  // or at the end of another statement is no tempo line here either.
  const ScriptDocument doc = parseDocument(std::string(text, size), nullptr, 0);
  error->clear();
  for (const ScriptStatement& st : doc.statements) {
    if (st.kind != StatementKind::Tempo) continue;
    if (st.hasProblem) {
      *line = st.line;
      *error = st.problem.text;
      return false;
    }
    if (st.complete) {
      *grid = st.tempo;
      *line = st.line;
    }
  }
  if (doc.tempoLine == 0) *line = 0;
  return doc.tempoLine != 0;
}

std::vector<ScriptMember> scriptMembers(const char* text, size_t size) {
  std::vector<ScriptMember> members;
  const ScriptDocument doc = parseDocument(std::string(text, size), nullptr, 0);
  for (const ScriptStatement& st : doc.statements) {
    if (st.fields.size() < 2) continue;
    if (st.kind == StatementKind::Texture || st.kind == StatementKind::LoadObj ||
        st.kind == StatementKind::LoadBlobObj) {
      ScriptMember::Kind what = st.kind == StatementKind::Texture   ? ScriptMember::Picture
                                : st.kind == StatementKind::LoadObj ? ScriptMember::Mesh
                                                                    : ScriptMember::Blob;
      members.push_back({what, std::string(spanText(doc, st.fields[1])), st.line});
    }
  }
  return members;
}
