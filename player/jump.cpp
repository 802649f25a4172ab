// Jumps: any frame shows what a viewer of the continuous show sees at that
// music time. Everything the show carries from frame to frame (GL state, the
// render targets, texture parameters and the ShowState) is saved right after
// start-up and put back before each jump; then the timeline is replayed from 0
// on the jump's frame grid:
//  - far from the target, frames are replayed light: state-only scenes run as
//    they would, drawing scenes only start their clocks (no pixels, no CPU
//    geometry), so clocks, offsets and state-scene settings come out exact;
//  - the last frame of every drawing entry that ended before the target is
//    replayed, in time order, so the GL state drawing scenes leave behind
//    carries over. Only the ending entries draw among the state scenes (under
//    a one-pixel scissor): the other drawing entries are still active, so
//    their own last frames are replayed or drawn later anyway. When a capture
//    scene ends there, the frame is drawn for real up to it, so the render
//    targets keep the captures of a continuous run;
//  - the last kRealFrames frames before the target are drawn for real, so
//    captures and feedback of the moment are those of a continuous run; two
//    when no entry that reads the frame plays in that stretch.
// Checkpoints: a light frame depends only on the state before it and on its
// own time, never on the target, so the state at a frame boundary of the light
// replay is the same whichever jump reaches it. Replays keep that state (the
// carried values, a GL snapshot and the render targets) on the first frame of
// every `spacing` ms of music, and a jump starts from the latest checkpoint at
// or before its first real frame instead of from 0: the GL state, the targets
// and the carried values are those of a replay from 0. Targets no capture
// changed are shared, not copied. When the checkpoints outgrow
// kCheckpointBudget the spacing doubles and every other one goes, so they stay
// even over the whole show and no jump replays more than one spacing of light
// frames. The one state no query shows, the driver's kind of model view
// matrix, is started anew by every frame (timelineFrame). The back buffer is
// not kept: every frame that shows or captures pixels clears it first.
// Checkpoints are also kept on disk between runs (checkpoint_cache.cpp): a
// replay that finds none in memory for its grid reads those of the show's
// file first.
// A pending SIGINT or SIGTERM cuts the replay short and takes the quit path.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "player/player.h"
#include "assets/store.h"
#include "assets/texture.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "timeline/timeline.h"

