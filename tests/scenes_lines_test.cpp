// Particle, ribbon, line, cube, patch and fractal scenes on the headless GL
// context: the state each leaves for later entries, and what a viewer sees.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"
#include "support/test_support.h"

namespace {

// The state the scenes carry from frame to frame, as the timeline hands it to them.
ShowState gState;

using Matrix = std::array<float, 16>;

// Entry times shared by the cases: local 500 ms into a 1000 ms fade-in, so f = 0.5.
struct Frame {
  uint32_t now = 1500;
  uint32_t start = 1000;
  uint32_t end = 21000;
  uint32_t fadeInEnd = 2000;
  uint32_t fadeOutStart = 20000;
  uint32_t firstTime = 1000;
  // At 256 the ribbon's expected colour equals the fade f itself; at 0 it adds black.
  int32_t param = 256;
  const TextureRef* textures = nullptr;
};

// One frame as the timeline runs it, after `before` has set up what earlier
// entries would have left.
void runFrame(SceneHandler handler, Frame frame, void (*before)() = nullptr) {
  // Depth goes back to 1.0 here, which depthPlaneResidual relies on to tell drawn pixels from
  // untouched ones. The colour comes from whatever glClearColor the test has set.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // This loads into the current matrix mode, so it counts on the previous scene having left
  // GL_MODELVIEW selected.
  glLoadIdentity();
  gState.timeOffsetEnabled = 0;
  // It has to run after the identity load, or the translation that setBaseline(true) puts in the
  // modelview would be wiped before the scene sees it.
  if (before != nullptr) before();
  SceneCall call{.scene = handler, .start = frame.start, .end = frame.end,
                 .fadeInEnd = frame.fadeInEnd, .fadeOutStart = frame.fadeOutStart,
                 .param = frame.param, .textures = frame.textures, .firstTime = frame.firstTime};
  callScene(call, frame.now, gState);
}

// Leaves `unit` selected, so the order of calls decides which unit is active afterwards.
void setUnit(GLenum unit, bool on) {
  glActiveTextureARB(unit);
  (on ? glEnable : glDisable)(GL_TEXTURE_2D);
  (on ? glEnable : glDisable)(GL_TEXTURE_GEN_S);
  (on ? glEnable : glDisable)(GL_TEXTURE_GEN_T);
}

// Two opposite starting states, so that a scene that forgets to set something
// shows up in one of them. "On" also selects unit 1 and moves the modelview.
void setBaseline(bool on) {
  (on ? glEnable : glDisable)(GL_BLEND);
  // Neither blend pair is one that a scene in the state table is expected to leave, so a scene
  // that skips its own glBlendFunc fails after both baselines.
  if (on)
    glBlendFunc(GL_ZERO, GL_SRC_COLOR);
  else
    glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
  // EachSceneLeavesItsStateBehind repeats this choice as keptDepth; the two have to change
  // together.
  glDepthFunc(on ? GL_NOTEQUAL : GL_LESS);
  glFogi(GL_FOG_MODE, GL_EXP);
  (on ? glEnable : glDisable)(GL_FOG);
  setUnit(GL_TEXTURE0_ARB, on);
  setUnit(GL_TEXTURE1_ARB, on);
  // The setUnit calls end on unit 1 in both cases, so the active unit has to be chosen again here.
  glActiveTextureARB(on ? GL_TEXTURE1_ARB : GL_TEXTURE0_ARB);
  // No channel matches a value in the expected colours, so a colour left unset by the scene is
  // noticed.
  glColor4f(0.3f, 0.6f, 0.9f, 0.7f);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (on) glTranslatef(1.0f, 2.0f, -5.0f);
}

// `which` has to name a matrix query such as GL_MODELVIEW_MATRIX: a query that returns fewer than
// 16 floats would leave the rest of m uninitialised.
Matrix currentMatrix(GLenum which) {
  Matrix m;
  glGetFloatv(which, m.data());
  return m;
}

// Elements run column by column as GL returns them, which puts the offset in 12, 13 and 14 rather
// than in 3, 7 and 11.
Matrix translation(float x, float y, float z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// A mismatch is reported with its element, so "modelview [14]" points at the z translation.
void expectMatrixNear(const Matrix& actual, const Matrix& expected, const char* what) {
  for (int n = 0; n < 16; ++n) EXPECT_NEAR(actual[n], expected[n], 1e-5f) << what << " [" << n << "]";
}

// Texture switches belong to a unit and glIsEnabled answers for the active one, so the unit is
// selected for the query and the former one restored. Without that, the later check of the texture
// bound on the active unit would look at the wrong unit.
bool unitFlag(GLenum unit, GLenum cap) {
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
  glActiveTextureARB(unit);
  const bool on = glIsEnabled(cap) == GL_TRUE;
  glActiveTextureARB(static_cast<GLenum>(active));
  return on;
}


// Expected switch after a scene: off, on, as the baseline had it, or off on
// whichever unit the baseline left selected (scenes that touch "the active unit").
enum class Is { Off, On, Kept, OffOnActive };

// What one scene must leave behind at f = 0.5, valid after both baselines. Entries marked as kept
// are resolved against the baseline that was in force.
struct StateCase {
  const char* name;
  SceneHandler handler;
  Is blend;
  GLenum blendSrc, blendDst;
  // Zero can serve as the marker because no GL depth function has that value.
  GLenum depthFunc;  // 0: kept
  Is fog;
  int activeUnit;  // -1: kept
  Is texture[2];
  Is generation[2];
  std::array<float, 4> colour;
  // An index into gTextures.names, not the GL name itself.
  int boundOnActive;  // texture id bound on the active unit afterwards, -1: not checked
  enum { kAny, kIdentity, kKeptMatrix, kFlyIn, kRibbon } modelview;
};

// Turns a table entry into the on/off value to expect. With OffOnActive after the "on" baseline,
// unit 1 was active: unit 1 gives false and unit 0 stays true. After the "off" baseline both units
// give false. The unit arguments matter to OffOnActive alone, so blend and fog pass zeros.
bool expected(Is is, bool baselineOn, int unit, int baselineActive) {
  switch (is) {
    case Is::Off:
      return false;
    case Is::On:
      return true;
    case Is::Kept:
      return baselineOn;
    case Is::OffOnActive:
      return unit == baselineActive ? false : baselineOn;
  }
  return false;
}

class LinesScenes : public ::testing::Test {
 protected:
  void SetUp() override {
    useSceneContext();
    // gState outlives each test, so values changed by an earlier one are put back here; runFrame
    // takes care of timeOffsetEnabled.
    gState.brightness = 1.0f;
    gState.timeOffset = 0.0f;
    gState.tunnelStart = 0;
    // GL can hold more than one error flag, so reading once might leave an old error to fail the
    // next check.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    // Undoes the grey clear colour some tests set; the cube test's expected values only hold over
    // black.
    glClearColor(0, 0, 0, 0);
    glActiveTextureARB(GL_TEXTURE0_ARB);
  }
};

// Runs each table row after both baselines, then reads the GL state back and compares it with the
// row. A switch marked off or on must come out the same from both, while a kept one must follow
// the baseline.
TEST_F(LinesScenes, EachSceneLeavesItsStateBehind) {
  const float f = 0.5f;
  const Is off = Is::Off, on = Is::On, kept = Is::Kept, act = Is::OffOnActive;
  // Colours follow from f = 0.5: VERTLINES ends with alpha 0.2 * 0.5 = 0.1, and CUBE with 0.5 /
  // 19, about 0.026, in each colour channel.
  const StateCase cases[] = {
      {"FLYINSCR", sceneFlyInScr, off, GL_ONE, GL_ONE, GL_ALWAYS, off, 0, {off, off}, {off, off},
       {f, f, f, f}, -1, StateCase::kFlyIn},
      {"PARTICLESS2", sceneParticless2, off, GL_ONE, GL_ONE, GL_LEQUAL, kept, -1, {act, act},
       {kept, kept}, {f, f, f, 1}, 1, StateCase::kRibbon},
      {"VERTLINES", sceneVertLines, on, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ALWAYS, kept, -1,
       {act, act}, {kept, kept}, {0, 0, 0, 0.2f * f}, -1, StateCase::kAny},
      {"CRYSTALS", sceneCrystals, kept, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_LEQUAL, off, 0,
       {off, off}, {off, off}, {0, 0, 0, f}, -1, StateCase::kKeptMatrix},
      {"CUBE", sceneCube, kept, GL_ONE, GL_ONE, 0, kept, -1, {act, act}, {kept, kept},
       {f / 19, f / 19, f / 19, 1}, 1, StateCase::kIdentity},
      {"JEZ", sceneJez, off, GL_ONE, GL_ONE, GL_ALWAYS, off, 0, {kept, kept}, {off, kept},
       {0.2f * f, 0.2f * f, 0.2f * f, 1}, -1, StateCase::kAny},
      {"FRACTAL", sceneFractal, off, GL_ONE, GL_ONE, GL_ALWAYS, off, -1, {act, act},
       {kept, kept}, {f / 2, f / 2, f / 2, 1}, 1, StateCase::kAny},
      {"FRACMANDEL", sceneFracMandel, off, GL_ONE, GL_ONE, GL_LEQUAL, off, 0, {off, on},
       {off, on}, {0.125f, 0.125f, 0.125f, 1}, 3, StateCase::kAny},
      {"FRACMANDOWN", sceneFracMandown, off, GL_ONE, GL_ONE, GL_LEQUAL, off, 0, {off, off},
       {off, off}, {0.125f, 0.125f, 0.125f, 1}, 3, StateCase::kAny},
  };
  TextureRef* list = textureList({1, 2, 3, 4});

  for (const StateCase& c : cases) {
    for (bool baselineOn : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (baselineOn ? " after everything on" : " after everything off"));
      glMatrixMode(GL_PROJECTION);
      // Taken before the scene runs, because a scene may change the projection while drawing but
      // has to put it back.
      const Matrix projection = currentMatrix(GL_PROJECTION_MATRIX);
      glMatrixMode(GL_MODELVIEW);
      // Applied here only so that its modelview can be recorded; runFrame loads the identity and
      // then applies the same baseline again.
      setBaseline(baselineOn);
      const Matrix baselineMatrix = currentMatrix(GL_MODELVIEW_MATRIX);
      const int baselineActive = baselineOn ? 1 : 0;
      Frame frame;
      frame.textures = list;
      // The unary plus makes each lambda the plain function pointer that `before` takes. Such a
      // pointer cannot carry a capture, hence one lambda per baseline instead of one using
      // baselineOn.
      runFrame(c.handler, frame,
               baselineOn ? +[] { setBaseline(true); } : +[] { setBaseline(false); });

      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, expected(c.blend, baselineOn, 0, 0));
      GLint src = 0, dst = 0, depth = 0, active = 0, mode = 0;
      glGetIntegerv(GL_BLEND_SRC, &src);
      glGetIntegerv(GL_BLEND_DST, &dst);
      EXPECT_EQ(static_cast<GLenum>(src), c.blendSrc);
      EXPECT_EQ(static_cast<GLenum>(dst), c.blendDst);
      glGetIntegerv(GL_DEPTH_FUNC, &depth);
      const GLenum keptDepth = baselineOn ? GL_NOTEQUAL : GL_LESS;
      EXPECT_EQ(static_cast<GLenum>(depth), c.depthFunc != 0 ? c.depthFunc : keptDepth);
      EXPECT_EQ(glIsEnabled(GL_FOG) == GL_TRUE, expected(c.fog, baselineOn, 0, 0));
      glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
      // The unit enumerants are consecutive, so the difference is the unit's number.
      const int activeUnit = static_cast<int>(active - GL_TEXTURE0_ARB);
      EXPECT_EQ(activeUnit, c.activeUnit >= 0 ? c.activeUnit : baselineActive);
      for (int unit = 0; unit < 2; ++unit) {
        const GLenum u = GL_TEXTURE0_ARB + unit;
        SCOPED_TRACE("unit " + std::to_string(unit));
        EXPECT_EQ(unitFlag(u, GL_TEXTURE_2D), expected(c.texture[unit], baselineOn, unit, baselineActive));
        const bool gen = expected(c.generation[unit], baselineOn, unit, baselineActive);
        EXPECT_EQ(unitFlag(u, GL_TEXTURE_GEN_S), gen);
        EXPECT_EQ(unitFlag(u, GL_TEXTURE_GEN_T), gen);
      }
      if (c.boundOnActive >= 0) {
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), gTextures.names[c.boundOnActive]);
      }
      float colour[4];
      glGetFloatv(GL_CURRENT_COLOR, colour);
      for (int n = 0; n < 4; ++n) EXPECT_NEAR(colour[n], c.colour[n], 1e-4f) << "colour " << n;

