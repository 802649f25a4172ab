// Flat overlay scenes.
// Handlers are filled in as the scenes are built; until then they draw nothing.
#include "scenes/scenes.h"

ORVELLE_SCENE(sceneBlack) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(sceneFlash) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(sceneInvert) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(sceneCblur) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}
