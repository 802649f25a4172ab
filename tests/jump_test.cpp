// Jumps against the continuous run: a small show that carries state from
// frame to frame (fades, a squeezed projection, the TIMEMLT offset read by a
// blob object, a capture shown later, a tunnel whose sprites follow it),
// rendered once at 60 frames a second, then by `render --at` and
// `render --fps 60 --from`, which both jump. On the 60 fps grid the jump
// replays the very frames of the continuous run, so the pictures must match,
// whether a jump starts from 0 or from a checkpoint an earlier jump kept.
// Also the GL snapshot the checkpoints are made of, and the checkpoints of a
// long show past their budget.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "player/player.h"
#include "workbench/workbench.h"
#include "assets/texture.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"
#include "timeline/timeline.h"

namespace {

namespace fs = std::filesystem;

// Script times are samples; these fixture times are whole tens of ms, exact in samples.
std::string samples(int ms) { return std::to_string(ms * 441 / 10); }

std::string line(const char* scene, int start, int end, int fadeInEnd, int fadeOutStart,
                 const std::string& rest) {
  return std::string(scene) + " " + samples(start) + " " + samples(end) + " " + samples(fadeInEnd) +
         " " + samples(fadeOutStart) + " " + rest + "\n";
}

// A 64 x 64 picture with structure in both directions, so turns and zooms show.
std::string patternJpeg(int seed) {
  std::vector<uint8_t> px(64 * 64 * 3);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &px[(size_t(y) * 64 + x) * 3];
      p[0] = uint8_t(((x / 8 + y / 8 + seed) & 1) ? 230 : 30);
      p[1] = uint8_t(x * 4);
      p[2] = uint8_t(255 - y * 4 * seed % 256);
    }
  return encodeJpeg(px.data(), 64, 64, 3);
}

std::string fixtureScript() {
  std::string s =
      "texture pattern.jpg pat\n"
      "texture tube.jpg tube\n"
      "texture tint.jpg tint\n"
      "loadblobobj orb.blob orb\n";
  s += line("TUNNEL", 0, 2000, 600, 1500, "0 2 tint tube");
  s += line("SQUISHY", 500, 1500, 900, 1100, "200 0");
  s += line("SQUISHY", 1500, 1560, 1500, 1560, "0 0");
  s += line("GETSCREEN", 1200, 1400, 1200, 1400, "0 0");
  // A capture between two checkpoints: the later ones must keep its pixels.
  s += line("GETSCREEN", 2600, 2700, 2600, 2700, "0 0");
  s += line("PICTURE", 3000, 9000, 3300, 8700, "1 1 screen");
  s += line("TIMEMLT", 1000, 8000, 2000, 7000, "6 0");
  s += line("LOADIDENTITY", 1000, 9000, 0, 0, "0 0");
  s += line("BLOBMODE", 1000, 9000, 0, 0, "10 0");
  s += line("BLOBOBJ", 1000, 9000, 1500, 8500, "orb 2 tint pat");
  s += line("FLYINSCR", 2500, 10000, 3000, 9500, "0 2 pat tube");
  s += line("FLASH", 4000, 4300, 4000, 4100, "200 0");
  return s;
}

// Frame k of a 60 fps run lies at floor(k * 1000 / 60) ms.
uint32_t gridMs(int k) { return uint32_t(k * 1000 / 60); }

std::string framePath(const std::string& dir, int k) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06d.png", k);
  return dir + name;
}

struct FrameDiff {
  size_t bytes = 0;  // differing bytes
  int largest = 0;   // largest difference of one byte
  int x = -1, y = -1;
};

FrameDiff compareFrames(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  FrameDiff d;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int diff = std::abs(int(a[i]) - int(b[i]));
    if (diff == 0) continue;
    ++d.bytes;
    if (diff > d.largest) {
      d.largest = diff;
      d.x = int(i / 3 % 640);
      d.y = int(i / 3 / 640);
    }
  }
  return d;
}

std::vector<uint8_t> loadFrame(const std::string& path) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb = readPng(path, &w, &h);
  EXPECT_EQ(w, 640) << path;
  EXPECT_EQ(h, 480) << path;
  return rgb;
}

