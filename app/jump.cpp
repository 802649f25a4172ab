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
//    captures and feedback of the moment are those of a continuous run.
// A pending SIGINT or SIGTERM cuts the replay short and takes the quit path.
#include <vector>

#include "app/app.h"
#include "assets/texture.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "timeline/timeline.h"

namespace {

constexpr uint32_t kRealFrames = 4;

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

void saveTextureParams() {
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  for (int id = 0; id < kTextureIdCount; ++id) {
    if (!gTextureNames[id]) continue;
    TextureParams& p = gStart.params[id];
    glBindTexture(GL_TEXTURE_2D, gTextureNames[id]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &p.wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &p.wrapT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &p.minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &p.magFilter);
  }
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

void restoreTextureParams() {
  for (int id = 0; id < kTextureIdCount; ++id) {
    if (!gTextureNames[id]) continue;
    const TextureParams& p = gStart.params[id];
    glBindTexture(GL_TEXTURE_2D, gTextureNames[id]);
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

}  // namespace

// Back to the state saved after start-up.
void restoreShowStart() {
  for (int unit = 0; unit < 2; ++unit) {
    glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    loadMatrix(GL_TEXTURE, gStart.texture[unit]);
  }
  loadMatrix(GL_PROJECTION, gStart.projection);
  restoreTextureParams();
  clearScreenTextures();
  // The attribute stack holds the start-up state: take it and keep a copy.
  glPopAttrib();
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glActiveTextureARB(GLenum(gStart.activeUnit));
  glLoadIdentity();
  gPlaying.state = gPlaying.start;
}

namespace {

uint32_t gridTime(uint64_t k, uint32_t fpsNum, uint32_t fpsDen) {
  return uint32_t(k * 1000 * fpsDen / fpsNum);
}

bool isActive(const SceneEntry& e, uint32_t now) { return e.start <= now && now < e.end; }

const SceneDescriptor* rowOf(SceneHandler handler) {
  for (const SceneDescriptor& row : kSceneTable)
    if (row.handler == handler) return &row;
  return nullptr;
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
}

void jumpTo(uint32_t t, uint32_t fpsNum, uint32_t fpsDen) {
  if (!gStart.saved) return;
  restoreShowStart();
  const SceneEntry* entries = gPlaying.show.entries.data();
  uint32_t count = uint32_t(gPlaying.show.entries.size());
  std::vector<const SceneDescriptor*> rows(count);
  std::vector<bool> stateOnly(count), readsFrame(count), ending(count), runs(count);
  for (uint32_t i = 0; i < count; ++i) {
    rows[i] = rowOf(entries[i].handler);
    stateOnly[i] = rows[i] && rows[i]->stateOnly;
    readsFrame[i] = rows[i] && rows[i]->readsFrame;
  }
  // Frames before t: k = 0 .. frames - 1; the last kRealFrames of them are drawn.
  uint64_t frames = (uint64_t(t) * fpsNum + uint64_t(1000) * fpsDen - 1) / (uint64_t(1000) * fpsDen);
  uint64_t firstReal = frames > kRealFrames ? frames - kRealFrames : 0;
  for (uint64_t k = 0; k < firstReal; ++k) {
    // A long replay still hears SIGINT and SIGTERM: the quit path is taken and
    // the show is left where the replay stopped, for the caller to give up.
    if (k % 256 == 0 && platformSignal()) {
      platformQuitPath();
      return;
    }
    uint32_t now = gridTime(k, fpsNum, fpsDen);
    // Drawing entries on their last frame before the drawn stretch run, so
    // the state they leave behind carries over as in a continuous run; a
    // capture among them gets the frame drawn for real up to it.
    uint32_t next = gridTime(k + 1, fpsNum, fpsDen);
    size_t drawn = 0;
    for (uint32_t i = 0; i < count; ++i) {
      ending[i] = !stateOnly[i] && isActive(entries[i], now) && !isActive(entries[i], next);
      if (ending[i] && readsFrame[i]) drawn = i + 1;
      runs[i] = stateOnly[i] || ending[i];
    }
    const ReplayFilter replay{drawn, &runs, &rows};
    timelineFrame(entries, count, gPlaying.state, now, &replay);
  }
  for (uint64_t k = firstReal; k < frames; ++k)
    timelineFrame(entries, count, gPlaying.state, gridTime(k, fpsNum, fpsDen));
}
