// Scene table, timeline player and fade envelope.
#pragma once
#include <cstdint>

struct TextureRef {
  int32_t textureId;
  TextureRef* next;
};

using SceneHandler = void (*)(uint32_t now, uint32_t start, uint32_t end, uint32_t fadeInEnd,
                              uint32_t fadeOutStart, uint32_t* firstTime, int32_t param,
                              const TextureRef* textures);

struct SceneDescriptor {
  char name[64];
  SceneHandler handler;
};

constexpr int kSceneCount = 54;
extern const SceneDescriptor kSceneTable[kSceneCount];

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

constexpr uint32_t kShowEndMs = 253887;

extern SceneEntry* gScenes;
extern uint32_t gSceneWordCount;

extern uint32_t gNow;
extern int16_t gTimelineDone;
extern int16_t gTimeOffsetEnabled;
extern float gTimeOffset;
extern float gBrightness;

// Index of the table row with this exact name, or -1.
int findSceneRow(const char* name);

uint32_t findActiveScene(SceneEntry* entries, uint32_t count, uint32_t now, uint32_t from);
double fadeEnvelope(uint32_t local, uint32_t start, uint32_t end, uint32_t fadeInEnd,
                    uint32_t fadeOutStart);

// The working copy the player uses; made on the first call, never freed.
SceneEntry* timelineWorkingCopy();
// One frame at music time `now`: clear, reset the per-frame state and call
// every active entry in script order. Does not present.
void timelineFrame(SceneEntry* entries, uint32_t count, uint32_t now);
// Plays until the music passes the end time or gQuit is set.
void runTimeline();

// Local clock of a scene: stores now on the first frame, returns now - firstTime.
inline uint32_t sceneClock(uint32_t now, uint32_t* firstTime) {
  if (*firstTime == 0) *firstTime = now;
  return now - *firstTime;
}
