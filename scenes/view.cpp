// The show's view: where its frame is drawn in the drawable and through which
// projection. The frame is gScreenWidth x gScreenHeight whatever the window
// is (the workbench composes it into a larger one), so the drawable's size
// does not enter.
#include "scenes/scenes.h"
#include "platform/platform.h"

// Aspect of the letterbox band, in double as the projection takes it.
static double viewAspect() {
  return static_cast<double>(gScreenWidth) / (4 * (gScreenHeight / 6));
}

void loadShowProjection(double zNear) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(80.0, viewAspect(), zNear, 170.0);
}

void setViewport() {
  uint32_t h6 = gScreenHeight / 6;
  glViewport(0, static_cast<GLint>(h6), static_cast<GLsizei>(gScreenWidth),
             static_cast<GLsizei>(4 * h6));
  loadShowProjection(0.1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}
