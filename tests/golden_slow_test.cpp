// Golden frames: the built show (orla.pak in the build folder) rendered at
// fixed moments with `render --at`, shrunk to 80 x 60 and compared with the
// thumbnails in tests/golden/. A moment that differs leaves its frame, the
// reference and a difference picture in golden-out/ and names the script
// lines active then. ORVELLE_UPDATE_GOLDEN=1 writes the references instead
// (scripts/update-golden.sh); ORVELLE_GOLDEN_PAK compares another archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "player/player.h"
#include "workbench/workbench.h"
#include "tests/support/golden_frames.h"
#include "tests/support/test_support.h"
#include "timeline/script.h"

namespace fs = std::filesystem;

namespace {

// Limits, in 0..255 per channel. A frame at --at T is the continuous show's
// frame at T bit for bit, so they only absorb renderer noise; a slip of one
// 60 fps frame already exceeds them at half the moments (README).
constexpr double kMeanLimit = 2.0;
constexpr double kTileLimit = 12.0;

// Four times larger, so a thumbnail can be looked at.
std::vector<uint8_t> enlarge(const Thumb& thumb) {
  std::vector<uint8_t> big(size_t(kThumbW) * 4 * kThumbH * 4 * 3);
  for (int y = 0; y < kThumbH * 4; ++y)
    for (int x = 0; x < kThumbW * 4; ++x)
      for (int c = 0; c < 3; ++c)
        big[(size_t(y) * kThumbW * 4 + x) * 3 + c] = thumb[(size_t(y / 4) * kThumbW + x / 4) * 3 + c];
  return big;
}

// Per pixel: grey where the pictures agree, red as strong as they differ.
Thumb differencePicture(const Thumb& got, const Thumb& want) {
  Thumb out(got.size());
  for (size_t p = 0; p < got.size(); p += 3) {
    int worst = 0, grey = 0;
    for (int c = 0; c < 3; ++c) {
      worst = std::max(worst, std::abs(int(got[p + c]) - int(want[p + c])));
      grey += want[p + c];
    }
    int shade = grey / 12;  // the reference, dimmed, for orientation
    out[p] = uint8_t(std::min(255, shade + worst * 4));
    out[p + 1] = uint8_t(shade);
    out[p + 2] = uint8_t(shade);
  }
  return out;
}

// "LINE NAME" of the scene lines active at `ms` (start <= ms < end), read the
// way the parser reads the script: "//" and "/* ... */" comments, load lines.
std::vector<std::string> activeLines(const std::string& script, uint32_t ms) {
  std::vector<std::string> found;
  std::istringstream lines(script);
  std::string line;
  bool inBlock = false;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::istringstream tokens(line);
    std::string first, token;
    if (inBlock) {
      while (tokens >> token)
        if (token == "*/") {
          inBlock = false;
          break;
        }
      continue;
    }
    if (!(tokens >> first)) continue;
    if (first.rfind("/*", 0) == 0) {
      inBlock = true;
      while (tokens >> token)
        if (token == "*/") {
          inBlock = false;
          break;
        }
      continue;
    }
    if (first[0] == '/' || first == "texture" || first == "loadobj" || first == "loadblobobj") continue;
    std::string start, end;
    uint32_t s = 0, e = 0;
    if (!(tokens >> start >> end) || !parseUnsigned32(start, &s) || !parseUnsigned32(end, &e)) continue;
    if (samplesToMs(s) <= ms && ms < samplesToMs(e)) found.push_back(std::to_string(number) + " " + first);
  }
  return found;
}

std::string joined(const std::vector<std::string>& items) {
  std::string all;
  for (const std::string& item : items) all += (all.empty() ? "" : ", ") + item;
  return all;
}

std::string goldenPak() {
  if (const char* pak = std::getenv("ORVELLE_GOLDEN_PAK"); pak && *pak) return pak;
  std::error_code ec;
  fs::path pak = fs::absolute("orla.pak", ec);
  return !ec && fs::exists(pak, ec) ? pak.string() : std::string();
}

bool updating() {
  const char* update = std::getenv("ORVELLE_UPDATE_GOLDEN");
  return update && std::string(update) == "1";
}

}  // namespace

