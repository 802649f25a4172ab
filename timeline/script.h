// The playable show from a script: its document (timeline/document.h) built
// into a Show, with every texture, mesh and blob object it names loaded.
// Floor 3 (timeline): may use assets, archive and platform.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets/store.h"
#include "platform/text.h"
#include "timeline/document.h"
#include "timeline/timeline.h"

// The most texture aliases one scene line may list (a list is memory per alias).
constexpr uint32_t kMaxLineTextures = 256;
// The most blob records one description may hold.
constexpr size_t kMaxBlobsPerDescription = 1024;

// The Show a document describes: its textures, meshes and blob objects
// loaded (a dry run only checks them, loading nothing into GL or the store),
// its entries filled. Check mode prints each problem as "veskar.demo:LINE:
// message" on standard error and counts it; in play mode the first error
// stops the build, said in Show::failure for the caller to end the run with.
Show buildShow(std::shared_ptr<const ScriptDocument> document, ParseOptions options = {});
// The script member's bytes; false when the archive has none it can read.
bool readScriptMember(std::string* text);
// Reads "veskar.demo" from the archive and builds it; scene names are looked
// up in `table`.
Show parseScript(const SceneDescriptor* table, int rows, ParseOptions options = {});
// Script text held in memory, read and built.
Show parseScriptText(const char* text, size_t size, const SceneDescriptor* table, int rows,
                     ParseOptions options = {});
// The script's "// tempo" line as the parser reads it: true with `grid` (and
// `line`) when there is one; false when there is none, or with `error` and
// its `line` when it does not parse or is given twice.
bool readScriptTempo(const char* text, size_t size, TempoGrid* grid, int* line, std::string* error);
// A member a script's load line names: a picture ("texture"), an OBJ mesh
// ("loadobj") or a blob description ("loadblobobj"), with its line. Block and
// line comments are skipped as the parser skips them; a line without a file
// name names nothing.
struct ScriptMember {
  enum Kind { Picture, Mesh, Blob } kind;
  std::string name;
  int line;
};
std::vector<ScriptMember> scriptMembers(const char* text, size_t size);
// A blob description's header and records into `object` (its surface already
// initialised); false with `error` set when the text is malformed.
bool readBlobDescription(BlobObject* object, const char* text, uint32_t size, std::string* error);

// Reading script text: a cursor over the bytes that knows its line.
struct ScriptCursor {
  const char* data;
  size_t size;
  size_t pos;
  int line;  // 1-based line of the byte at pos
};
enum class TokenStatus { Ok, EndOfLine, EndOfData, TooLong };
constexpr size_t kMaxTokenLength = 255;
// The next token; with `sameLine` it must start before the next line feed
// (EndOfLine otherwise, the line feed left unread). A token over 255
// characters is consumed whole and reported as TooLong.
TokenStatus readToken(ScriptCursor* cursor, bool sameLine, std::string_view* token);
// Up to and including the next line feed, or to the end of the data.
void skipRestOfLine(ScriptCursor* cursor);
// Whole-token decimal numbers; false when malformed or out of range.
bool parseUnsigned32(std::string_view token, uint32_t* value);
bool parseSigned32(std::string_view token, int32_t* value);
// False for the scenes that read their fade times as numbers or switches, or
// not at all: their lines have no fade to show or check. Said by the row.
bool fadesWithItsTimes(const SceneDescriptor& row);
// Samples at 44.1 kHz to ms, truncated.
uint32_t samplesToMs(uint32_t samples);
// A script time for people: "SAMPLES (S.mmm s)", the seconds as the player
// reads the time (truncated to the ms), with the bar and beat on `tempo`'s grid.
std::string samplesText(uint32_t samples, const TempoGrid& tempo);