class Jump : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = makeTempDir();
    pak_ = dir_ + "/show.pak";
    writeTestPak(pak_, {{"loading.jpg", solidJpeg(64, 32, 0, 0, 0)},
                        {"pattern.jpg", patternJpeg(1)},
                        {"tube.jpg", patternJpeg(2)},
                        {"tint.jpg", solidJpeg(16, 16, 180, 220, 255)},
                        {"orb.blob", readFile(std::string(ORVELLE_SOURCE_DIR) + "/content/blobs/orb.blob")},
                        {"veskar.demo", fixtureScript()}});
    continuous_ = runOrvelle({"render", "--pak", pak_, "--out", dir_ + "/run", "--fps", "60", "--to", "10000"});
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override { ASSERT_EQ(continuous_.exitCode, 0) << continuous_.err; }

  static std::string dir_, pak_;
  static RunResult continuous_;
};
std::string Jump::dir_, Jump::pak_;
RunResult Jump::continuous_;

// At a time on the grid, `render --at` shows the continuous run's frame.
TEST_F(Jump, AtMatchesTheContinuousRunOnTheGrid) {
  // The fixture is only worth comparing if its carried state is on screen:
  // the tunnel, the orb, the captured tunnel and the sprites all draw, and
  // the picture moves from frame to frame.
  for (int k : {60, 200, 500}) {
    std::vector<uint8_t> f = loadFrame(framePath(dir_ + "/run", k));
    ASSERT_FALSE(f.empty());
    int lit = 0;
    for (int y = 80; y < 400; y += 4)
      for (int x = 0; x < 640; x += 4) lit += pixelAt(f, x, y).r + pixelAt(f, x, y).g > 60;
    EXPECT_GT(lit, 500) << "frame " << k << " is nearly black";
  }
  EXPECT_GT(compareFrames(loadFrame(framePath(dir_ + "/run", 200)), loadFrame(framePath(dir_ + "/run", 201))).bytes,
            1000u);

  // Frame numbers: the first frames (fewer than the drawn stretch), entry
  // starts and the frames just after them, and long after the tunnel, the
  // squeeze and the capture ended.
  const int frames[] = {1,   3,   30,  31,  60,  61,  72,  73,  84,  85,  94,  95,  120, 121,
                        150, 151, 180, 181, 240, 241, 300, 420, 480, 481, 540, 541, 590};
  std::string list;
  for (int k : frames) list += (list.empty() ? "" : ",") + std::to_string(gridMs(k));
  RunResult at = runOrvelle({"render", "--pak", pak_, "--out", dir_ + "/at", "--at", list});
  ASSERT_EQ(at.exitCode, 0) << at.err;
  for (int k : frames) {
    std::vector<uint8_t> jumped = loadFrame(dir_ + "/at/t" + std::to_string(gridMs(k)) + ".png");
    std::vector<uint8_t> run = loadFrame(framePath(dir_ + "/run", k));
    ASSERT_FALSE(jumped.empty());
    FrameDiff d = compareFrames(jumped, run);
    EXPECT_EQ(d.bytes, 0u) << "at " << gridMs(k) << " ms: largest difference " << d.largest << " at ("
                           << d.x << ", " << d.y << ")";
  }
}

// Jumps in a shuffled order, most of them starting from checkpoints kept by
// the ones before (every 2 s of music), still show the continuous run's frames.
TEST_F(Jump, ShuffledJumpsFromCheckpointsMatchTheContinuousRun) {
  std::vector<int> frames;
  for (int k = 7; k < 600; k += 23) frames.push_back(k);
  std::shuffle(frames.begin(), frames.end(), std::mt19937(7));
  std::string list;
  for (int k : frames) list += (list.empty() ? "" : ",") + std::to_string(gridMs(k));
  RunResult at = runOrvelle({"render", "--pak", pak_, "--out", dir_ + "/shuffled", "--at", list});
  ASSERT_EQ(at.exitCode, 0) << at.err;
  for (int k : frames) {
    std::vector<uint8_t> jumped = loadFrame(dir_ + "/shuffled/t" + std::to_string(gridMs(k)) + ".png");
    ASSERT_FALSE(jumped.empty());
    FrameDiff d = compareFrames(jumped, loadFrame(framePath(dir_ + "/run", k)));
    EXPECT_EQ(d.bytes, 0u) << "at " << gridMs(k) << " ms: largest difference " << d.largest << " at ("
                           << d.x << ", " << d.y << ")";
  }
}