      glGetIntegerv(GL_MATRIX_MODE, &mode);
      // The next frame's glLoadIdentity in runFrame would otherwise hit another matrix.
      EXPECT_EQ(static_cast<GLenum>(mode), static_cast<GLenum>(GL_MODELVIEW));
      expectMatrixNear(currentMatrix(GL_PROJECTION_MATRIX), projection, "projection");
      const Matrix modelview = currentMatrix(GL_MODELVIEW_MATRIX);
      switch (c.modelview) {
        case StateCase::kIdentity:
          expectMatrixNear(modelview, translation(0, 0, 0), "modelview");
          break;
        case StateCase::kKeptMatrix:
          expectMatrixNear(modelview, baselineMatrix, "modelview");
          break;
        case StateCase::kFlyIn:
          // The same result is wanted after both baselines, so the scene cannot simply multiply
          // onto the matrix it finds, which after the "on" baseline holds (1, 2, -5).
          expectMatrixNear(modelview, translation(0, -1, 0), "modelview");
          break;
        case StateCase::kRibbon:
          expectMatrixNear(modelview, {0.05f, 0, 0, 0, 0, 0.05f, 0, 0, 0, 0, 0.05f, 0, 0, 0, -0.95f, 1},
                           "modelview");
          break;
        case StateCase::kAny:
          break;
      }
    }
  }
}