namespace {

constexpr uint32_t kRealFrames = 4;
// The closest checkpoints lie; past the budget the spacing doubles.
constexpr uint32_t kCheckpointMs = 2000;
constexpr size_t kCheckpointBudget = size_t(64) << 20;

struct TextureParams {
  GLint wrapS, wrapT, minFilter, magFilter;
};

struct ShowStart {
  bool saved = false;
  GLfloat projection[16];
  GLfloat texture[2][16];
  GLint activeUnit = GL_TEXTURE0_ARB;
  TextureParams params[kTextureIdCount];
};
ShowStart gStart;

// The render targets a checkpoint keeps (the small one is rewritten whole
// before every use).
constexpr const int* kKeptTargets = kCheckpointTargetIds;
constexpr int kKeptTargetCount = kCheckpointTargets;

struct Checkpoint {
  uint32_t ms = 0;  // the music time of its frame
  ShowState carried;
  GlSnapshot gl;
  // Shared between checkpoints while no capture changes them.
  std::shared_ptr<const GlTexturePixels> targets[kKeptTargetCount];
};

// Checkpoints by frame on one grid: the state just before that frame.
struct Checkpoints {
  uint32_t fpsNum = 0, fpsDen = 0;
  const SceneEntry* scenes = nullptr;  // the script they were made for
  uint32_t entryCount = 0;
  std::map<uint64_t, Checkpoint> byFrame;
  size_t bytes = 0;
  size_t targetCopies = 0;  // the distinct render target pictures held
  uint32_t spacingMs = kCheckpointMs;
};
Checkpoints gCheckpoints;
// Holds the checkpoints while a reload reads the script again.
struct Aside {
  bool held = false;
  Checkpoints checkpoints;
  std::vector<SceneEntry> entries;
  std::vector<std::vector<int32_t>> textures;
  std::vector<uint64_t> assets;
};
Aside gAside;

size_t pixelBytes(const GlTexturePixels& p) { return sizeof p + p.rgba.capacity(); }

size_t checkpointBytes(const Checkpoint& c) {
  return sizeof c + c.carried.firstTime.capacity() * sizeof(uint32_t) +
         c.gl.textures.capacity() * sizeof(GlTextureParams);
}

// Target pictures shared by several checkpoints count once.
void recountBytes() {
  gCheckpoints.bytes = 0;
  std::set<const GlTexturePixels*> counted;
  for (const auto& [frame, c] : gCheckpoints.byFrame) {
    gCheckpoints.bytes += checkpointBytes(c);
    for (const auto& target : c.targets)
      if (counted.insert(target.get()).second) gCheckpoints.bytes += pixelBytes(*target);
  }
  gCheckpoints.targetCopies = counted.size();
}

// None left: the next replay reads the cache file anew, whatever its grid.
void clearCheckpoints() {
  gCheckpointCache.dirty = false;
  gCheckpoints.fpsNum = gCheckpoints.fpsDen = 0;
  gCheckpoints.byFrame.clear();
  gCheckpoints.bytes = 0;
  gCheckpoints.targetCopies = 0;
  gCheckpoints.spacingMs = kCheckpointMs;
}

void saveTextureParams() {
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  for (int id = 0; id < kTextureIdCount; ++id) {
    if (!gTextures.names[id]) continue;
    TextureParams& p = gStart.params[id];
    glBindTexture(GL_TEXTURE_2D, gTextures.names[id]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &p.wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &p.wrapT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &p.minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &p.magFilter);
  }
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

void restoreTextureParams() {
  for (int id = 0; id < kTextureIdCount; ++id) {
    if (!gTextures.names[id]) continue;
    const TextureParams& p = gStart.params[id];
    glBindTexture(GL_TEXTURE_2D, gTextures.names[id]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, p.wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, p.wrapT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, p.minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, p.magFilter);
  }
}

void loadMatrix(GLenum mode, const GLfloat* m) {
  glMatrixMode(mode);
  glLoadMatrixf(m);
}

// Back to the start-up state; the render targets are left alone when a
// checkpoint is about to put its own in.
void restoreStart(bool clearTargets) {
  for (int unit = 0; unit < 2; ++unit) {
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    loadMatrix(GL_TEXTURE, gStart.texture[unit]);
  }
  loadMatrix(GL_PROJECTION, gStart.projection);
  restoreTextureParams();
  if (clearTargets) clearScreenTextures();
  // The attribute stack holds the start-up state: take it and keep a copy.
  glPopAttrib();
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glActiveTextureARB(GLenum(gStart.activeUnit));
  glLoadIdentity();
  gPlaying.state = gPlaying.start;
}

}  // namespace

// Back to the state saved after start-up.
void restoreShowStart() { restoreStart(true); }

namespace {

uint32_t gridTime(uint64_t k, uint32_t fpsNum, uint32_t fpsDen) {
  return uint32_t(k * 1000 * fpsDen / fpsNum);
}

// The first frame of the grid in each `spacing` ms of music gets one. Those
// of twice the spacing are among them, so thinning keeps a subset.
bool checkpointFrame(uint64_t k, uint32_t fpsNum, uint32_t fpsDen, uint32_t spacing) {
  return k > 0 && gridTime(k, fpsNum, fpsDen) / spacing != gridTime(k - 1, fpsNum, fpsDen) / spacing;
}

// The checkpoints of the show's file for the grid now set, when there is one
// that fits.
void readCachedCheckpoints() {
  const CheckpointCache& cache = gCheckpointCache;
  if (!cache.enabled || cache.showKey.empty() || cache.entries != gCheckpoints.entryCount) return;
  CheckpointFileShape shape;
  shape.key = checkpointFileKey(gCheckpoints.fpsNum, gCheckpoints.fpsDen);
  shape.entries = cache.entries;
  for (int i = 0; i < kKeptTargetCount; ++i) shape.targets[i] = cache.targets[i];
  CheckpointFile file;
  const std::string path = checkpointFilePath(shape.key);
  if (!readCheckpointFile(path, shape, &file)) return;
  // Only frames where a replay on this grid would keep one, at their times.
  for (const CheckpointRecord& r : file.records) {
    if (!checkpointFrame(r.frame, gCheckpoints.fpsNum, gCheckpoints.fpsDen, file.spacingMs) ||
        r.ms != gridTime(r.frame, gCheckpoints.fpsNum, gCheckpoints.fpsDen)) {
      std::fprintf(stderr, "orvelle: checkpoint cache %s: a checkpoint off its grid; ignored\n", path.c_str());
      return;
    }
  }
  for (CheckpointRecord& r : file.records) {
    Checkpoint c;
    c.ms = r.ms;
    c.carried = std::move(r.carried);
    c.gl = std::move(r.gl);
    for (int i = 0; i < kKeptTargetCount; ++i) c.targets[i] = file.pictures[r.targets[i]];
    gCheckpoints.byFrame.emplace(r.frame, std::move(c));
  }
  gCheckpoints.spacingMs = file.spacingMs;
  recountBytes();
  if (gVerbose)
    std::fprintf(stderr, "orvelle: %zu checkpoints read from %s\n", gCheckpoints.byFrame.size(), path.c_str());
}

bool isActive(const SceneEntry& e, uint32_t now) { return e.start <= now && now < e.end; }

// The entry's row as the script line named it; none for an entry without a line.
const SceneDescriptor* rowOf(const Show& show, uint32_t i) {
  if (i >= show.lines.size()) return nullptr;
  int row = show.lines[i].row;
  return row >= 0 && row < kSceneCount ? &kSceneTable[row] : nullptr;
}

// Whether an entry that reads the frame plays at any time in [from, to].
bool readsFrameBetween(const SceneEntry* entries, uint32_t count, const std::vector<const SceneDescriptor*>& rows,
                       uint32_t from, uint32_t to) {
  for (uint32_t i = 0; i < count; ++i)
    if (rows[i] && rows[i]->readsFrame && entries[i].start <= to && from < entries[i].end) return true;
  return false;
}

GLuint targetName(int i) { return gTextures.names[kKeptTargets[i]]; }

// The render targets' pixels as last read; stale once a frame may have
// changed them.
struct ReadTargets {
  std::shared_ptr<const GlTexturePixels> pixels[kKeptTargetCount];
  bool stale = true;
};

// Keeps the state just before frame k. A target read anew that shows what it
// showed when last read keeps that copy.
void takeCheckpoint(uint64_t k, uint32_t now, ReadTargets* targets) {
  Checkpoint c;
  c.ms = now;
  c.carried = gPlaying.state;
  captureGlState(&c.gl, gTextures.names, kTextureIdCount);
  for (int i = 0; i < kKeptTargetCount; ++i) {
    auto& kept = targets->pixels[i];
    if (targets->stale || !kept) {
      auto pixels = std::make_shared<GlTexturePixels>();
      captureTexturePixels(targetName(i), pixels.get());
      if (!kept || !(*kept == *pixels)) kept = std::move(pixels);
    }
    c.targets[i] = kept;
  }
  targets->stale = false;
  gCheckpointCache.dirty = true;
  // A replay hands a target on only to the checkpoints next to it, so one
  // that neither neighbour holds is a new copy (at worst counted twice).
  auto at = gCheckpoints.byFrame.emplace(k, std::move(c)).first;
  const Checkpoint* before = at == gCheckpoints.byFrame.begin() ? nullptr : &std::prev(at)->second;
  const Checkpoint* after = std::next(at) == gCheckpoints.byFrame.end() ? nullptr : &std::next(at)->second;
  gCheckpoints.bytes += checkpointBytes(at->second);
  for (int i = 0; i < kKeptTargetCount; ++i) {
    const auto& target = at->second.targets[i];
    if ((before && before->targets[i] == target) || (after && after->targets[i] == target)) continue;
    gCheckpoints.bytes += pixelBytes(*target);
    ++gCheckpoints.targetCopies;
  }
  // Over the budget: every other one goes, evenly over the show.
  while (gCheckpoints.bytes > kCheckpointBudget) {
    const uint32_t spacing = gCheckpoints.spacingMs *= 2;
    std::erase_if(gCheckpoints.byFrame, [&](const auto& item) {
      return !checkpointFrame(item.first, gCheckpoints.fpsNum, gCheckpoints.fpsDen, spacing);
    });
    recountBytes();
  }
}

void restoreCheckpoint(const Checkpoint& c, ReadTargets* targets) {
  restoreStart(false);
  for (int i = 0; i < kKeptTargetCount; ++i) {
    restoreTexturePixels(*c.targets[i]);
    targets->pixels[i] = c.targets[i];
  }
  targets->stale = false;
  restoreGlState(c.gl);
  gPlaying.state = c.carried;
}

// The show just before the frame at t: light frames up to `realFrames` frames
// before it, those drawn for real.
void replayTo(uint32_t t, uint32_t fpsNum, uint32_t fpsDen, uint32_t realFrames) {
  if (!gStart.saved) return;
  const SceneEntry* entries = gPlaying.show.entries.data();
  uint32_t count = uint32_t(gPlaying.show.entries.size());
  if (gCheckpoints.fpsNum != fpsNum || gCheckpoints.fpsDen != fpsDen || gCheckpoints.scenes != entries ||
      gCheckpoints.entryCount != count) {
    // Another grid: those of this one go to disk before they go.
    saveCheckpointCache();
    clearCheckpoints();
    gCheckpoints.fpsNum = fpsNum;
    gCheckpoints.fpsDen = fpsDen;
    gCheckpoints.scenes = entries;
    gCheckpoints.entryCount = count;
    readCachedCheckpoints();
  }
  std::vector<const SceneDescriptor*> rows(count);
  std::vector<bool> stateOnly(count), readsFrame(count), ending(count), runs(count);
  for (uint32_t i = 0; i < count; ++i) {
    rows[i] = rowOf(gPlaying.show, i);
    stateOnly[i] = rows[i] && rows[i]->stateOnly;
    readsFrame[i] = rows[i] && rows[i]->readsFrame;
  }
  // Frames before t: k = 0 .. frames - 1; the last realFrames of them are drawn.
  uint64_t frames = (uint64_t(t) * fpsNum + uint64_t(1000) * fpsDen - 1) / (uint64_t(1000) * fpsDen);
  uint64_t firstReal = frames > realFrames ? frames - realFrames : 0;
  // Without a scene that reads the frame from there to t, no pixels carry
  // over to t: the two frames before it, every entry run as on a real frame
  // but under a one-pixel scissor, leave the GL state of a continuous run
  // (one is not always enough), the others stay light.
  bool unseen = false;
  if (frames > 2 && realFrames > 2 &&
      !readsFrameBetween(entries, count, rows, gridTime(firstReal, fpsNum, fpsDen), t)) {
    firstReal = frames - 2;
    unseen = true;
  }
  ReadTargets targets;
  uint64_t k = 0;
  auto from = gCheckpoints.byFrame.upper_bound(firstReal);
  if (from != gCheckpoints.byFrame.begin()) {
    --from;
    k = from->first;
    restoreCheckpoint(from->second, &targets);
  } else {
    restoreStart(true);
  }
  for (;; ++k) {
    uint32_t now = gridTime(k, fpsNum, fpsDen);
    if (checkpointFrame(k, fpsNum, fpsDen, gCheckpoints.spacingMs) && !gCheckpoints.byFrame.count(k))
      takeCheckpoint(k, now, &targets);
    if (k >= firstReal) break;
    // A long replay still hears SIGINT and SIGTERM: the quit path is taken and
    // the show is left where the replay stopped, for the caller to give up.
    if (k % 256 == 0 && platformSignal()) {
      platformQuitPath();
      return;
    }
    // Drawing entries on their last frame before the drawn stretch run, so
    // the state they leave behind carries over as in a continuous run; a
    // capture among them gets the frame drawn for real up to it.
    uint32_t next = gridTime(k + 1, fpsNum, fpsDen);
    size_t drawn = 0;
    bool anyEnding = false;
    for (uint32_t i = 0; i < count; ++i) {
      ending[i] = !stateOnly[i] && isActive(entries[i], now) && !isActive(entries[i], next);
      anyEnding = anyEnding || ending[i];
      if (ending[i] && readsFrame[i]) drawn = i + 1;
      runs[i] = stateOnly[i] || ending[i];
    }
    const ReplayFilter replay{drawn, anyEnding, &runs, &rows};
    timelineFrame(entries, count, gPlaying.state, now, &replay);
    // Only captures write the targets, and they run only in a frame drawn for real.
    if (drawn) targets.stale = true;
  }
  runs.assign(count, true);
  const ReplayFilter unseenFrame{0, true, &runs, &rows};
  for (k = firstReal; k < frames; ++k)
    timelineFrame(entries, count, gPlaying.state, gridTime(k, fpsNum, fpsDen), unseen ? &unseenFrame : nullptr);
}

}  // namespace

void saveShowStart() {
  if (gStart.saved) glPopAttrib();  // a reload saves its start anew
  glGetFloatv(GL_PROJECTION_MATRIX, gStart.projection);
  glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &gStart.activeUnit);
  for (int unit = 0; unit < 2; ++unit) {
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glGetFloatv(GL_TEXTURE_MATRIX, gStart.texture[unit]);
  }
  glActiveTextureARB(GLenum(gStart.activeUnit));
  saveTextureParams();
  // A new show starts with its entries' clocks unset.
  gPlaying.state.firstTime.assign(gPlaying.show.entries.size(), 0);
  gPlaying.start = gPlaying.state;
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  gStart.saved = true;
  clearCheckpoints();
  checkpointCacheKeyShow();
}

