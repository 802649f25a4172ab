// Screen capture and post-processing: GETSCREEN copies the frame into a render
// target, BLUR smears a captured strip over the view, PIXELIZE redraws the view
// as 10 x 10 blocks and VOLUMETRIC adds a glow streaming out of the centre.
#include <cstdint>
#include <vector>

#include "assets/precalc.h"
#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"

// The quad that exactly covers the viewport under the start-up projection
// (a band twice as wide as high under 80 degrees).
static void drawViewQuad() {
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 1.0f);
  glVertex3f(-0.4096f, 0.2048f, -0.2435f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex3f(0.4096f, 0.2048f, -0.2435f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex3f(0.4096f, -0.2048f, -0.2435f);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(-0.4096f, -0.2048f, -0.2435f);
  glEnd();
}

// Blend mode shared by BLUR and PIXELIZE; the additive function is set first
// so that every path leaves a defined function behind.
static void setPostBlend(int32_t param) {
  glBlendFunc(GL_ONE, GL_ONE);
  glEnable(GL_BLEND);
  switch (param) {
    case 1:
      break;
    case 2:
      glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
      break;
    case 4:
      glDisable(GL_BLEND);
      break;
    default:
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
  }
}

// The middle of the frame, the screen capture's size, into the bound texture.
static void copyCentre(const ViewTarget& view) {
  const ViewSize frame = view.frame, screen = view.screenCapture;
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width / 2 - screen.width / 2,
                      frame.height / 2 - screen.height / 2, screen.width, screen.height);
}

static void disableTexGen() {
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
}

ORVELLE_SCENE(sceneGetScreen) {
  sceneClock(ctx);

  glActiveTextureARB(GL_TEXTURE1_ARB);
  glDisable(GL_TEXTURE_2D);
  glActiveTextureARB(GL_TEXTURE0_ARB);

  const ViewSize frame = ctx.view.frame;
  if (ctx.entry.param == 2) {
    glBindTexture(GL_TEXTURE_2D, gScreen4Tex);
  } else {
    glBindTexture(GL_TEXTURE_2D, gScreenTex);
  }
  glEnable(GL_TEXTURE_2D);
  disableTexGen();
  if (ctx.entry.param == 2) {
    // A narrow strip around a quarter of the width.
    const ViewSize strip = ctx.view.stripCapture;
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width / 4 - strip.width / 2,
                        frame.height / 2 - strip.height / 2, strip.width, strip.height);
  } else {
    copyCentre(ctx.view);
  }

  texturesOff();
}

ORVELLE_SCENE(sceneBlur) {
  const uint32_t local = sceneClock(ctx);
  const float f = static_cast<float>(fadeAt(ctx, local));

  glBindTexture(GL_TEXTURE_2D, gScreen4Tex);
  glEnable(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

  // Only the left half of the strip is refreshed, from a quarter of the
  // capture left of and below the centre; the right half keeps the last
  // GETSCREEN 2 capture (or black).
  const ViewSize frame = ctx.view.frame, screen = ctx.view.screenCapture;
  const ViewSize strip = ctx.view.stripCapture;
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width / 2 - screen.width / 4,
                      frame.height / 2 - screen.height / 4, strip.width / 2, strip.height);

  glLoadIdentity();
  setPostBlend(ctx.entry.param);
  glDepthFunc(GL_ALWAYS);
  glColor4f(f, f, f, f);
  drawViewQuad();

  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

// Scratch for PIXELIZE, sized on first use and kept so frames do not allocate.
// Its rows are whole RGBA pixels, which suit any pack or unpack alignment.
static std::vector<uint8_t> gPixelizeFrame;
static std::vector<uint8_t> gPixelizeSmall;

ORVELLE_SCENE(scenePixelize) {
  const uint32_t local = sceneClock(ctx);
  const float f = static_cast<float>(fadeAt(ctx, local));

  glBindTexture(GL_TEXTURE_2D, gSmallTex);
  glEnable(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  const ViewRect view = ctx.view.view;
  gPixelizeFrame.resize(static_cast<size_t>(view.width) * view.height * 4);
  glReadPixels(view.x, view.y, view.width, view.height, GL_RGBA, GL_UNSIGNED_BYTE,
               gPixelizeFrame.data());

  // Point-sample the centre of each block.
  const int w = ctx.view.pixelizeTarget.width;
  const int h = ctx.view.pixelizeTarget.height;
  gPixelizeSmall.resize(static_cast<size_t>(w) * h * 4);
  const int hx = (view.width / w) / 2;
  const int hy = (view.height / h) / 2;
  for (int j = 0; j < h; ++j) {
    const int y = (j * view.height) / h + hy;
    for (int i = 0; i < w; ++i) {
      const int x = (i * view.width) / w + hx;
      const uint8_t* src = &gPixelizeFrame[(static_cast<size_t>(y) * view.width + x) * 4];
      uint8_t* dst = &gPixelizeSmall[(static_cast<size_t>(j) * w + i) * 4];
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      // Opaque, so the alpha blend modes weigh the blocks by the fade alone.
      dst[3] = 255;
    }
  }
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                  gPixelizeSmall.data());

  glLoadIdentity();
  setPostBlend(ctx.entry.param);
  glDepthFunc(GL_ALWAYS);
  glColor4f(f, f, f, f);
  drawViewQuad();

  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

ORVELLE_SCENE(sceneVolumetric) {
  sceneClock(ctx);

  glActiveTextureARB(GL_TEXTURE1_ARB);
  glDisable(GL_TEXTURE_2D);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  glBindTexture(GL_TEXTURE_2D, gScreenTex);
  glEnable(GL_TEXTURE_2D);
  disableTexGen();

  copyCentre(ctx.view);

  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, 1.0f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glDepthFunc(GL_ALWAYS);
  // The list brings its own offset, blending, depth function and colours.
  glCallList(gPrecalc.glowStackList);

  texturesOff();
}
