// Render-state and modifier scenes.
// Handlers are filled in as the scenes are built; until then they draw nothing.
#include "scenes/scenes.h"

ORVELLE_SCENE(sceneAlpha) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(sceneBlendMode) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(sceneBlobMode) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(sceneClearDepth) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(sceneDepthMode) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(sceneFog) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(sceneTimeMlt) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}
