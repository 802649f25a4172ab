// Timeline: the Show a script describes, the ShowState it carries from frame
// to frame, the player that calls the active entries each frame with a
// FrameContext, the fade envelope, the script parser (script.h) and the music
// clock (music.h). May use platform, archive and assets; the scenes fill in
// the table rows it describes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "platform/view.h"
#include "timeline/tempo.h"


struct TextureRef {
  int32_t textureId;
  TextureRef* next;
};

struct FrameContext;
// A scene: called on every frame its entry is active, in script order.
using SceneHandler = void (*)(const FrameContext& ctx);

// What the param of a scene line names.
enum class ParamKind : uint8_t { Number, MeshObject, BlobObject };

// The groups the workbench's scene palette lists the scenes in.
enum class SceneGroup : uint8_t { StateAndCamera, Pictures, Objects, Effects };
inline constexpr const char* kSceneGroupNames[] = {"state and camera", "pictures", "3D objects",
                                                   "effects and captures"};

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
  // Its first frame starts the tunnel clock (ShowState::tunnelStart), which
  // other scenes read later: a replay that skips the frame must still start it.
  bool carriesState = false;
  // For the workbench's palette: its group, what it does in one line and what
  // its param, fade times and textures mean, in short plain words.
  SceneGroup group = SceneGroup::Effects;
  const char* about = "";
  const char* paramMeans = "";
  const char* fadesMean = "";
  const char* texturesMean = "";
  // What a new line of it is written with: its param (a number scene's), and
  // its fades: for a scene that fades with its times the fade-in and fade-out
  // lengths in samples (cut to fit the line), for the others the two numbers
  // as written.
  int32_t defaultParam = 0;
  uint32_t defaultFadeIn = 0, defaultFadeOut = 0;
};

struct SceneEntry {
  SceneHandler handler = nullptr;
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t fadeInEnd = 0;
  uint32_t fadeOutStart = 0;
  int32_t param = 0;
  const TextureRef* textures = nullptr;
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
  int row = 0;        // of the table the show was read with
  int statement = 0;  // its index in the document's statements
  uint32_t samples[4] = {};
  ScriptSpan times[4];
  ScriptSpan text;
};
// A "// marker TIME NAME" line: a named time of the show.
struct ShowMarker {
  std::string name;
  uint32_t samples = 0;
  uint32_t ms = 0;
  int statement = 0;  // its index in the document's statements
};
struct ScriptDocument;  // timeline/document.h
// A script as read: what plays, where each entry came from, the end and the
// beat grid, and what a check said. It owns the entries' texture lists.
struct Show {
  std::vector<SceneEntry> entries;  // what plays, in script order (times in ms)
  std::vector<ShowLine> lines;      // same index as entries
  // The script as read, whose text the lines' spans point into.
  std::shared_ptr<const ScriptDocument> document;
  uint32_t endMs = kShowEndMs;      // the "// end" line, else kShowEndMs
  uint32_t endSamples = 0;          // the end as written (the default's last sample without one)
  TempoGrid tempo;                  // the "// tempo" line, else no grid
  std::vector<ShowMarker> markers;  // by time, then script order
  std::vector<std::string> messages;  // check-mode messages as printed
  int errors = 0, warnings = 0;
  std::string failure;  // a play run's first error, the message it ends with; "" without
  std::vector<std::unique_ptr<TextureRef>> textureNodes;  // the entries' texture lists
};

// How a script is built (timeline/script.h). Check mode: a problem is printed
// as "veskar.demo:LINE: message" on standard error and counted in the Show,
// and the rest of its line is skipped, instead of ending the run; assets are
// validated before they are loaded. A dry run (with check) loads nothing
// into GL (textures, display lists), so a script can be tried while another
// plays.
struct ParseOptions {
  bool check = false;
  bool dryRun = false;
};

