// The fixed-function layer over OpenGL ES 2 against desktop GL: every scene of
// the table, each in a time slot of its own in one script over the built
// show's data, and the shipped show at its golden moments, rendered by
// `orvelle` and `orvelle_gles` and compared pixel by pixel. Both draw on
// llvmpipe, so only the layer's own departures and the two APIs' rasterizing
// details separate them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "scenes/scenes.h"
#include "tests/support/golden_frames.h"
#include "support/process_support.h"
#include "support/test_support.h"

// Built only beside orvelle_gles, which CMake names here.
#ifdef ORVELLE_GLES_BIN
namespace fs = std::filesystem;

namespace {

// A pixel counts as off when one of its channels is more than this away.
constexpr int kPixelThreshold = 32;
// Limits per frame, from what llvmpipe gives for the two APIs: the mean
// absolute difference per channel in 0..255 (measured at most 0.73) and the
// share of off pixels (at most 1.4 %, edges of squeezed and line-drawn shapes).
constexpr double kMeanLimit = 1.5;
constexpr double kShareLimit = 0.02;

struct Difference {
  double mean = 0;   // mean absolute difference per channel
  double share = 0;  // share of pixels with a channel off by more than kPixelThreshold
  double lit = 0;    // mean channel value of the desktop frame
};

Difference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Difference d;
  if (a.size() != b.size() || a.empty()) return {255.0, 1.0};
  uint64_t total = 0, off = 0, lit = 0;
  for (size_t p = 0; p < a.size(); p += 3) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      lit += a[p + c];
      int diff = std::abs(int(a[p + c]) - int(b[p + c]));
      total += uint64_t(diff);
      worst = std::max(worst, diff);
    }
    if (worst > kPixelThreshold) ++off;
  }
  d.mean = double(total) / double(a.size());
  d.share = double(off) / double(a.size() / 3);
  d.lit = double(lit) / double(a.size());
  return d;
}

std::string builtPak() {
  std::error_code ec;
  fs::path pak = fs::absolute("orla.pak", ec);
  return !ec && fs::exists(pak, ec) ? pak.string() : std::string();
}

RunResult runGles(const std::vector<std::string>& args) {
  RunResult result;
  std::string dir = makeTempDir();
  std::vector<std::string> all = {ORVELLE_GLES_BIN};
  all.insert(all.end(), args.begin(), args.end());
  pid_t pid = spawnProcess(all, {}, dir + "/stdout", dir + "/stderr");
  if (pid > 0) result.exitCode = waitExit(pid);
  result.out = readFile(dir + "/stdout");
  result.err = readFile(dir + "/stderr");
  return result;
}

std::string momentList(const std::vector<uint32_t>& moments) {
  std::string list;
  for (uint32_t t : moments) list += (list.empty() ? "" : ",") + std::to_string(t);
  return list;
}

// Renders the moments with both programs; for each, the difference between
// them, with the frames kept in `dir`/desktop and `dir`/gles.
std::vector<Difference> renderBoth(const std::string& pak, const std::vector<uint32_t>& moments,
                                   const std::string& dir) {
  std::vector<Difference> out;
  const std::string list = momentList(moments);
  RunResult desktop = runOrvelle({"render", "--pak", pak, "--out", dir + "/desktop", "--at", list});
  EXPECT_EQ(desktop.exitCode, 0) << desktop.err;
  RunResult gles = runGles({"render", "--pak", pak, "--out", dir + "/gles", "--at", list});
  EXPECT_EQ(gles.exitCode, 0) << gles.err;
  for (uint32_t t : moments) {
    const std::string name = "/t" + std::to_string(t) + ".png";
    int w = 0, h = 0, w2 = 0, h2 = 0;
    std::vector<uint8_t> a = readPng(dir + "/desktop" + name, &w, &h);
    std::vector<uint8_t> b = readPng(dir + "/gles" + name, &w2, &h2);
    EXPECT_TRUE(w == kFrameW && h == kFrameH && w2 == kFrameW && h2 == kFrameH) << "no whole frame at " << t;
    out.push_back(compare(a, b));
  }
  return out;
}

// A script line split into its words, the comment dropped.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line.substr(0, line.find("//")));
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

constexpr uint32_t kSlotMs = 4500;
constexpr double kSamplesPerMs = 44.1;

// One scene's slot in the script of all scenes, and the moments drawn of it.
struct Slot {
  std::string scene;
  std::vector<uint32_t> moments;
};

// A show line moved by `delta` samples and kept within [from, to]; its fade
// times move with it where they are times (not numbers or switches).
std::string movedLine(std::vector<std::string> w, long delta, long from, long to) {
  const long start = std::stol(w[1]);
  auto moved = [&](long v) { return std::clamp(v + delta, from, to); };
  for (int i : {3, 4}) {
    long v = std::stol(w[size_t(i)]);
    if (v >= start) w[size_t(i)] = std::to_string(moved(v));
  }
  w[1] = std::to_string(moved(start));
  w[2] = std::to_string(moved(std::stol(w[2])));
  std::string line;
  for (const std::string& s : w) line += (line.empty() ? "" : " ") + s;
  return line;
}

