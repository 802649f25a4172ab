// Flower scenes: eight copies of a blob object fanned out like petals, each
// lagging the one before it in spin time; FLOWERSHADE lays every copy down first.
#include <cmath>

#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"
#include "assets/store.h"

static void drawFlower(const FrameContext& ctx, bool layDown) {
  uint32_t local = sceneClock(ctx);
  const BlobObject* object = findBlobObject(ctx.entry.param);
  if (object == nullptr || ctx.entry.textures == nullptr) return;
  float s = static_cast<float>(ctx.now) * 0.001f + (ctx.state.timeOffsetEnabled ? ctx.state.timeOffset : 0.0f);

  bindSphereMapAndTint(ctx.entry.textures);

  float f = static_cast<float>(fadeAt(ctx, local));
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
  drawFlower(ctx, false);
}

ORVELLE_SCENE(sceneFlowerShade) {
  drawFlower(ctx, true);
}