TEST(GoldenSlow, ActiveLinesFollowTheParsersComments) {
  const std::string script =
      "texture a.jpg a\n"
      "FLASH 0 44100 0 44100 255 0\n"          // 0 to 1000 ms
      "/* BLACK 0 88200 0 0 255 0\n"
      "   INVERT 0 88200 0 0 255 0 */\n"
      "// PIXELIZE 0 88200 0 0 1 0\n"
      "BLUR 44100 88200 0 0 1 0 // 1000 to 2000 ms\n"
      "/* one line */ VERTLINES 0 88200 0 0 0 0\n";
  EXPECT_EQ(activeLines(script, 0), std::vector<std::string>{"2 FLASH"});
  EXPECT_EQ(activeLines(script, 999), std::vector<std::string>{"2 FLASH"});
  EXPECT_EQ(activeLines(script, 1000), std::vector<std::string>{"6 BLUR"});
  EXPECT_TRUE(activeLines(script, 2000).empty());
}

TEST(GoldenSlow, ShowMatchesItsGoldenFrames) {
  std::string pak = goldenPak();
  if (pak.empty()) GTEST_SKIP() << "no orla.pak in the working folder";
  std::string dir = makeTempDir();
  std::string list;
  for (uint32_t t : kGoldenMoments) list += (list.empty() ? "" : ",") + std::to_string(t);
  RunResult run = runOrvelle({"render", "--pak", pak, "--out", dir + "/frames", "--at", list});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  RunResult extract = runOrvelle({"pak", "extract", pak, dir + "/script", "veskar.demo"});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  std::string script = readFile(dir + "/script/veskar.demo");

  const fs::path golden = fs::path(ORVELLE_SOURCE_DIR) / "tests" / "golden";
  const fs::path out = fs::absolute("golden-out");
  if (updating()) fs::create_directories(golden);
  double worstMean = 0, worstTile = 0;
  for (uint32_t t : kGoldenMoments) {
    const std::string name = "t" + std::to_string(t);
    int w = 0, h = 0;
    std::vector<uint8_t> frame = readPng(dir + "/frames/" + name + ".png", &w, &h);
    ASSERT_TRUE(w == kFrameW && h == kFrameH) << "no whole frame at " << clockText(t);
    Thumb got = shrinkFrame(frame);
    const std::string reference = (golden / (name + ".png")).string();
    if (updating()) {
      ASSERT_TRUE(writePng(reference.c_str(), got.data(), kThumbW, kThumbH)) << reference;
      continue;
    }
    Thumb want = readPng(reference, &w, &h);
    if (want.empty() || w != kThumbW || h != kThumbH) {
      ADD_FAILURE() << "no golden frame " << reference << " for " << clockText(t)
                    << "; scripts/update-golden.sh makes them";
      continue;
    }
    ThumbDifference d = compareThumbs(got, want);
    worstMean = std::max(worstMean, d.mean);
    worstTile = std::max(worstTile, d.tile);
    if (d.mean <= kMeanLimit && d.tile <= kTileLimit) continue;
    fs::create_directories(out);
    const std::string base = (out / name).string();
    writePng((base + "-frame.png").c_str(), frame.data(), kFrameW, kFrameH);
    writePng((base + "-got.png").c_str(), enlarge(got).data(), kThumbW * 4, kThumbH * 4);
    writePng((base + "-want.png").c_str(), enlarge(want).data(), kThumbW * 4, kThumbH * 4);
    writePng((base + "-diff.png").c_str(), enlarge(differencePicture(got, want)).data(), kThumbW * 4,
             kThumbH * 4);
    ADD_FAILURE() << "the show differs from its golden frame at " << clockText(t) << " (" << t
                  << " ms): mean difference " << d.mean << " (limit " << kMeanLimit << "), worst 32 x 32 area "
                  << d.tile << " (limit " << kTileLimit << ")\n  active script lines: "
                  << joined(activeLines(script, t)) << "\n  see " << base
                  << "-{frame,got,want,diff}.png; after an intended change run scripts/update-golden.sh";
  }
  std::printf("golden frames: worst mean difference %.2f, worst 32 x 32 area %.2f\n", worstMean, worstTile);
  fs::remove_all(dir);
}
