// Object scenes: SHOWOBJ draws a loaded OBJ mesh with a sphere-mapped second
// texture; BLOBOBJ draws a compiled blob object spinning with the music time.
#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"
#include "assets/store.h"

ORVELLE_SCENE(sceneShowObj) {
  uint32_t local = sceneClock(ctx);
  const MeshObject* object = findMeshObject(ctx.entry.param);
  if (object == nullptr || ctx.entry.textures == nullptr) return;
  float f = static_cast<float>(fadeAt(ctx, local));

  glActiveTextureARB(GL_TEXTURE0_ARB);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glEnable(GL_TEXTURE_2D);
  bindTexture(nthTexture(ctx.entry.textures, 1));

  glActiveTextureARB(GL_TEXTURE1_ARB);
  bindTexture(nthTexture(ctx.entry.textures, 2));
  texGenMode(GL_SPHERE_MAP);

  glColor4f(f, f, f, f);
  glCallList(object->mesh.displayList);
  texturesOff();
}

ORVELLE_SCENE(sceneBlobObj) {
  uint32_t local = sceneClock(ctx);
  const BlobObject* object = findBlobObject(ctx.entry.param);
  if (object == nullptr || ctx.entry.textures == nullptr) return;
  float offset = ctx.state.timeOffsetEnabled ? ctx.state.timeOffset : 0.0f;

  glClear(GL_DEPTH_BUFFER_BIT);
  // The spin follows the absolute music time, so a late entry is in step.
  float spinTime = (static_cast<float>(ctx.now) * 0.001f + offset) * 0.5f;

  // Unit 1 keeps whatever object planes it has (TUNNEL and the fractals set them).
  bindSphereMapAndTint(ctx.entry.textures);

  float f = static_cast<float>(fadeAt(ctx, local));
  glColor4f(f, f, f, f);
  glTranslatef(object->position[0], object->position[1], object->position[2]);
  glRotatef(spinTime * object->spin[0], 1.0f, 0.0f, 0.0f);
  glRotatef(spinTime * object->spin[1], 0.0f, 1.0f, 0.0f);
  glRotatef(spinTime * object->spin[2], 0.0f, 0.0f, 1.0f);
  glCallList(object->displayList);

  texturesOff();
  glDisable(GL_BLEND);
  glDepthFunc(GL_LEQUAL);
}