// A range started by a jump continues frame for frame as the continuous run.
TEST_F(Jump, RangeFromAJumpMatchesTheContinuousRun) {
  // Starts a whole number of ms on the grid, so the range's frames fall on it too.
  for (int first : {120, 360, 480}) {
    std::string out = dir_ + "/from" + std::to_string(first);
    RunResult r = runOrvelle({"render", "--pak", pak_, "--out", out, "--fps", "60", "--from",
                              std::to_string(gridMs(first)), "--to", std::to_string(gridMs(first + 6))});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (int j = 0; j <= 6; ++j) {
      // Frames are named by their place on the show's grid, whatever --from is.
      std::vector<uint8_t> jumped = loadFrame(framePath(out, first + j));
      ASSERT_FALSE(jumped.empty());
      FrameDiff d = compareFrames(jumped, loadFrame(framePath(dir_ + "/run", first + j)));
      EXPECT_EQ(d.bytes, 0u) << "--from " << gridMs(first) << ", frame " << j << ": largest difference "
                             << d.largest << " at (" << d.x << ", " << d.y << ")";
    }
  }
}

// The snapshot puts back what a show changes: after capture, every value is
// moved, the snapshot restored and read again; eye planes and the texture
// coordinates are set under a turned modelview so their space shows.
TEST(GlSnapshot, RestoresTheStateAndTheRenderTargetsAsCaptured) {
  useSceneContext();
  const GLuint names[] = {gTextures.names[1], gTextures.names[2], gScreenTex};
  auto setState = [&](float v, bool on) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(30.0f * v, 0.0f, 1.0f, 0.0f);
    for (int unit = 0; unit < 2; ++unit) {
      glActiveTextureARB(GL_TEXTURE0_ARB + unit);
      const GLfloat plane[4] = {v, 0.5f * v, 0.0f, unit + v};
      glTexGenfv(GL_S, GL_EYE_PLANE, plane);
      glTexGenfv(GL_T, GL_OBJECT_PLANE, plane);
      glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, on ? GL_EYE_LINEAR : GL_SPHERE_MAP);
      if (on) glEnable(GL_TEXTURE_GEN_S); else glDisable(GL_TEXTURE_GEN_S);
      glBindTexture(GL_TEXTURE_2D, names[unit + (on ? 0 : 1)]);
      glMultiTexCoord2fARB(GL_TEXTURE0_ARB + unit, v, -v);
      glMatrixMode(GL_TEXTURE);
      glLoadIdentity();
      glScalef(v, 1.0f, 1.0f);
      glMatrixMode(GL_MODELVIEW);
    }
    glBindTexture(GL_TEXTURE_2D, names[0]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, on ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, on ? GL_NEAREST : GL_LINEAR);
    const GLfloat light[4] = {v, 1.0f, 2.0f, 1.0f};
    glLightfv(GL_LIGHT1, GL_POSITION, light);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, light);
    for (GLenum cap : {GL_BLEND, GL_FOG, GL_LINE_SMOOTH, GL_NORMALIZE, GL_ALPHA_TEST, GL_CULL_FACE, GL_LIGHTING})
      if (on) glEnable(cap); else glDisable(cap);
    glBlendFunc(on ? GL_SRC_ALPHA : GL_ONE, on ? GL_ONE : GL_ZERO);
    glDepthFunc(on ? GL_ALWAYS : GL_LEQUAL);
    glAlphaFunc(GL_GREATER, 0.25f * v);
    glFogi(GL_FOG_MODE, on ? GL_EXP2 : GL_LINEAR);
    glFogf(GL_FOG_DENSITY, v);
    glClearColor(v, 0.0f, 1.0f, 0.5f);
    glColor4f(v, 1.0f - v, 0.25f, 0.5f);
    glNormal3f(0.0f, v, 1.0f);
    glLineWidth(1.0f + v);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-v, v, -1.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glActiveTextureARB(on ? GL_TEXTURE1_ARB : GL_TEXTURE0_ARB);
  };
  setState(0.75f, true);
  GlSnapshot kept;
  captureGlState(&kept, names, std::size(names));
  std::vector<uint8_t> pattern(512 * 256 * 4);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7 % 251);
  glBindTexture(GL_TEXTURE_2D, gScreenTex);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 512, 256, GL_RGBA, GL_UNSIGNED_BYTE, pattern.data());
  GlTexturePixels pixels;
  captureTexturePixels(gScreenTex, &pixels);
  ASSERT_EQ(pixels.rgba, pattern);

  setState(0.25f, false);
  clearScreenTextures();
  GlSnapshot moved;
  captureGlState(&moved, names, std::size(names));
  ASSERT_FALSE(moved == kept);  // the fixture really moves the state

  restoreGlState(kept);
  restoreTexturePixels(pixels);
  GlSnapshot back;
  captureGlState(&back, names, std::size(names));
  EXPECT_TRUE(back == kept);
  for (int u = 0; u < 2; ++u)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(back.unit[u].eyePlane[0][c], kept.unit[u].eyePlane[0][c]) << u << " " << c;
  EXPECT_EQ(0, std::memcmp(back.modelview, kept.modelview, sizeof kept.modelview));
  EXPECT_EQ(0, std::memcmp(back.lights[1].position, kept.lights[1].position, sizeof kept.lights[1].position));
  GlTexturePixels again;
  captureTexturePixels(gScreenTex, &again);
  EXPECT_EQ(again.rgba, pattern);
}