// A grey frame with blending on (ONE, ONE), unit 0 selected and untextured:
// additive scenes brighten it, the dark bands and lines darken it.
void greyBackground() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_FOG);
  // Unit 1 goes first because setUnit leaves its unit selected and unit 0 has to be the active one
  // at the end.
  setUnit(GL_TEXTURE1_ARB, false);
  setUnit(GL_TEXTURE0_ARB, false);
}

// Counts a pixel once however many of its three channels differ. Both images must have the same
// size, since only the length of `a` is looked at.
int changedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int changed = 0;
  for (size_t n = 0; n < a.size(); n += 3)
    if (a[n] != b[n] || a[n + 1] != b[n + 1] || a[n + 2] != b[n + 2]) ++changed;
  return changed;
}

TEST_F(LinesScenes, NothingShowsAtZeroStrengthSomethingDoesAtFull) {
  struct Case {
    const char* name;
    SceneHandler handler;
    bool fades;   // f = 0 on the entry's first frame with a fade-in
    // False demands a frame identical to the background, not merely a faint one.
    bool draws;   // visible at full strength
    int32_t param;
  } cases[] = {
      {"FLYINSCR", sceneFlyInScr, true, true, 0},
      {"PARTICLESS2", sceneParticless2, true, true, 256},
      {"VERTLINES", sceneVertLines, true, true, 0},
      {"CRYSTALS", sceneCrystals, true, true, 0},
      {"CUBE", sceneCube, true, true, 0},
      {"JEZ", sceneJez, true, false, 0},
      {"FRACTAL", sceneFractal, true, true, 0},
      {"FRACMANDEL", sceneFracMandel, false, true, 0},
      {"FRACMANDOWN", sceneFracMandown, false, true, 0},
  };
  glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
  // An empty scene goes through the same path as the real ones, so the reference differs from
  // their frames only by what they draw.
  runFrame([](const FrameContext&) {}, Frame{});
  const std::vector<uint8_t> grey = readFrame();
  TextureRef* list = textureList({1, 2, 3, 4});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame full;
    full.now = 15000;  // past the fade-in, f = 1
    full.param = c.param;
    full.textures = list;
    gState.tunnelStart = 0;
    runFrame(c.handler, full, greyBackground);
    const int changedAtFull = changedPixels(readFrame(), grey);
    if (c.draws)
      EXPECT_GT(changedAtFull, 2000);
    else
      EXPECT_EQ(changedAtFull, 0);

    if (c.fades) {
      Frame first = full;
      // f is (1000 - 1000) / (2000 - 1000) = 0 here. With firstTime at 0 the local clock still
      // reads 1000 ms, so the animation is not at its own zero point.
      first.now = first.start;  // first frame: local 0 inside the fade-in
      first.firstTime = 0;
      runFrame(c.handler, first, greyBackground);
      EXPECT_EQ(changedPixels(readFrame(), grey), 0) << "at f = 0";
    }
  }
  // The ribbon's strength comes from param: 0 adds black.
  Frame ribbon;
  // Past the fade-in f is 1, so only param can take the strength away.
  ribbon.now = 15000;
  ribbon.param = 0;
  ribbon.textures = list;
  runFrame(sceneParticless2, ribbon, greyBackground);
  EXPECT_EQ(changedPixels(readFrame(), grey), 0) << "PARTICLESS2 with param 0";
}

