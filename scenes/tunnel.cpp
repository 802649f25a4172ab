// Tunnel and sphere scenes.
// Handlers are filled in as the scenes are built; until then they draw nothing.
#include "scenes/scenes.h"

ORVELLE_SCENE(sceneTunnel) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(sceneJumpInSphere) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}

ORVELLE_SCENE(sceneLightSphere) {
  (void)now, (void)start, (void)end, (void)fadeInEnd, (void)fadeOutStart, (void)firstTime,
      (void)param, (void)textures;
}