// Everything a show carries from one frame to the next outside GL, as one
// plain value: saving the start, a jump and a reload copy it whole. It is
// complete: nothing else in the timeline or the scenes carries a value between
// frames (their file-scope arrays are scratch, written before they are read).
struct ShowState {
  std::vector<uint32_t> firstTime;  // by entry: the music time of its first frame, 0 before
  int16_t timeOffsetEnabled = 0;    // BLOBMODE 10 to 12, for the rest of the frame
  float timeOffset = 0.0f;          // the extra seconds TIMEMLT adds up
  float brightness = 1.0f;          // ALPHA's master brightness, in every fade
  uint32_t tunnelStart = 0;         // the latest tunnel's first frame; FLYINSCR follows it
  float squishX = 1.0f, squishY = 1.0f;  // the squeeze last put into the projection
  // How the backdrop blob surface is drawn: PLANE leaves it as wires.
  GLenum backdropPrimitive = GL_POLYGON;
  float backdropScale[3] = {1.0f, 1.0f, 1.0f};
};

// What a handler gets for one frame: the music time, its entry, the entry's
// first-frame word, the show's carried state, which it may change, and the
// view it draws at (every size it uses comes from there).
struct FrameContext {
  uint32_t now;
  const SceneEntry& entry;
  uint32_t& firstTime;
  ShowState& state;
  const ViewTarget& view;
};

// Index of the row with this exact name in a table of `rows` rows, or -1.
int findSceneRow(const SceneDescriptor* table, int rows, const char* name);

// The position just after the first entry from `from` on whose span holds
// `now`, or 0 when none does; `done` is set when the scan reached the end of
// the entries (whether or not the last one matched).
uint32_t findActiveScene(const SceneEntry* entries, uint32_t count, uint32_t now, uint32_t from,
                         bool* done);
// The cuts of a show are the times its entries start: the earliest start
// after `now`, or the latest at or before it. False when there is none.
bool entryStartAfter(const SceneEntry* entries, uint32_t count, uint32_t now, uint32_t* start);
bool entryStartAtOrBefore(const SceneEntry* entries, uint32_t count, uint32_t now, uint32_t* start);
// The fade factor at `local` ms into an entry, times the master brightness.
double fadeEnvelope(uint32_t local, uint32_t start, uint32_t end, uint32_t fadeInEnd,
                    uint32_t fadeOutStart, float brightness);

// A replayed frame (jumps): the entries before `drawn` run as on any frame,
// and the frame is cleared only when there are such; from `drawn` on, under a
// one-pixel scissor, only the active entries marked in `runs` run, and the
// other active ones only start their clocks (skipEntryFrame).
struct ReplayFilter {
  size_t drawn = 0;
  bool anyDrawing = false;  // a drawing entry runs (on its last frame, say)
  const std::vector<bool>* runs = nullptr;                     // by entry index
  const std::vector<const SceneDescriptor*>* rows = nullptr;   // by entry index; null: no row
};
// One frame at music time `now`: clear, reset the per-frame state and call
// every active entry in script order; with `replay`, as that says. The
// state's firstTime words grow to the entry count (as 0). Does not present.
void timelineFrame(const SceneEntry* entries, uint32_t count, ShowState& state, uint32_t now,
                   const ReplayFilter* replay = nullptr);
// A drawing entry's frame replayed without drawing: its clock starts as on a
// drawn first frame, and an entry whose row carries state (the tunnel clock)
// starts that with it. `row` may be null: no carried state.
void skipEntryFrame(uint32_t& firstTime, const SceneDescriptor* row, ShowState& state,
                    uint32_t now);
// Called around each handler call of timelineFrame with the entry's index,
// before and after it runs (the profiler times entries with it); null when unused.
extern void (*gEntryTimer)(uint32_t index, bool before);

// Local clock of a scene: stores now on the first frame, returns now - firstTime.
inline uint32_t sceneClock(const FrameContext& ctx) {
  if (ctx.firstTime == 0) ctx.firstTime = ctx.now;
  return ctx.now - ctx.firstTime;
}
// The entry's fade factor at `local` ms on its clock.
inline double fadeAt(const FrameContext& ctx, uint32_t local) {
  const SceneEntry& e = ctx.entry;
  return fadeEnvelope(local, e.start, e.end, e.fadeInEnd, e.fadeOutStart, ctx.state.brightness);
}
