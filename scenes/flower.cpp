// Flower scenes: eight copies of a blob object fanned out like petals, each
// lagging the one before it in spin time; FLOWERSHADE lays every copy down first.
#include <cmath>

#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"
#include "assets/store.h"

static void drawFlower(uint32_t now, uint32_t start, uint32_t end, uint32_t fadeInEnd,
                       uint32_t fadeOutStart, uint32_t* firstTime, int32_t param,
                       const TextureRef* textures, bool layDown) {
  uint32_t local = sceneClock(now, firstTime);
  const BlobObject* object = findBlobObject(param);
  if (object == nullptr || textures == nullptr) return;
  float s = static_cast<float>(now) * 0.001f + (gTimeOffsetEnabled ? gTimeOffset : 0.0f);

  bindSphereMapAndTint(textures);

  float f = static_cast<float>(fadeEnvelope(local, start, end, fadeInEnd, fadeOutStart));
  glColor4f(f, f, f, f);

  // The tipping axis wanders slowly; glRotatef normalises it.
  float axisX = std::cos(kThird * s);
  float axisY = std::sin(0.5f * s);
  float axisZ = std::sin(kThird * s);
  for (int k = 1; k <= 8; ++k) {
    float lag = 0.5f * s - 1.1f * static_cast<float>(k);
    glPushMatrix();
    if (layDown) glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(lag * object->spin[0], 1.0f, 0.0f, 0.0f);
    glRotatef(lag * object->spin[1], 0.0f, 1.0f, 0.0f);
    glRotatef(lag * object->spin[2], 0.0f, 0.0f, 1.0f);
    glRotatef(140.0f, axisX, axisY, axisZ);
    glCallList(object->displayList);
    glPopMatrix();
  }

  texturesOff();
  glDisable(GL_BLEND);
  glDepthFunc(GL_LEQUAL);
}

ORVELLE_SCENE(sceneFlower) {
  drawFlower(now, start, end, fadeInEnd, fadeOutStart, firstTime, param, textures, false);
}

ORVELLE_SCENE(sceneFlowerShade) {
  drawFlower(now, start, end, fadeInEnd, fadeOutStart, firstTime, param, textures, true);
}
