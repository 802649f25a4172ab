// Small helpers shared by the scenes that draw with texture lists.
#include <initializer_list>

#include "scenes/scenes.h"
#include "assets/texture.h"
#include "platform/gl.h"

int32_t nthTexture(const TextureRef* list, int k) {
  const TextureRef* t = list;
  // For k = 4 on a two-entry list the walk stops at the second entry; k below 2 gives the first.
  // The list itself must not be null.
  for (int i = 1; i < k && t->next != nullptr; ++i) t = t->next;
  return t->textureId;
}

void texGenMode(int mode) {
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
}

void texturesOff() {
  // Unit 0 comes last so that it stays selected; the disables act only on the unit selected just
  // before them.
  for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE0_ARB}) {
    glActiveTextureARB(unit);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_2D);
  }
}

void bindSphereMapAndTint(const TextureRef* textures) {
  glActiveTextureARB(GL_TEXTURE0_ARB);
  bindTexture(nthTexture(textures, 1));
  texGenMode(GL_SPHERE_MAP);
  glActiveTextureARB(GL_TEXTURE1_ARB);
  bindTexture(nthTexture(textures, 2));
  texGenMode(GL_OBJECT_LINEAR);
}
