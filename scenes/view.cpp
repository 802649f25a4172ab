// The show's view: where its frame is drawn in the drawable and through which
// projection, both from the view target. The frame keeps its size whatever
// the window is (the workbench composes it into a larger one), so the
// drawable's size does not enter.
#include "scenes/scenes.h"

// How far the projection reaches.
constexpr double kFarPlane = 170.0;

void loadShowProjection(const ViewTarget& view, double zNear) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double aspect = static_cast<double>(view.view.width) / view.view.height;
  gluPerspective(view.fieldOfView, aspect, zNear, kFarPlane);
}

void setViewport(const ViewTarget& view) {
  glViewport(view.view.x, view.view.y, view.view.width, view.view.height);
  loadShowProjection(view, 0.1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}
