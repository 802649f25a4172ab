// Line, cube and patch scenes.
// Handlers are filled in as the scenes are built; until then they draw nothing.
#include "scenes/scenes.h"

ORVELLE_SCENE(sceneVertLines) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(sceneCrystals) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(sceneCube) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(sceneJez) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}