void jumpTo(uint32_t t, uint32_t fpsNum, uint32_t fpsDen) { replayTo(t, fpsNum, fpsDen, kRealFrames); }

void scrubTo(uint32_t t, uint32_t fpsNum, uint32_t fpsDen) { replayTo(t, fpsNum, fpsDen, 0); }

CheckpointStats checkpointStats() {
  CheckpointStats stats;
  stats.bytes = gCheckpoints.bytes;
  stats.targetCopies = gCheckpoints.targetCopies;
  stats.spacingMs = gCheckpoints.spacingMs;
  for (const auto& [frame, c] : gCheckpoints.byFrame) stats.times.push_back(c.ms);
  return stats;
}

void dropCheckpointsFrom(uint32_t ms) {
  std::erase_if(gCheckpoints.byFrame, [ms](const auto& item) { return item.second.ms > ms; });
  if (gCheckpoints.byFrame.empty())
    clearCheckpoints();
  else
    recountBytes();
}

namespace {

std::vector<int32_t> textureIds(const TextureRef* list) {
  std::vector<int32_t> ids;
  for (const TextureRef* t = list; t; t = t->next) ids.push_back(t->textureId);
  return ids;
}

// What the render targets and GL state of a show rest on besides its
// entries: its textures, meshes and blob objects.
std::vector<uint64_t> assetSignature() {
  std::vector<uint64_t> sig(gTextures.names, gTextures.names + kTextureIdCount);
  for (const MeshObject* m = gObjects.meshes; m; m = m->next) sig.insert(sig.end(), {uint64_t(m->id), m->sourceHash});
  sig.push_back(~uint64_t(0));
  for (const BlobObject* b = gObjects.blobs; b; b = b->next) sig.insert(sig.end(), {uint64_t(b->id), b->sourceHash});
  return sig;
}

bool sameEntry(const SceneEntry& a, const std::vector<int32_t>& aTextures, const SceneEntry& b) {
  return a.handler == b.handler && a.start == b.start && a.end == b.end && a.fadeInEnd == b.fadeInEnd &&
         a.fadeOutStart == b.fadeOutStart && a.param == b.param && aTextures == textureIds(b.textures);
}

}  // namespace