// Largest distance of the drawn depths from the plane that fits them best.
// A flat relief drawn in perspective has window depths affine in x and y.
double depthPlaneResidual() {
  std::vector<float> depth(640 * 480);
  glReadPixels(0, 0, 640, 480, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  // Normal equations of the fit z = a*x + b*y + c: the left 3 by 3 block sums products of the
  // coordinates, the fourth column sums products with z.
  double m[3][4] = {};
  std::vector<std::array<double, 3>> samples;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const double z = depth[y * 640 + x];
      // 1.0 is the cleared depth, so these pixels were not drawn and would drag the fit towards
      // the far plane.
      if (z >= 1.0) continue;
      // Scaling to 0..1 keeps the sums of similar size, which helps the elimination keep its
      // precision.
      const double row[3] = {x / 640.0, y / 480.0, 1.0};
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) m[a][b] += row[a] * row[b];
        m[a][3] += row[a] * z;
      }
      samples.push_back({row[0], row[1], z});
    }
  // A real residual is never negative, so -1 lets the caller tell "too little drawn" from
  // "perfectly flat". It also keeps an empty frame from reaching the divisions by zero pivots
  // below.
  if (samples.size() < 1000) return -1.0;
  for (int col = 0; col < 3; ++col)  // Gauss-Jordan on the normal equations
    for (int r = 0; r < 3; ++r) {
      if (r == col) continue;
      const double k = m[r][col] / m[col][col];
      // Starting at col is enough: the pivot row's earlier columns were already cleared in
      // previous rounds.
      for (int c = col; c < 4; ++c) m[r][c] -= k * m[col][c];
    }
  double worst = 0.0;
  for (const auto& s : samples) {
    // Elimination leaves the block diagonal but not scaled to ones, so each coefficient is its
    // right-hand side divided by its own diagonal element.
    const double fit = m[0][3] / m[0][0] * s[0] + m[1][3] / m[1][1] * s[1] + m[2][3] / m[2][2];
    worst = std::max(worst, std::fabs(fit - s[2]));
  }
  return worst;
}

