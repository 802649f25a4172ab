// Timeline: the scene entries of a show, the player that calls the active
// ones each frame, the fade envelope, the shared per-frame modifiers, the
// script parser (script.h) and the music clock (music.h). May use platform,
// archive and assets; the scenes fill in the table rows it describes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "timeline/tempo.h"

struct TextureRef {
  int32_t textureId;
  TextureRef* next;
};

using SceneHandler = void (*)(uint32_t now, uint32_t start, uint32_t end, uint32_t fadeInEnd,
                              uint32_t fadeOutStart, uint32_t* firstTime, int32_t param,
                              const TextureRef* textures);

// What the param of a scene line names.
enum class ParamKind : uint8_t { Number, MeshObject, BlobObject };

// One row of the scene table: what the parser needs to know of a scene.
struct SceneDescriptor {
  char name[64];
  SceneHandler handler;
  ParamKind paramKind = ParamKind::Number;
  uint8_t texturesNeeded = 0;  // textures its line must list at least
  // Changes only GL state, the matrices or the shared modifiers, never a pixel:
  // safe and cheap to call on frames that are not shown.
  bool stateOnly = false;
  // Copies or reads back the frame drawn so far: a replayed frame that holds
  // it must have real pixels.
  bool readsFrame = false;
  // Fades in and out with its entry's fade times. False for the scenes that
  // read those times as numbers or switches, or not at all, and for those
  // whose fade shows nothing: their lines have no fade to show or check.
  bool fadesWithItsTimes = true;
  // Its first frame starts a value other scenes read later (the tunnel clock):
  // a replay that skips the frame must still start it.
  bool carriesState = false;
};

struct SceneEntry {
  SceneHandler handler;
  uint32_t start;
  uint32_t end;
  uint32_t fadeInEnd;
  uint32_t fadeOutStart;
  uint32_t firstTime;
  int32_t param;
  TextureRef* textures;
};

// The show ends once the clock passes this many ms of music, unless the
// script says otherwise with a "// end SAMPLES" line.
constexpr uint32_t kShowEndMs = 253887;

// Bytes of the script text: where something stands in it.
struct ScriptSpan {
  uint32_t offset = 0;
  uint32_t length = 0;
};
// Where an entry came from: its script line, its row of the scene table, its
// four times as written in samples (start, end, fade-in end, fade-out start),
// where each of those numbers stands in the text and the whole line without
// its line ending, so an editor can rewrite one number and nothing else.
struct ShowLine {
  int line = 0;  // 1-based
  int row = 0;
  uint32_t samples[4] = {};
  ScriptSpan times[4];
  ScriptSpan text;
};
// A script as read: what plays, where each entry came from, the end and the
// beat grid, and what a check said. It owns the entries' texture lists.
struct Show {
  std::vector<SceneEntry> entries;  // what plays, in script order (times in ms)
  std::vector<ShowLine> lines;      // same index as entries
  uint32_t endMs = kShowEndMs;      // the "// end" line, else kShowEndMs
  uint32_t endSamples = 0;          // the end as written (the default's last sample without one)
  TempoGrid tempo;                  // the "// tempo" line, else no grid
  std::vector<std::string> messages;  // check-mode messages as printed
  int errors = 0, warnings = 0;
  std::vector<std::unique_ptr<TextureRef>> textureNodes;  // the entries' texture lists
};

// How a script is read (timeline/script.h). Check mode: a problem is printed
// as "veskar.demo:LINE: message" on standard error and counted in the Show,
// and the rest of its line is skipped, instead of ending the program; assets
// are validated before they are loaded. A dry run (with check) loads nothing
// into GL (textures, display lists), so a script can be tried while another
// plays.
struct ParseOptions {
  bool check = false;
  bool dryRun = false;
};

extern uint32_t gNow;
extern int16_t gTimelineDone;
extern int16_t gTimeOffsetEnabled;
extern float gTimeOffset;
extern float gBrightness;

// Index of the row with this exact name in a table of `rows` rows, or -1.
int findSceneRow(const SceneDescriptor* table, int rows, const char* name);

uint32_t findActiveScene(SceneEntry* entries, uint32_t count, uint32_t now, uint32_t from);
// The cuts of a show are the times its entries start: the earliest start
// after `now`, or the latest at or before it. False when there is none.
bool entryStartAfter(const SceneEntry* entries, uint32_t count, uint32_t now, uint32_t* start);
bool entryStartAtOrBefore(const SceneEntry* entries, uint32_t count, uint32_t now, uint32_t* start);
double fadeEnvelope(uint32_t local, uint32_t start, uint32_t end, uint32_t fadeInEnd,
                    uint32_t fadeOutStart);

// One frame at music time `now`: clear, reset the per-frame state and call
// every active entry in script order. Does not present.
void timelineFrame(SceneEntry* entries, uint32_t count, uint32_t now);
// Called around each handler call of timelineFrame with the entry's index,
// before and after it runs (the profiler times entries with it); null when unused.
extern void (*gEntryTimer)(uint32_t index, bool before);

// Local clock of a scene: stores now on the first frame, returns now - firstTime.
inline uint32_t sceneClock(uint32_t now, uint32_t* firstTime) {
  if (*firstTime == 0) *firstTime = now;
  return now - *firstTime;
}