// A 30-minute show under a tunnel that turns all along, capturing the frame
// every 2 s (900 GETSCREEN lines, each followed by a CBLUR of the capture),
// outgrows the checkpoint budget long before its end: the checkpoints must
// still reach over the whole show, evenly, within the budget, and a jump from
// them still draws the frame a replay from 0 draws.
TEST(JumpCheckpoints, PastTheBudgetTheyThinOutEvenlyOverTheWholeShow) {
  const uint32_t showMs = 1800000;
  std::string script = "texture tube.jpg tube\ntexture tint.jpg tint\n";
  script += "// end " + samples(int(showMs)) + "\n";
  script += line("TUNNEL", 0, int(showMs), 0, int(showMs), "0 2 tint tube");
  for (int i = 0; i < 900; ++i) {
    const int at = i * 2000;
    script += line("GETSCREEN", at + 900, at + 1000, at + 900, at + 1000, "0 0");
    script += line("CBLUR", at + 1000, at + 1900, at + 1000, at + 1900, "200 1 screen");
  }
  const std::string dir = makeTempDir();
  writeTestPak(dir + "/long.pak", {{"loading.jpg", solidJpeg(64, 32, 0, 0, 0)},
                                   {"tube.jpg", patternJpeg(2)},
                                   {"tint.jpg", solidJpeg(16, 16, 180, 220, 255)},
                                   {"veskar.demo", script}});
  gPakPath = dir + "/long.pak";
  gPlatformOptions.backend = BackendKind::Headless;
  startShow();
  ASSERT_FALSE(gQuit);
  ASSERT_EQ(showEndMs(), showMs);
  auto frameAfterJump = [](uint32_t t) {
    jumpTo(t, kJumpFps, 1);
    timelineFrame(gPlaying.show.entries.data(), uint32_t(gPlaying.show.entries.size()), gPlaying.state, t);
    return readFrame();
  };

  // 5:01.5 from 0 (past where the budget is first reached), then the whole
  // show replayed, and 5:01.5 again from what that kept.
  const uint32_t late = 301500;  // while CBLUR shows the capture
  dropCheckpointsFrom(0);
  const std::vector<uint8_t> fromZero = frameAfterJump(late);
  dropCheckpointsFrom(0);
  jumpTo(showMs, kJumpFps, 1);
  const CheckpointStats stats = checkpointStats();

  const size_t budget = size_t(64) << 20;
  EXPECT_LE(stats.bytes, budget);
  // Thinned, but no more than the budget asks: at least a quarter of it is used.
  EXPECT_GT(stats.bytes, budget / 4);
  const size_t count = stats.times.size();
  ASSERT_GT(count, 10u);
  // Even from 0 to the end: no gap wider than the spacing (and a frame), and
  // the spacing within twice the show's length over their number.
  const uint32_t frameMs = 1000 / kJumpFps + 1;
  uint32_t previous = 0, widest = 0;
  for (uint32_t t : stats.times) {
    widest = std::max(widest, t - previous);
    previous = t;
  }
  widest = std::max(widest, showMs - previous);
  EXPECT_LE(widest, stats.spacingMs + frameMs) << count << " checkpoints";
  EXPECT_LE(stats.spacingMs, 2 * showMs / count);
  // Every capture shows another moment of the tunnel, but `screen4` is never
  // written: one copy of it serves them all.
  EXPECT_LE(stats.targetCopies, count + 1);
  EXPECT_GE(stats.targetCopies, count / 2);

  const std::vector<uint8_t> fromCheckpoint = frameAfterJump(late);
  FrameDiff d = compareFrames(fromCheckpoint, fromZero);
  EXPECT_EQ(d.bytes, 0u) << "largest difference " << d.largest << " at (" << d.x << ", " << d.y << ")";
  fs::remove_all(dir);
}

}  // namespace