// The flat times are 0, 3 pi and 6 pi seconds (9425 and 18850 ms); the others, 4712 and 14137 ms,
// lie midway at 1.5 pi and 4.5 pi.
TEST_F(LinesScenes, FractalLiesFlatEveryThreePiSeconds) {
  struct Case {
    uint32_t localMs;
    bool flat;
  } cases[] = {{0, true}, {9425, true}, {18850, true}, {4712, false}, {14137, false}};
  for (const Case& c : cases) {
    Frame frame;
    frame.firstTime = 1000;
    // At local 0 this equals the start of the fade-in, so f is 0 and the relief is black. Judging
    // depth instead of colour still works there.
    frame.now = 1000 + c.localMs;
    frame.textures = textureList({3});
    runFrame(sceneFractal, frame, greyBackground);
    const double residual = depthPlaneResidual();
    SCOPED_TRACE(c.localMs);
    ASSERT_GE(residual, 0.0) << "too little drawn";
    // Flat frames stay within rasterisation noise (about 5e-5); the relief
    // at its full swing lies 0.007 to 0.2 off the plane.
    if (c.flat)
      EXPECT_LT(residual, 5e-4);
    else
      EXPECT_GT(residual, 5e-3);
  }
}

// One pass at full fade gives 255 / 19, about 13.4, which is what remains when each pass
// overwrites the last. Added up, fifteen passes give about 201, or 195 if every pass is rounded
// down to 13; the ranges allow for that rounding.
TEST_F(LinesScenes, CubeAddsItsFifteenPassesOnlyWithBlendingOn) {
  struct Case {
    bool blending;
    int low, high;  // expected channel value at full fade, white texture
  } cases[] = {{false, 12, 14}, {true, 190, 205}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blending ? "blending on" : "blending off");
    Frame frame;
    frame.now = 15000;
    frame.textures = textureList({3});
    runFrame(sceneCube, frame, c.blending ? greyBackground : +[] {
      greyBackground();
      glDisable(GL_BLEND);
    });
    const std::vector<uint8_t> image = readFrame();
    // The centre, one point close to each side edge and one in between, so the passes have to
    // cover the width of the frame evenly.
    for (auto [x, y] : {std::pair{320, 240}, {5, 85}, {634, 394}, {100, 300}}) {
      const Rgb p = pixelAt(image, x, y);
      for (int v : {p.r, p.g, p.b}) {
        EXPECT_GE(v, c.low) << x << "," << y;
        EXPECT_LE(v, c.high) << x << "," << y;
      }
    }
  }
}

