// Shell: gamma ramp, letterbox, farewell text, the command line and the fatal
// paths of a run, in subprocesses where the process ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

#include "app/app.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "tests/support/test_support.h"
#include "timeline/timeline.h"

namespace {

TEST(Shell, GammaRampIsTruncatedNotRounded) {
  uint16_t ramp[3][256];
  buildGammaRamp(1.0, ramp);
  EXPECT_EQ(ramp[0][0], 0);
  EXPECT_EQ(ramp[0][33], 8192) << "255 x 33/255 is 32.99999999999999 in doubles";
  EXPECT_EQ(ramp[0][255], 65280);
  EXPECT_EQ(ramp[0][128], 128 * 256);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(ramp[1][i], ramp[0][i]);
    EXPECT_EQ(ramp[2][i], ramp[0][i]);
  }
}

TEST(Shell, LetterboxViewportAndProjection) {
  useHeadlessContext();
  glViewport(0, 0, 10, 10);
  setViewport();
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 0);
  EXPECT_EQ(vp[1], 80);
  EXPECT_EQ(vp[2], 640);
  EXPECT_EQ(vp[3], 320);
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  GLfloat p[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  // gluPerspective(80, 2, 0.1, 170): f = cot(40 degrees).
  EXPECT_NEAR(p[5], 1.0 / std::tan(40.0 * M_PI / 180.0), 1e-5);
  EXPECT_NEAR(p[0], p[5] / 2.0, 1e-5);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  GLint depthFunc = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
  EXPECT_EQ(depthFunc, GL_LEQUAL);
  EXPECT_NE(glActiveTextureARB, nullptr);
}

TEST(Shell, FarewellText) {
  EXPECT_EQ(farewellText(2539, 253900, true), "thanks for watching\naverage 10.00 fps");
  EXPECT_EQ(farewellText(3, 500, true), "thanks for watching\naverage 6.00 fps")
      << "short runs divide by the exact time";
  EXPECT_EQ(farewellText(0, 0, true), "thanks for watching\nno music time passed");
  EXPECT_EQ(farewellText(0, 0, false).rfind("thanks for watching\n", 0), 0u);
}

std::string loadingPak(const std::string& script, bool withLoading = true) {
  std::string path = makeTempDir() + "/show.pak";
  std::vector<std::pair<std::string, std::string>> members;
  if (withLoading) members.push_back({"loading.jpg", solidJpeg(64, 32, 200, 100, 50)});
  members.push_back({"veskar.demo", script});
  writeTestPak(path, members);
  return path;
}

TEST(Render, EmptyScriptGivesClearedFrames) {
  std::string out = makeTempDir();
  RunResult r = runOrvelle({"render", "--out", out, "--at", "0,1500,99999", "--pak", loadingPak("")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("3 frames"), std::string::npos) << r.out;
  for (const char* name : {"/t0.png", "/t1500.png", "/t99999.png"}) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb = readPng(out + name, &w, &h);
    ASSERT_EQ(w, 640) << name;
    ASSERT_EQ(h, 480);
    size_t lit = 0;
    for (uint8_t v : rgb) lit += v != 0;
    EXPECT_EQ(lit, 0u) << name;
  }
}

