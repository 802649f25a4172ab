// The built-in scene table: 54 rows, looked up by exact name in row order.
#include <cstring>

#include "scenes/scenes.h"
#include "timeline/timeline.h"

// Ties each scene name to the function that draws or applies it, and turns a name into its row
// index by a linear scan. The index is the position in this list, so inserting or moving a row
// renumbers those after it. Each row gives just two initializers; the descriptor's other members,
// such as the parameter kind, keep their defaults. kSceneCount must match the rows: more rows than
// that do not compile, fewer leave nameless entries at the end.
const SceneDescriptor kSceneTable[kSceneCount] = {
    {"CBLUR", sceneCblur},
    {"JEZ", sceneJez},
    {"VERTLINES", sceneVertLines},
    {"JUMPINSPHERE", sceneJumpInSphere},
    {"TUNNEL", sceneTunnel},
    {"LIGHTBLOBS", sceneLightBlobs},
    {"LIGHTSPHERE", sceneLightSphere},
    {"FLASH", sceneFlash},
    {"BLACK", sceneBlack},
    {"PICTURE", scenePicture},
    {"FRACTAL", sceneFractal},
    {"FRACMANDEL", sceneFracMandel},
    {"CUBE", sceneCube},
    {"PLANE", scenePlane},
    {"INVERT", sceneInvert},
    {"PARTICLESS2", sceneParticless2},
    {"FRACMANDOWN", sceneFracMandown},
    {"2PLANES", sceneTwoPlanes},
    {"PICTZOOM", scenePictZoom},
    {"CRYSTALS", sceneCrystals},
    {"BLOBOBJ", sceneBlobObj},
    {"BACKSPHERE", sceneBackSphere},
    {"FLOWER", sceneFlower},
    {"FLYINSCR", sceneFlyInScr},
    {"SHOWOBJ", sceneShowObj},
    {"PICTZOOMFADE", scenePictZoomFade},
    {"THREEBLOBS", sceneThreeBlobs},
    {"LIQUIFY01", sceneLiquify01},
    {"LIQUIFY02", sceneLiquify02},
    {"LIQUIFY03", sceneLiquify03},
    {"FLOWERSHADE", sceneFlowerShade},
    {"LIQUIFY04", sceneLiquify04},
    {"SQUISHX", sceneSquishX},
    {"ALPHA", sceneAlpha},
    {"VOLUMETRIC", sceneVolumetric},
    {"TIMEMLT", sceneTimeMlt},
    {"BLOBMODE", sceneBlobMode},
    {"SQUISHY", sceneSquishY},
    {"BLUR", sceneBlur},
    {"PIXELIZE", scenePixelize},
    {"LOADIDENTITY", sceneLoadIdentity},
    {"ROTATEX", sceneRotateX},
    {"ROTATEY", sceneRotateY},
    {"ROTATEZ", sceneRotateZ},
    {"TRANSLATEX", sceneTranslateX},
    {"TRANSLATEY", sceneTranslateY},
    {"TRANSLATEZ", sceneTranslateZ},
    {"CLEARDEPTH", sceneClearDepth},
    {"GETSCREEN", sceneGetScreen},
    {"LOOKAT", sceneLookAt},
    {"SCALE", sceneScale},
    {"FOG", sceneFog},
    {"DEPTHMODE", sceneDepthMode},
    {"BLENDMODE", sceneBlendMode},
};

// Case and full length count: "JEZ" gives 1, "jez" gives -1. The name must be a non-null,
// terminated string.
int findSceneRow(const char* name) {
  // The first match wins, so a later row repeating a name would never be found.
  for (int row = 0; row < kSceneCount; ++row)
    if (std::strcmp(kSceneTable[row].name, name) == 0) return row;
  // No row has this index; test for it before indexing the table.
  return -1;
}