// The script of every scene in the table in turn over the show's textures and
// objects: each gets a slot with its first line in the show and the lines
// before it that were drawing with it (the frame it draws into, the state it
// finds) or, for a scene that only sets state, all the lines drawing with
// it, moved into the slot.
std::string allScenesScript(const std::string& showScript, std::vector<Slot>* slots) {
  std::istringstream in(showScript);
  std::vector<std::vector<std::string>> lines;
  std::string script;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    if (w[0] == "texture" || w[0] == "loadobj" || w[0] == "loadblobobj")
      script += line + "\n";
    else if (w.size() >= 7 && std::all_of(w.begin() + 1, w.begin() + 5, [](const std::string& n) {
               return n.find_first_not_of("-0123456789") == std::string::npos;
             }))
      lines.push_back(w);
  }
  for (int k = 0; k < kSceneCount; ++k) {
    const SceneDescriptor& scene = kSceneTable[k];
    auto found = std::find_if(lines.begin(), lines.end(),
                              [&](const std::vector<std::string>& w) { return w[0] == scene.name; });
    if (found == lines.end()) {
      ADD_FAILURE() << "the show has no line of " << scene.name;
      continue;
    }
    const long start = std::stol((*found)[1]);
    const long end = std::min(std::stol((*found)[2]), start + long((kSlotMs - 300) * kSamplesPerMs));
    const uint32_t slotStart = 500 + uint32_t(k) * kSlotMs;
    const long from = long(slotStart * kSamplesPerMs), delta = from - start, to = end + delta;
    // A scene that only sets state shows on the lines after it.
    const auto last = scene.stateOnly ? lines.end() - 1 : found;
    for (auto line = lines.begin(); line <= last; ++line)
      if (std::stol((*line)[1]) < end && std::stol((*line)[2]) > start) script += movedLine(*line, delta, from, to) + "\n";
    const uint32_t length = uint32_t(double(end - start) / kSamplesPerMs);
    Slot slot{scene.name, {}};
    for (double f : {0.3, 0.6, 0.9}) slot.moments.push_back(slotStart + uint32_t(f * length));
    slots->push_back(slot);
  }
  return script;
}

}  // namespace

TEST(FixedGl, EverySceneMatchesDesktopGl) {
  const std::string pak = builtPak();
  if (pak.empty()) GTEST_SKIP() << "no orla.pak in the working folder";
  const std::string dir = makeTempDir();
  RunResult extract = runOrvelle({"pak", "extract", pak, dir + "/show"});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  std::vector<Slot> slots;
  writeFile(dir + "/show/veskar.demo", allScenesScript(readFile(dir + "/show/veskar.demo"), &slots));
  RunResult create = runOrvelle({"pak", "create", dir + "/scenes.pak", dir + "/show"});
  ASSERT_EQ(create.exitCode, 0) << create.err;

  std::vector<uint32_t> moments;
  for (const Slot& s : slots) moments.insert(moments.end(), s.moments.begin(), s.moments.end());
  std::vector<Difference> diffs = renderBoth(dir + "/scenes.pak", moments, dir);
  ASSERT_EQ(diffs.size(), moments.size());
  std::printf("%-14s %10s %12s %8s\n", "scene", "mean diff", "worst share", "lit");
  size_t at = 0;
  for (const Slot& s : slots) {
    Difference worst;
    for (size_t i = 0; i < s.moments.size(); ++i, ++at) {
      worst.mean = std::max(worst.mean, diffs[at].mean);
      worst.share = std::max(worst.share, diffs[at].share);
      worst.lit = std::max(worst.lit, diffs[at].lit);
      EXPECT_LE(diffs[at].mean, kMeanLimit) << s.scene << " at " << s.moments[i] << " ms";
      EXPECT_LE(diffs[at].share, kShareLimit) << s.scene << " at " << s.moments[i] << " ms";
    }
    // Black against black would prove nothing.
    EXPECT_GT(worst.lit, 1.0) << s.scene << " draws nothing in its slot";
    std::printf("%-14s %10.3f %11.3f%% %8.1f\n", s.scene.c_str(), worst.mean, 100.0 * worst.share, worst.lit);
  }
}

TEST(FixedGl, ShowMatchesDesktopGlAtTheGoldenMoments) {
  const std::string pak = builtPak();
  if (pak.empty()) GTEST_SKIP() << "no orla.pak in the working folder";
  const std::string dir = makeTempDir();
  std::vector<uint32_t> moments(std::begin(kGoldenMoments), std::end(kGoldenMoments));
  std::vector<Difference> diffs = renderBoth(pak, moments, dir);
  ASSERT_EQ(diffs.size(), moments.size());
  std::printf("%-10s %10s %12s\n", "moment", "mean diff", "share");
  for (size_t i = 0; i < moments.size(); ++i) {
    std::printf("%-10u %10.3f %11.3f%%\n", moments[i], diffs[i].mean, 100.0 * diffs[i].share);
    EXPECT_LE(diffs[i].mean, kMeanLimit) << moments[i] << " ms";
    EXPECT_LE(diffs[i].share, kShareLimit) << moments[i] << " ms";
  }
}
#endif
