// `orvelle new`: a folder made from a track at a known tempo (WAV, FLAC, Ogg
// Vorbis; an MP3 copied as it is; or the synthesizer's own) passes the check
// with no warning, has the tempo within 0.05 BPM, draws lit frames on its
// bars, and a second run into it is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

constexpr double kBpm = 128.0;

// 16 bars of a low thump on every beat at 128 BPM (0.46875 s), made with sox.
std::string beatTrack(const std::string& dir) {
  const std::string wav = dir + "/beat.wav";
  const std::string make = "sox -n -r 44100 -c 2 " + wav +
                           " synth 0.08 sine 120:40 fade 0 0.08 0.07 pad 0 0.38875 repeat 63 2>&1";
  EXPECT_EQ(std::system(make.c_str()), 0) << "sox is missing: scripts/install-deps.sh installs it";
  return wav;
}

double tempoOf(const std::string& script) {
  std::smatch m;
  if (!std::regex_search(script, m, std::regex("\n// tempo ([0-9.]+) 4/4 [0-9]+\n"))) return 0;
  return std::stod(m[1]);
}

// Pixels of the view brighter than black.
int litPixels(const std::string& png) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb = readPng(png, &w, &h);
  int lit = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) lit += rgb[i] + rgb[i + 1] + rgb[i + 2] > 30;
  return lit;
}

TEST(NewCommand, MakesAShowThatPlaysFromAnyTrack) {
  const std::string dir = makeTempDir();
  const std::string wav = beatTrack(dir);
  for (const char* ext : {"flac", "ogg", "mp3"})
    ASSERT_EQ(std::system(("sox " + wav + " " + dir + "/beat." + ext + " 2>&1").c_str()), 0) << ext;
  for (const char* ext : {"wav", "flac", "ogg", "mp3"}) {
    SCOPED_TRACE(ext);
    const std::string show = dir + "/show-" + ext, music = dir + "/beat." + ext;
    RunResult made = runOrvelle({"new", show, "--music", music, "--title", "Beat test"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find("orvelle check --pak " + show), std::string::npos) << made.out;
    EXPECT_EQ(namesIn(show), (std::vector<std::string>{"chrome.jpg", "cube.obj", "loading.jpg", "metal.jpg",
                                                       "picture.jpg", "quorrin.mp3", "title.jpg", "veskar.demo"}));
    if (std::string(ext) == "mp3") {
      EXPECT_EQ(readFile(show + "/quorrin.mp3"), readFile(music));
    }
    const std::string script = readFile(show + "/veskar.demo");
    EXPECT_NEAR(tempoOf(script), kBpm, 0.05) << script;
    EXPECT_NE(script.find("\n// end "), std::string::npos) << script;

    RunResult check = runOrvelle({"check", "--pak", show});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(check.err.find("veskar.demo: 0 error(s), 0 warning(s)"), std::string::npos) << check.err;

    // The title, the picture, the cube and the ripples, on their bars.
    const std::string frames = dir + "/frames-" + ext;
    RunResult render = runOrvelle({"render", "--pak", show, "--out", frames, "--at", "b2.1,b6.1,b10.1,b14.1"});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    const std::vector<std::string> shots = namesIn(frames);
    ASSERT_EQ(shots.size(), 4u);
    for (const std::string& shot : shots) EXPECT_GT(litPixels(frames + "/" + shot), 1500) << shot;

    // A second run must not touch the show made.
    RunResult again = runOrvelle({"new", show, "--music", music});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("not an empty folder"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(show + "/veskar.demo"), script);
  }
}

TEST(NewCommand, SynthesizesATrackWithoutMusicNotesNoTempoAndRefusesWhatItCannotUse) {
  const std::string dir = makeTempDir();
  RunResult made = runOrvelle({"new", dir + "/mine"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_NEAR(tempoOf(readFile(dir + "/mine/veskar.demo")), 125.0, 0.05);
  RunResult check = runOrvelle({"check", "--pak", dir + "/mine"});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_NE(check.err.find("0 error(s), 0 warning(s)"), std::string::npos) << check.err;

  // Noise has no tempo: no tempo line, a note, and lines in 2-second steps.
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 " + dir + "/pink.wav synth 12 pinknoise gain -10 2>&1").c_str()), 0);
  made = runOrvelle({"new", dir + "/noisy", "--music", dir + "/pink.wav"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string noisy = readFile(dir + "/noisy/veskar.demo");
  EXPECT_EQ(tempoOf(noisy), 0) << noisy;
  EXPECT_NE(noisy.find("No steady tempo was found"), std::string::npos) << noisy;
  EXPECT_NE(noisy.find("\nPICTURE 88200 176400 "), std::string::npos) << noisy;
  check = runOrvelle({"check", "--pak", dir + "/noisy"});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_NE(check.err.find("0 error(s), 0 warning(s)"), std::string::npos) << check.err;

  writeFile(dir + "/noise.wav", "RIFF but not audio at all");
  writeFile(dir + "/file", "x");
  struct Refused {
    std::vector<std::string> args;
    int exitCode;
    std::string said;
  };
  const std::vector<Refused> cases = {
      {{"new", dir + "/a", "--music", dir + "/noise.wav"}, 1, "noise.wav"},
      {{"new", dir + "/b", "--music", dir + "/absent.flac"}, 1, "cannot read"},
      {{"new", dir + "/file"}, 1, "not an empty folder"},
      {{"new"}, 2, "needs the folder"},
  };
  for (const Refused& c : cases) {
    RunResult run = runOrvelle(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  // A track that cannot be used leaves no folder behind.
  EXPECT_FALSE(std::filesystem::exists(dir + "/a"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/b"));
}

}  // namespace
