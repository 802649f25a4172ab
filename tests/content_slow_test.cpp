// The built show: orla.pak in the working folder (the build folder) is rendered
// whole and checked for black or frozen stretches; its script must name every
// scene and pass the checker; its soundtrack must be long, below the peak
// limit and never silent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "timeline/music.h"
#include "timeline/timeline.h"

namespace fs = std::filesystem;

namespace {

// The last seconds may fade to black.
constexpr uint32_t kEndingMs = kShowEndMs - 4000;

std::string builtPak() {
  std::error_code ec;
  fs::path pak = fs::absolute("orla.pak", ec);
  return !ec && fs::exists(pak, ec) ? pak.string() : std::string();
}

// Extracts members of the archive into a fresh folder; returns the folder.
std::string extract(const std::string& pak, const std::vector<std::string>& members) {
  std::string dir = makeTempDir();
  std::vector<std::string> args = {"pak", "extract", pak, dir};
  args.insert(args.end(), members.begin(), members.end());
  RunResult run = runOrvelle(args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return dir;
}

// Scene names of the script's scene lines: first tokens that are no comment
// and no load statement.
std::set<std::string> sceneNames(const std::string& script) {
  std::set<std::string> names;
  std::istringstream lines(script);
  std::string line;
  bool inBlock = false;
  while (std::getline(lines, line)) {
    std::istringstream tokens(line);
    std::string first, token;
    if (inBlock) {
      while (tokens >> token)
        if (token == "*/") inBlock = false;
      continue;
    }
    if (!(tokens >> first)) continue;
    if (first.rfind("/*", 0) == 0) {
      inBlock = true;
      while (tokens >> token)
        if (token == "*/") inBlock = false;
      continue;
    }
    if (first[0] == '/' || first == "texture" || first == "loadobj" || first == "loadblobobj") continue;
    names.insert(first);
  }
  return names;
}

}  // namespace

TEST(ContentSlow, ShowHasNoBlackOrFrozenStretch) {
  std::string pak = builtPak();
  if (pak.empty()) GTEST_SKIP() << "no orla.pak in the working folder";
  std::string dir = makeTempDir();
  const int fps = 2;
  RunResult run = runOrvelle({"render", "--out", dir, "--fps", std::to_string(fps), "--pak", pak});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const uint32_t stepMs = 1000 / fps;
  const int longestAllowed = int(2000 / stepMs);  // frames in 2 s
  std::vector<uint8_t> previous;
  int blackRun = 0, frozenRun = 0, frames = 0;
  std::vector<std::string> problems;
  for (uint32_t index = 0;; ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06u.png", index);
    int width = 0, height = 0;
    std::vector<uint8_t> rgb = readPng(dir + name, &width, &height);
    if (rgb.empty()) break;
    ++frames;
    uint32_t ms = index * stepMs;
    if (ms >= kEndingMs) break;
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    // Mean brightness over the 640 x 320 letterbox (rows 80 to 399 from the top).
    double sum = 0;
    for (size_t i = size_t(80) * 640 * 3; i < size_t(400) * 640 * 3; ++i) sum += rgb[i];
    double mean = sum / (640.0 * 320 * 3);
    blackRun = mean < 4.0 ? blackRun + 1 : 0;
    frozenRun = !previous.empty() && rgb == previous ? frozenRun + 1 : 0;
    if (blackRun == longestAllowed + 1)
      problems.push_back("black for more than 2 s, ending at " + std::to_string(ms) + " ms");
    if (frozenRun == longestAllowed)
      problems.push_back("frozen for more than 2 s, ending at " + std::to_string(ms) + " ms");
    previous = std::move(rgb);
  }
  fs::remove_all(dir);
  EXPECT_GE(frames, int(kEndingMs / stepMs));
  EXPECT_TRUE(problems.empty()) << [&] {
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    return all;
  }();
}

TEST(ContentSlow, ScriptUsesEverySceneAndPassesTheCheck) {
  std::string pak = builtPak();
  if (pak.empty()) GTEST_SKIP() << "no orla.pak in the working folder";
  std::string dir = extract(pak, {"veskar.demo"});
  std::set<std::string> used = sceneNames(readFile(dir + "/veskar.demo"));
  fs::remove_all(dir);
  for (const SceneDescriptor& row : kSceneTable)
    EXPECT_TRUE(used.count(row.name)) << row.name << " has no scene line";

  RunResult check = runOrvelle({"check", "--pak", pak});
  EXPECT_EQ(check.exitCode, 0);
  // The checker always ends with its summary line; nothing else may appear.
  std::istringstream lines(check.err);
  std::string line;
  int summaries = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("veskar.demo: 0 error(s), 0 warning(s), ", 0) == 0)
      ++summaries;
    else
      ADD_FAILURE() << "checker reported: " << line;
  }
  EXPECT_EQ(summaries, 1) << check.err;
}

TEST(ContentSlow, SoundtrackIsLongEnoughBelowThePeakAndNeverSilent) {
  std::string pak = builtPak();
  if (pak.empty()) GTEST_SKIP() << "no orla.pak in the working folder";
  std::string dir = extract(pak, {"quorrin.mp3"});
  std::string mp3 = readFile(dir + "/quorrin.mp3");
  fs::remove_all(dir);
  std::vector<int16_t> pcm;
  ASSERT_TRUE(decodeMp3(reinterpret_cast<const uint8_t*>(mp3.data()), uint32_t(mp3.size()), &pcm));

  const size_t framesPerSecond = 44100;
  double seconds = double(pcm.size() / 2) / framesPerSecond;
  EXPECT_GE(seconds, 254.0);

  int peak = 0;
  for (int16_t s : pcm) peak = std::max(peak, std::abs(int(s)));
  EXPECT_LE(peak, 29204) << "peak above -1 dBFS";

  // RMS per half second; four quiet blocks in a row make a silent 2 s stretch.
  const double silent = 32767.0 * std::pow(10.0, -60.0 / 20.0);
  const size_t block = framesPerSecond / 2;
  int quietRun = 0;
  for (size_t start = 0; (start + block) * 2 <= pcm.size(); start += block) {
    if (start * 1000 / framesPerSecond >= kEndingMs) break;
    double sum = 0;
    for (size_t i = start * 2; i < (start + block) * 2; ++i) sum += double(pcm[i]) * pcm[i];
    double rms = std::sqrt(sum / double(block * 2));
    quietRun = rms < silent ? quietRun + 1 : 0;
    EXPECT_LT(quietRun, 4) << "silent for 2 s up to " << (start + block) * 1000 / framesPerSecond << " ms";
    if (quietRun >= 4) break;
  }
}
