// Scenes: the built-in scene handlers, the scene table that names them and
// the show's view they draw into (letterbox and projection). Each handler
// draws or sets state from its FrameContext; what carries over to later
// frames lives in the context's ShowState. May use platform, assets and
// timeline (entries, frame context, fade envelope).
#pragma once
#include <iterator>

#include "timeline/timeline.h"

// A third in single precision: many scenes turn at a third of a radian a second.
constexpr float kThird = 1.0f / 3.0f;
static_assert(kThird == 0.33333334f);

// Some scenes only act on GL and read nothing of the context.
#define ORVELLE_SCENE(fn) void fn([[maybe_unused]] const FrameContext& ctx)

// The show's view (scenes/view.cpp): the view target's letterbox band (by
// default the middle four sixths of the frame, black bands of a sixth above
// and below) under its field of view, the perspective reaching to 170.
// setViewport sets the band and the projection (near plane 0.1) and leaves
// the modelview selected and reset; loadShowProjection loads that projection
// with another near plane and leaves the projection selected.
void setViewport(const ViewTarget& view);
void loadShowProjection(const ViewTarget& view, double zNear);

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

// The scene table: a script line names its scene by the exact name of a row,
// looked up in row order. Everything the parser, the checker and the player
// know of a scene is in its row.
inline constexpr SceneDescriptor kSceneTable[] = {
    {.name = "CBLUR", .handler = sceneCblur, .texturesNeeded = 1},
    {.name = "JEZ", .handler = sceneJez, .fadesWithItsTimes = false},
    {.name = "VERTLINES", .handler = sceneVertLines},
    {.name = "JUMPINSPHERE", .handler = sceneJumpInSphere, .texturesNeeded = 1},
    {.name = "TUNNEL", .handler = sceneTunnel, .texturesNeeded = 1, .carriesState = true},
    {.name = "LIGHTBLOBS", .handler = sceneLightBlobs, .texturesNeeded = 1},
    {.name = "LIGHTSPHERE", .handler = sceneLightSphere, .texturesNeeded = 1},
    {.name = "FLASH", .handler = sceneFlash},
    {.name = "BLACK", .handler = sceneBlack},
    {.name = "PICTURE", .handler = scenePicture, .texturesNeeded = 1},
    {.name = "FRACTAL", .handler = sceneFractal, .texturesNeeded = 1},
    {.name = "FRACMANDEL", .handler = sceneFracMandel, .texturesNeeded = 1, .fadesWithItsTimes = false},
    {.name = "CUBE", .handler = sceneCube, .texturesNeeded = 1},
    {.name = "PLANE", .handler = scenePlane, .texturesNeeded = 1},
    {.name = "INVERT", .handler = sceneInvert},
    {.name = "PARTICLESS2", .handler = sceneParticless2, .texturesNeeded = 1},
    {.name = "FRACMANDOWN", .handler = sceneFracMandown, .texturesNeeded = 1, .fadesWithItsTimes = false},
    {.name = "2PLANES", .handler = sceneTwoPlanes, .texturesNeeded = 1},
    {.name = "PICTZOOM", .handler = scenePictZoom, .texturesNeeded = 1},
    {.name = "CRYSTALS", .handler = sceneCrystals},
    {.name = "BLOBOBJ", .handler = sceneBlobObj, .paramKind = ParamKind::BlobObject, .texturesNeeded = 1},
    {.name = "BACKSPHERE", .handler = sceneBackSphere, .texturesNeeded = 1},
    {.name = "FLOWER", .handler = sceneFlower, .paramKind = ParamKind::BlobObject, .texturesNeeded = 1},
    {.name = "FLYINSCR", .handler = sceneFlyInScr, .texturesNeeded = 1},
    {.name = "SHOWOBJ", .handler = sceneShowObj, .paramKind = ParamKind::MeshObject, .texturesNeeded = 1},
    {.name = "PICTZOOMFADE", .handler = scenePictZoomFade, .texturesNeeded = 1},
    {.name = "THREEBLOBS", .handler = sceneThreeBlobs, .texturesNeeded = 1},
    {.name = "LIQUIFY01", .handler = sceneLiquify01, .texturesNeeded = 1},
    {.name = "LIQUIFY02", .handler = sceneLiquify02, .texturesNeeded = 1},
    {.name = "LIQUIFY03", .handler = sceneLiquify03, .texturesNeeded = 1},
    {.name = "FLOWERSHADE", .handler = sceneFlowerShade, .paramKind = ParamKind::BlobObject, .texturesNeeded = 1},
    {.name = "LIQUIFY04", .handler = sceneLiquify04, .texturesNeeded = 1},
    {.name = "SQUISHX", .handler = sceneSquishX, .stateOnly = true},
    {.name = "ALPHA", .handler = sceneAlpha, .stateOnly = true, .fadesWithItsTimes = false},
    {.name = "VOLUMETRIC", .handler = sceneVolumetric, .readsFrame = true, .fadesWithItsTimes = false},
    {.name = "TIMEMLT", .handler = sceneTimeMlt, .stateOnly = true},
    {.name = "BLOBMODE", .handler = sceneBlobMode, .stateOnly = true, .fadesWithItsTimes = false},
    {.name = "SQUISHY", .handler = sceneSquishY, .stateOnly = true},
    {.name = "BLUR", .handler = sceneBlur, .readsFrame = true},
    {.name = "PIXELIZE", .handler = scenePixelize, .readsFrame = true},
    {.name = "LOADIDENTITY", .handler = sceneLoadIdentity, .stateOnly = true, .fadesWithItsTimes = false},
    {.name = "ROTATEX", .handler = sceneRotateX, .stateOnly = true, .fadesWithItsTimes = false},
    {.name = "ROTATEY", .handler = sceneRotateY, .stateOnly = true, .fadesWithItsTimes = false},
    {.name = "ROTATEZ", .handler = sceneRotateZ, .stateOnly = true, .fadesWithItsTimes = false},
    {.name = "TRANSLATEX", .handler = sceneTranslateX, .stateOnly = true, .fadesWithItsTimes = false},
    {.name = "TRANSLATEY", .handler = sceneTranslateY, .stateOnly = true, .fadesWithItsTimes = false},
    {.name = "TRANSLATEZ", .handler = sceneTranslateZ, .stateOnly = true, .fadesWithItsTimes = false},
    {.name = "CLEARDEPTH", .handler = sceneClearDepth, .fadesWithItsTimes = false},
    {.name = "GETSCREEN", .handler = sceneGetScreen, .readsFrame = true, .fadesWithItsTimes = false},
    {.name = "LOOKAT", .handler = sceneLookAt, .stateOnly = true, .fadesWithItsTimes = false},
    {.name = "SCALE", .handler = sceneScale, .stateOnly = true, .fadesWithItsTimes = false},
    {.name = "FOG", .handler = sceneFog, .stateOnly = true, .fadesWithItsTimes = false},
    {.name = "DEPTHMODE", .handler = sceneDepthMode, .stateOnly = true, .fadesWithItsTimes = false},
    {.name = "BLENDMODE", .handler = sceneBlendMode, .stateOnly = true, .fadesWithItsTimes = false},
};
inline constexpr int kSceneCount = static_cast<int>(std::size(kSceneTable));
