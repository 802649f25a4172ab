// Scenes: the 54 built-in scene handlers and the scene table that names them.
// May use platform, assets and timeline (entries, fade envelope, modifiers).
#pragma once
#include "timeline/timeline.h"

constexpr int kSceneCount = 54;
extern const SceneDescriptor kSceneTable[kSceneCount];

// A third in single precision: many scenes turn at a third of a radian a second.
constexpr float kThird = 1.0f / 3.0f;
static_assert(kThird == 0.33333334f);

#define ORVELLE_SCENE(fn)                                                                  \
  void fn(uint32_t now, uint32_t start, uint32_t end, uint32_t fadeInEnd,                  \
          uint32_t fadeOutStart, uint32_t* firstTime, int32_t param, const TextureRef* textures)

// Shared by the scenes that draw with texture lists (scenes/scene_helpers.cpp).
// The k-th texture id of a list (1-based), or the last one of a shorter list.
int32_t nthTexture(const TextureRef* list, int k);
// Texture-coordinate generation for s and t in this mode, switched on.
void texGenMode(int mode);
// Unit 0: the first texture as a sphere map; unit 1 (left selected): the
// second as an object-linear tint with whatever planes unit 1 has.
void bindSphereMapAndTint(const TextureRef* textures);
// Both texture units back to untextured with no generation, unit 0 selected.
void texturesOff();

// What the scenes carry from frame to frame outside GL and the entries (the
// squish factors, the tunnel clock), back as at start-up.
void resetSceneState();
// A drawing entry's frame replayed without drawing: its local clock starts as
// on a drawn first frame, and a TUNNEL restarts the tunnel clock with it.
void skipSceneFrame(SceneEntry* entry, uint32_t now);
// The squish factors back to 1 (scenes/transform.cpp).
void resetSquish();

// Transform and camera scenes (scenes/transform.cpp)
ORVELLE_SCENE(sceneLoadIdentity);
ORVELLE_SCENE(sceneRotateX);
ORVELLE_SCENE(sceneRotateY);
ORVELLE_SCENE(sceneRotateZ);
ORVELLE_SCENE(sceneTranslateX);
ORVELLE_SCENE(sceneTranslateY);
ORVELLE_SCENE(sceneTranslateZ);
ORVELLE_SCENE(sceneScale);
ORVELLE_SCENE(sceneLookAt);
ORVELLE_SCENE(sceneSquishX);
ORVELLE_SCENE(sceneSquishY);
// Render-state and modifier scenes (scenes/render_state.cpp)
ORVELLE_SCENE(sceneAlpha);
ORVELLE_SCENE(sceneBlendMode);
ORVELLE_SCENE(sceneBlobMode);
ORVELLE_SCENE(sceneClearDepth);
ORVELLE_SCENE(sceneDepthMode);
ORVELLE_SCENE(sceneFog);
ORVELLE_SCENE(sceneTimeMlt);
// Flat overlay scenes (scenes/overlay.cpp)
ORVELLE_SCENE(sceneBlack);
ORVELLE_SCENE(sceneFlash);
ORVELLE_SCENE(sceneInvert);
ORVELLE_SCENE(sceneCblur);
// Object scenes (scenes/object.cpp)
ORVELLE_SCENE(sceneShowObj);
ORVELLE_SCENE(sceneBlobObj);
// Lit blob scenes (scenes/lit_blobs.cpp)
ORVELLE_SCENE(sceneLightBlobs);
ORVELLE_SCENE(sceneThreeBlobs);
// Plane and backdrop scenes (scenes/plane.cpp)
ORVELLE_SCENE(scenePlane);
ORVELLE_SCENE(sceneTwoPlanes);
ORVELLE_SCENE(sceneBackSphere);
// Tunnel and sphere scenes (scenes/tunnel.cpp)
ORVELLE_SCENE(sceneTunnel);
ORVELLE_SCENE(sceneJumpInSphere);
ORVELLE_SCENE(sceneLightSphere);
// Flower scenes (scenes/flower.cpp)
ORVELLE_SCENE(sceneFlower);
ORVELLE_SCENE(sceneFlowerShade);
// Written by TUNNEL, read by FLYINSCR.
extern uint32_t gTunnelStartTime;

// Particle and ribbon scenes (scenes/particle.cpp)
ORVELLE_SCENE(sceneFlyInScr);
ORVELLE_SCENE(sceneParticless2);
// Line, cube and patch scenes (scenes/lines.cpp)
ORVELLE_SCENE(sceneVertLines);
ORVELLE_SCENE(sceneCrystals);
ORVELLE_SCENE(sceneCube);
ORVELLE_SCENE(sceneJez);
// Screen capture and post-processing (scenes/capture.cpp)
ORVELLE_SCENE(sceneGetScreen);
ORVELLE_SCENE(sceneBlur);
ORVELLE_SCENE(scenePixelize);
ORVELLE_SCENE(sceneVolumetric);
// Picture scenes (scenes/picture.cpp)
ORVELLE_SCENE(scenePicture);
ORVELLE_SCENE(scenePictZoomFade);
ORVELLE_SCENE(scenePictZoom);
// Liquify scenes (scenes/liquify.cpp)
ORVELLE_SCENE(sceneLiquify01);
ORVELLE_SCENE(sceneLiquify02);
ORVELLE_SCENE(sceneLiquify03);
ORVELLE_SCENE(sceneLiquify04);
// Fractal scenes (scenes/fractal.cpp)
ORVELLE_SCENE(sceneFractal);
ORVELLE_SCENE(sceneFracMandel);
ORVELLE_SCENE(sceneFracMandown);
