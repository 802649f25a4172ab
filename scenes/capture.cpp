// Screen capture and post-processing.
// Handlers are filled in as the scenes are built; until then they draw nothing.
#include "scenes/scenes.h"

ORVELLE_SCENE(sceneGetScreen) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(sceneBlur) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(scenePixelize) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(sceneVolumetric) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}