TEST_F(LinesScenes, FlyInSpritesTakeTheSecondTextureFirst) {
  // Sprite n takes entry (n + 1) mod length, so the last of the 600 sprites
  // leaves entry 600 mod length bound on unit 0.
  struct Case {
    // For the seven-entry list 600 mod 7 is 5, and entry 5 holds texture 2. The lists of two and
    // three divide 600 evenly and end on entry 0.
    std::vector<int> list;
    int lastBound;
  } cases[] = {{{3}, 3}, {{1, 2}, 1}, {{2, 1}, 2}, {{1, 2, 3}, 1}, {{1, 2, 3, 4, 1, 2, 3}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.list));
    Frame frame;
    frame.textures = textureList(c.list);
    runFrame(sceneFlyInScr, frame, [] { setBaseline(true); });
    GLint bound = 0;
    // Reads unit 0 because the scene selects it, even though the baseline left unit 1 active.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), gTextures.names[c.lastBound]);
  }
}

// Unit 0 takes entry 2 and unit 1 entry 3, each held to the last index of the list. {1, 2}
// therefore gives texture 2 on both, while {4, 3, 2, 1, 1} gives 2 and 1 and leaves its fifth
// entry unused.
TEST_F(LinesScenes, MandelTexturesFallBackToTheLastOfAShortList) {
  struct Case {
    std::vector<int> list;
    int unit0, unit1;
  } cases[] = {{{1}, 1, 1}, {{1, 2}, 2, 2}, {{1, 2, 3}, 3, 3}, {{1, 2, 3, 4}, 3, 4}, {{4, 3, 2, 1, 1}, 2, 1}};
  for (SceneHandler handler : {sceneFracMandel, sceneFracMandown}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.list));
      Frame frame;
      frame.textures = textureList(c.list);
      runFrame(handler, frame, [] { setBaseline(false); });
      GLint bound = 0;
      // Bindings and coordinate generation are stored per unit, so unit 1 is selected for all the
      // reads up to the switch back. Mode and planes can be read even after FRACMANDOWN has
      // disabled generation.
      glActiveTextureARB(GL_TEXTURE1_ARB);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
      EXPECT_EQ(static_cast<GLuint>(bound), gTextures.names[c.unit1]);
      GLint mode[2] = {};
      glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode[0]);
      glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &mode[1]);
      EXPECT_EQ(mode[0], GL_EYE_LINEAR);
      EXPECT_EQ(mode[1], GL_EYE_LINEAR);
      float planeS[4], planeT[4];
      glGetTexGenfv(GL_S, GL_OBJECT_PLANE, planeS);
      glGetTexGenfv(GL_T, GL_OBJECT_PLANE, planeT);
      // 0.5 and 0 are exact in binary, so the planes can be compared without a tolerance.
      EXPECT_EQ(std::vector<float>(planeS, planeS + 4), (std::vector<float>{0.5f, 0, 0, 0}));
      EXPECT_EQ(std::vector<float>(planeT, planeT + 4), (std::vector<float>{0, 0.5f, 0, 0}));
      glActiveTextureARB(GL_TEXTURE0_ARB);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
      EXPECT_EQ(static_cast<GLuint>(bound), gTextures.names[c.unit0]);
    }
  }
}