void setCheckpointsAside() {
  gAside = Aside{};
  gAside.held = true;
  gAside.checkpoints = std::move(gCheckpoints);
  gCheckpoints = Checkpoints{};
  gAside.entries = gPlaying.show.entries;
  for (const SceneEntry& e : gAside.entries) gAside.textures.push_back(textureIds(e.textures));
  gAside.assets = assetSignature();
}

void takeBackCheckpoints() {
  if (!gAside.held) return;
  Aside aside = std::move(gAside);
  gAside = Aside{};
  if (aside.assets != assetSignature() || aside.checkpoints.byFrame.empty()) return;
  const std::vector<SceneEntry>& old = aside.entries;
  size_t n = old.size(), m = gPlaying.show.entries.size();
  const SceneEntry* now = gPlaying.show.entries.data();
  // Old entries matched to new ones in order (a longest common subsequence);
  // the unmatched ones, removed, added or changed, start the change.
  std::vector<int64_t> match(m, -1);
  size_t head = 0;
  while (head < n && head < m && sameEntry(old[head], aside.textures[head], now[head])) match[head] = int64_t(head), ++head;
  size_t tail = 0;
  while (tail < n - head && tail < m - head &&
         sameEntry(old[n - 1 - tail], aside.textures[n - 1 - tail], now[m - 1 - tail])) {
    match[m - 1 - tail] = int64_t(n - 1 - tail);
    ++tail;
  }
  size_t a = n - head - tail, b = m - head - tail;
  if (a && b && a * b <= (size_t(1) << 22)) {
    std::vector<uint32_t> len((a + 1) * (b + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint32_t& { return len[i * (b + 1) + j]; };
    for (size_t i = a; i-- > 0;)
      for (size_t j = b; j-- > 0;)
        at(i, j) = sameEntry(old[head + i], aside.textures[head + i], now[head + j])
                       ? at(i + 1, j + 1) + 1
                       : std::max(at(i + 1, j), at(i, j + 1));
    for (size_t i = 0, j = 0; i < a && j < b;) {
      if (sameEntry(old[head + i], aside.textures[head + i], now[head + j])) {
        match[head + j] = int64_t(head + i);
        ++i, ++j;
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  std::vector<bool> oldMatched(n);
  uint32_t change = UINT32_MAX;
  for (size_t j = 0; j < m; ++j) {
    if (match[j] >= 0)
      oldMatched[size_t(match[j])] = true;
    else
      change = std::min(change, now[j].start);
  }
  for (size_t i = 0; i < n; ++i)
    if (!oldMatched[i]) change = std::min(change, old[i].start);
  gCheckpoints = std::move(aside.checkpoints);
  gCheckpoints.scenes = now;
  gCheckpoints.entryCount = uint32_t(m);
  for (auto& [frame, c] : gCheckpoints.byFrame) {
    std::vector<uint32_t> firstTime(m, 0);
    for (size_t j = 0; j < m; ++j)
      if (match[j] >= 0 && size_t(match[j]) < c.carried.firstTime.size()) firstTime[j] = c.carried.firstTime[size_t(match[j])];
    c.carried.firstTime = std::move(firstTime);
  }
  dropCheckpointsFrom(change);
  // Those kept belong to the new show's file.
  gCheckpointCache.dirty = !gCheckpoints.byFrame.empty();
}

void saveCheckpointCache() {
  CheckpointCache& cache = gCheckpointCache;
  if (!cache.enabled || !cache.dirty || cache.showKey.empty() || gCheckpoints.byFrame.empty()) return;
  CheckpointFile file;
  file.key = checkpointFileKey(gCheckpoints.fpsNum, gCheckpoints.fpsDen);
  file.spacingMs = gCheckpoints.spacingMs;
  std::map<const GlTexturePixels*, uint32_t> index;
  for (const auto& [frame, c] : gCheckpoints.byFrame) {
    CheckpointRecord r;
    r.frame = frame;
    r.ms = c.ms;
    r.carried = c.carried;
    r.gl = c.gl;
    for (int i = 0; i < kKeptTargetCount; ++i) {
      auto [at, added] = index.emplace(c.targets[i].get(), uint32_t(file.pictures.size()));
      if (added) file.pictures.push_back(c.targets[i]);
      r.targets[i] = at->second;
    }
    file.records.push_back(std::move(r));
  }
  if (writeCheckpointFile(checkpointFilePath(file.key), file)) cache.dirty = false;
}