TEST(Render, FpsModeNamesFramesByIndex) {
  std::string out = makeTempDir();
  RunResult r = runOrvelle(
      {"render", "--out", out, "--fps", "3", "--from", "1000", "--to", "2000", "--pak", loadingPak("")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Times 1000, 1333, 1666, 2000.
  struct stat st;
  EXPECT_EQ(stat((out + "/frame-000003.png").c_str(), &st), 0);
  EXPECT_NE(stat((out + "/frame-000004.png").c_str(), &st), 0);
  EXPECT_NE(r.out.find("4 frames"), std::string::npos) << r.out;
}

TEST(Render, MissingLoadingPictureOrArchiveIsFatal) {
  std::string out = makeTempDir();
  for (const std::string& pak : {loadingPak("", false), std::string("/nonexistent.pak")}) {
    RunResult r = runOrvelle({"render", "--out", out, "--at", "0", "--pak", pak});
    EXPECT_EQ(r.exitCode, 1) << pak;
    EXPECT_NE(r.err.find("Data File Corrupted!"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("loading.jpg"), std::string::npos) << "says which member was missing";
  }
}

TEST(CommandLine, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"},
      {"--pak"},
      {"render", "--out", "/tmp/x"},
      {"render", "--out", "/tmp/x", "--at", "12,abc"},
      {"render", "--out", "/tmp/x", "--fps", "0"},
      {"render", "--out", "/tmp/x", "--at", "1", "--fps", "2"},
      {"render", "--at", "5"},
      {"profile", "--plot", "/tmp/x.gif"},
      {"profile", "--bogus"},
      {"check", "--bogus"},
  };
  for (const auto& args : bad) {
    RunResult r = runOrvelle(args);
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << r.err;
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
  RunResult help = runOrvelle({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("orvelle render --out DIR --fps N"), std::string::npos);
  RunResult version = runOrvelle({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_NE(version.out.find("orvelle "), std::string::npos);
}

TEST(CommandLine, EachCommandsHelpGoesToStandardOutput) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"render", "--help"}, "usage: orvelle render --out DIR --at TIME"},
      {{"render", "--out", "/nonexistent/x", "-h"}, "usage: orvelle render --out DIR --at TIME"},
      {{"profile", "--help"}, "usage: orvelle profile [--fps N[/M]]"},
      {{"check", "--help"}, "usage: orvelle check [--pak FILE]"},
  };
  for (const auto& [args, usage] : cases) {
    RunResult r = runOrvelle(args);
    EXPECT_EQ(r.exitCode, 0) << args[0] << " " << r.err;
    EXPECT_NE(r.out.find(usage), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "") << args[0];
  }
}

// Once the script is read: --to defaults to the show's end, and neither end
// of the range may lie past it.
TEST(CommandLine, PlayRangeIsCheckedAgainstTheShowsEnd) {
  struct Case {
    uint32_t from, to;
    bool toGiven;
    int code;
    std::string message;
  };
  const uint32_t end = showEndMs();
  const Case cases[] = {
      {0, 0, false, 0, ""},
      {1000, end, true, 0, ""},
      {300000, 0, false, 2, "orvelle: --from 300000 lies past the show's end at 253887 ms (4:13.887)\n"},
      {0, 300000, true, 2, "orvelle: --to 300000 lies past the show's end at 253887 ms (4:13.887)\n"},
      {2000, 1000, true, 2, "orvelle: --from lies after --to\n"},
  };
  for (const Case& c : cases) {
    gPlayOptions = PlayOptions{};
    gPlayOptions.from = c.from;
    gPlayOptions.to = c.to;
    gPlayOptions.toGiven = c.toGiven;
    testing::internal::CaptureStderr();
    int code = settlePlayRange();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code) << c.from << " " << c.to;
    EXPECT_EQ(err, c.message);
    if (code == 0) {
      EXPECT_EQ(gPlayOptions.to, c.toGiven ? c.to : end);
    }
  }
  gPlayOptions = PlayOptions{};
}

TEST(CommandLine, PlayingWithoutDisplaySaysSoAndFails) {
  // With no display SDL would fall back on its offscreen driver and play
  // unseen; a display that names no running server is no display either.
  // The error stays on the terminal: there is nowhere to show a box.
  struct Case {
    const char* display;
    const char* driver;
  };
  for (Case c : {Case{"DISPLAY=", "SDL_VIDEODRIVER=x11"}, Case{"DISPLAY=", "SDL_VIDEODRIVER=offscreen"},
                 Case{"DISPLAY=", "SDL_VIDEODRIVER=dummy"}, Case{"DISPLAY=:97", "SDL_VIDEODRIVER="}}) {
    const std::string driver = std::string(c.display) + " " + c.driver;
    RunResult r = runOrvelle({"--pak", loadingPak(""), "--mute"}, "", {c.display, "WAYLAND_DISPLAY=", c.driver});
    EXPECT_EQ(r.exitCode, 1) << driver;
    EXPECT_NE(r.err.find("no display found"), std::string::npos) << driver << ": " << r.err;
    EXPECT_NE(r.err.find("orvelle render"), std::string::npos) << driver;
    EXPECT_NE(r.err.find("Main:Video Mode not Found !"), std::string::npos) << driver;
    EXPECT_EQ(r.err.find("no message box"), std::string::npos) << driver << ": " << r.err;
  }
}

}  // namespace