TEST_F(LinesScenes, FractalIgnoresTheTimeOffsetTheMandelScenesFollowIt) {
  struct Case {
    const char* name;
    SceneHandler handler;
    bool follows;
  } cases[] = {{"FRACTAL", sceneFractal, false},
               {"FRACMANDEL", sceneFracMandel, true},
               {"FRACMANDOWN", sceneFracMandown, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame;
    frame.now = 6000;
    frame.textures = textureList({1, 2, 3, 4});
    std::vector<uint8_t> frames[2];
    // Both runs share the same time and baseline; only the offset, 0 and then 2.5, can make the
    // images differ.
    for (int n = 0; n < 2; ++n) {
      gState.timeOffset = n * 2.5f;  // the per-frame flag stays clear: runFrame clears it
      runFrame(c.handler, frame, [] { setBaseline(false); });
      frames[n] = readFrame();
    }
    gState.timeOffset = 0.0f;
    if (c.follows)
      EXPECT_GT(changedPixels(frames[0], frames[1]), 500);
    else
      EXPECT_EQ(changedPixels(frames[0], frames[1]), 0);
  }
}

TEST_F(LinesScenes, FlyInSwingsWithTheTunnelClock) {
  // The column depends on now only through now - firstTime and
  // now - the tunnel clock: shifting all three leaves the frame as it was.
  auto draw = [](uint32_t now, uint32_t firstTime, uint32_t tunnelStart) {
    Frame frame;
    frame.start = 1000;
    // The window is wide enough to hold both 10000 and 30000 ms with no fade at either, so
    // brightness cannot account for a difference between frames.
    frame.end = 100000;
    frame.fadeInEnd = 1000;
    frame.fadeOutStart = 100000;
    frame.now = now;
    frame.firstTime = firstTime;
    frame.textures = textureList({3});
    gState.tunnelStart = tunnelStart;
    runFrame(sceneFlyInScr, frame, greyBackground);
    return readFrame();
  };
  const std::vector<uint8_t> base = draw(10000, 2000, 3000);
  // An empty frame for comparison: were the column out of view, the equality check below would
  // pass without proving anything.
  runFrame([](const FrameContext&) {}, Frame{}, greyBackground);
  ASSERT_GT(changedPixels(base, readFrame()), 2000) << "the column is out of view";
  // Both frames have a local clock of 8000 ms and a tunnel clock of 7000 ms. The next two checks
  // move one clock each: the tunnel clock to 27000, then the local clock to 28000.
  EXPECT_EQ(changedPixels(base, draw(30000, 22000, 23000)), 0);
  EXPECT_GT(changedPixels(base, draw(30000, 22000, 3000)), 500) << "tunnel clock ignored";
  EXPECT_GT(changedPixels(base, draw(30000, 2000, 23000)), 500) << "local clock ignored";
}

TEST_F(LinesScenes, ScenesThatNeedATextureDrawNothingWithoutOne) {
  glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
  runFrame([](const FrameContext&) {}, Frame{}, greyBackground);
  const std::vector<uint8_t> grey = readFrame();
  for (SceneHandler handler : {sceneFlyInScr, sceneParticless2, sceneCube, sceneFractal,
                               sceneFracMandel, sceneFracMandown}) {
    Frame frame;
    // Full strength, so an unchanged frame comes from the absent texture list and not from the
    // fade.
    frame.now = 15000;
    frame.textures = nullptr;
    runFrame(handler, frame, greyBackground);
    EXPECT_EQ(changedPixels(readFrame(), grey), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

}  // namespace
