// Liquify scenes: the first texture drawn over the view through a 64 x 32 mesh
// whose texture coordinates ripple with time. The ripple strength follows the
// fade and vanishes at a fade of 0.2.
#include <cmath>
#include <cstdint>

#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"

static constexpr int kColumns = 64;
static constexpr int kRows = 32;

// Texture coordinates per mesh corner, rebuilt every frame.
static float gRippleS[kRows + 1][kColumns + 1];
static float gRippleT[kRows + 1][kColumns + 1];

enum class Ripple { Fine, Broad, Shaded, Faint };

// The displacement of one corner; a is the fade minus 0.2, T seconds.
static void rippleAt(Ripple kind, float x, float y, double a, float T, float* s, float* t) {
  switch (kind) {
    case Ripple::Fine:
      // a / 8 written as a division by 8 / a; no displacement at a = 0.
      if (a == 0.0) {
        *s = x;
        *t = y;
      } else {
        *s = static_cast<float>(x + std::sin(268.0 * y + T) / (8.0 / a));
        *t = static_cast<float>(y + std::sin(268.0 * x + T) / (8.0 / a));
      }
      break;
    case Ripple::Broad:
      *s = static_cast<float>(x + a * std::sin(std::cos(4.0 * y) + T * kThird));
      *t = static_cast<float>(y + a * std::cos(std::cos(4.0 * x) + T * kThird));
      break;
    case Ripple::Shaded:
      *s = static_cast<float>(x + a * std::cos(2.0 * y + T * kThird) +
                              a * std::sin(4.0 * y + T));
      *t = static_cast<float>(y + a * std::cos(4.0 * x + T * 0.5f));
      break;
    case Ripple::Faint:
      if (a == 0.0) {
        *s = x;
        *t = y;
      } else {
        *s = static_cast<float>(x + std::sin(168.0 * y + T) / (50.0 / a));
        *t = static_cast<float>(y + std::sin(168.0 * x + T) / (50.0 / a));
      }
      break;
  }
}

static void disableTexGen() {
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
}

// One corner of the mesh; the shaded ripple greys each vertex by its s.
static void meshVertex(bool shaded, int j, int i, float x, float y) {
  const float s = gRippleS[i][j];
  if (shaded) glColor4f(s, s, s, s);
  glTexCoord2f(s, gRippleT[i][j]);
  glVertex3f(x, y, -0.2435f);
}

static void liquify(const FrameContext& ctx, Ripple kind) {
  const uint32_t local = sceneClock(ctx);
  if (!ctx.entry.textures) return;
  const float T = static_cast<float>(local * 0.001);

  glLoadIdentity();
  glActiveTextureARB(GL_TEXTURE1_ARB);
  disableTexGen();
  glDisable(GL_TEXTURE_2D);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  disableTexGen();
  glDepthFunc(GL_ALWAYS);

  const double f = fadeAt(ctx, local);
  const float fc = static_cast<float>(f);
  glColor4f(fc, fc, fc, fc);

  if (ctx.entry.param == 1) {
    glBlendFunc(GL_ONE, GL_ONE);
  } else if (ctx.entry.param == 2 || ctx.entry.param == 3) {
    glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
  } else {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  glEnable(GL_BLEND);
  bindTexture(ctx.entry.textures->textureId);

  const double a = f - 0.2;
  for (int i = 0; i <= kRows; ++i) {
    const float y = static_cast<float>(i) / kRows;
    for (int j = 0; j <= kColumns; ++j) {
      const float x = static_cast<float>(j) / kColumns;
      rippleAt(kind, x, y, a, T, &gRippleS[i][j], &gRippleT[i][j]);
    }
  }

  // Stays clamped for the rest of the run.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  const bool shaded = kind == Ripple::Shaded;
  for (int i = 0; i < kRows; ++i) {
    const float y0 = static_cast<float>(i) * (1.0f / kRows) * 0.4096f - 0.2048f;
    const float y1 = y0 + 0.0128f;
    for (int j = 0; j < kColumns; ++j) {
      const float x0 = static_cast<float>(j) * (1.0f / kColumns) * 0.8192f - 0.4096f;
      const float x1 = x0 + 0.0128f;
      glBegin(GL_QUADS);
      meshVertex(shaded, j, i + 1, x0, y1);
      meshVertex(shaded, j + 1, i + 1, x1, y1);
      meshVertex(shaded, j + 1, i, x1, y0);
      meshVertex(shaded, j, i, x0, y0);
      glEnd();
    }
  }

  texturesOff();
  glDisable(GL_BLEND);
}

ORVELLE_SCENE(sceneLiquify01) {
  liquify(ctx, Ripple::Fine);
}

ORVELLE_SCENE(sceneLiquify02) {
  liquify(ctx, Ripple::Broad);
}

ORVELLE_SCENE(sceneLiquify03) {
  liquify(ctx, Ripple::Shaded);
}

ORVELLE_SCENE(sceneLiquify04) {
  liquify(ctx, Ripple::Faint);
}
