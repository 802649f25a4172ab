// Timeline player: each frame calls every entry whose span holds the music
// time, in script order, with the show's carried state (or replays a frame as
// a jump asks), and the fade envelope most scenes use.
#include <cstring>

#include "platform/platform.h"
#include "timeline/timeline.h"

void (*gEntryTimer)(uint32_t index, bool before) = nullptr;

// The span is half-open: an entry from 1000 to 2000 runs at 1000 but not at 2000, so of two
// entries placed end to end only the later one runs at the cut.
static bool isActive(const SceneEntry& e, uint32_t now) { return e.start <= now && now < e.end; }

// The result is the matching index plus one, which leaves 0 free for "none" and lets the caller
// pass it straight back as `from`.
uint32_t findActiveScene(const SceneEntry* entries, uint32_t count, uint32_t now, uint32_t from,
                         bool* done) {
  uint32_t position = from;
  bool found = false;
  while (position < count) {
    const SceneEntry& e = entries[position++];
    if (isActive(e, now)) {
      found = true;
      break;
    }
  }
  // This is also set when the last entry matches, so the caller must handle the returned position
  // before it tests `done`. It is not cleared here and has to start out false.
  if (position == count) *done = true;
  return found ? position : 0;
}

bool entryStartAfter(const SceneEntry* entries, uint32_t count, uint32_t now, uint32_t* start) {
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t s = entries[i].start;
    // `found` is tested first so that `*start` is not read before this loop has written it.
    if (s > now && (!found || s < *start)) {
      *start = s;
      found = true;
    }
  }
  return found;
}

bool entryStartAtOrBefore(const SceneEntry* entries, uint32_t count, uint32_t now, uint32_t* start) {
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t s = entries[i].start;
    if (s <= now && (!found || s > *start)) {
      *start = s;
      found = true;
    }
  }
  return found;
}

double fadeEnvelope(uint32_t local, uint32_t start, uint32_t end, uint32_t fadeInEnd,
                    uint32_t fadeOutStart, float brightness) {
  uint32_t fadeInLength = fadeInEnd - start;
  uint32_t fadeOutAt = fadeOutStart - start;
  uint32_t fadeOutLength = end - fadeOutStart;
  double v = 1.0;
  // With no fade-in the length is 0 and this unsigned test cannot pass, so nothing is divided by
  // zero.
  if (local < fadeInLength) v = static_cast<double>(local) / fadeInLength;
  if (local > fadeOutAt) {
    int32_t d = static_cast<int32_t>(local - fadeOutAt);
    if (d < 0) d = 0;
    v = 1.0 - static_cast<double>(d) / fadeOutLength;
  }
  return v * brightness;
}

void skipEntryFrame(uint32_t& firstTime, const SceneDescriptor* row, ShowState& state,
                    uint32_t now) {
  if (firstTime != 0) return;
  firstTime = now;
  if (row && row->carriesState) state.tunnelStart = now;
}

static void runEntry(const SceneEntry& e, uint32_t index, ShowState& state, uint32_t now) {
  e.handler(FrameContext{now, e, state.firstTime[index], state, gView});
}

static void replayFrame(const SceneEntry* entries, uint32_t count, ShowState& state, uint32_t now,
                        const ReplayFilter& replay) {
  if (replay.drawn) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  state.timeOffsetEnabled = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Set before the activity test, so the scissor takes hold even when entry `drawn` itself is
    // inactive.
    if (i == replay.drawn) {
      glScissor(0, 0, 1, 1);
      glEnable(GL_SCISSOR_TEST);
    }
    const SceneEntry& e = entries[i];
    if (!isActive(e, now)) continue;
    if (i < replay.drawn || (*replay.runs)[i])
      runEntry(e, i, state, now);
    else
      skipEntryFrame(state.firstTime[i], (*replay.rows)[i], state, now);
  }
  glDisable(GL_SCISSOR_TEST);
}

void timelineFrame(const SceneEntry* entries, uint32_t count, ShowState& state, uint32_t now,
                   const ReplayFilter* replay) {
  // Must come before the handlers run, since each gets a reference into this vector that a later
  // resize could invalidate.
  if (state.firstTime.size() < count) state.firstTime.resize(count, 0);
  // Whatever frames ran before, this one's pixels come from its own calls. A
  // replayed frame where nothing draws has no pixels for it to change.
  if (!replay || replay->drawn || replay->anyDrawing) resetModelviewKind();
  if (replay) {
    replayFrame(entries, count, state, now, *replay);
    return;
  }
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  state.timeOffsetEnabled = 0;
  bool done = false;
  uint32_t position = 0;
  do {
    position = findActiveScene(entries, count, now, position, &done);
    if (position != 0) {
      if (gEntryTimer) gEntryTimer(position - 1, true);
      runEntry(entries[position - 1], position - 1, state, now);
      if (gEntryTimer) gEntryTimer(position - 1, false);
    }
  } while (!done);
}

int findSceneRow(const SceneDescriptor* table, int rows, const char* name) {
  for (int row = 0; row < rows; ++row)
    if (std::strcmp(table[row].name, name) == 0) return row;
  return -1;
}
