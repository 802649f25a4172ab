// The built show: orla.pak in the working folder (the build folder) is rendered
// whole and checked for black or frozen stretches; its script must name every
// scene and pass the checker; its pictures must tile and its sprites fade to
// black at their borders; its soundtrack must be long, below the peak limit and
// never silent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "tests/support/test_support.h"
#include "scenes/scenes.h"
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

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top first
  int at(int x, int y, int c) const { return rgb[(size_t(y) * width + x) * 3 + c]; }
};

Picture decodeJpeg(const std::string& bytes) {
  Picture p;
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  p.width = int(info.output_width);
  p.height = int(info.output_height);
  p.rgb.resize(size_t(p.width) * p.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &p.rgb[size_t(info.output_scanline) * p.width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return p;
}

// Mean colour difference across the wrap edge (last column against the first,
// or last row against the first) and between neighbours inside the picture.
void wrapAndInside(const Picture& p, bool acrossX, double* wrap, double* inside) {
  double w = 0, in = 0;
  int n = acrossX ? p.height : p.width, length = acrossX ? p.width : p.height;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      auto px = [&](int k) { return acrossX ? p.at(k, i, c) : p.at(i, k, c); };
      w += std::abs(px(length - 1) - px(0));
      in += std::abs(px(length / 2) - px(length / 2 - 1)) + std::abs(px(length / 4) - px(length / 4 - 1));
    }
  *wrap = w / (n * 3);
  *inside = in / (n * 6);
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

TEST(ContentSlow, TilesWrapAndSpritesFadeToBlackAtTheirBorders) {
  std::string pak = builtPak();
  if (pak.empty()) GTEST_SKIP() << "no orla.pak in the working folder";
  // Pictures that are repeated: both directions for tiles, the kaleidoscope
  // and the plasma; left to right for the wide views.
  struct Case {
    std::string member;
    bool wrapsX, wrapsY, sprite;
  };
  const std::vector<Case> cases = {
      {"tile_metal.jpg", true, true, false},    {"tile_circuit.jpg", true, true, false},
      {"tile_marble.jpg", true, true, false},   {"tile_plasma.jpg", true, true, false},
      {"tile_checker.jpg", true, true, false},  {"tile_lava.jpg", true, true, false},
      {"tile_grid.jpg", true, true, false},     {"tile_tint.jpg", true, true, false},
      {"pic_kaleido.jpg", true, true, false},   {"pic_plasma.jpg", true, true, false},
      {"pic_landscape.jpg", true, false, false}, {"pic_city.jpg", true, false, false},
      {"spr_glow.jpg", false, false, true},     {"spr_star.jpg", false, false, true},
      {"spr_ring.jpg", false, false, true},     {"spr_flare.jpg", false, false, true},
      {"spr_spark.jpg", false, false, true},
  };
  std::vector<std::string> members;
  for (const Case& c : cases) members.push_back(c.member);
  std::string dir = extract(pak, members);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    Picture p = decodeJpeg(readFile(dir + "/" + c.member));
    ASSERT_GT(p.width, 8);
    ASSERT_GT(p.height, 8);
    for (int axis = 0; axis < 2; ++axis) {
      if (!(axis == 0 ? c.wrapsX : c.wrapsY)) continue;
      double wrap, inside;
      wrapAndInside(p, axis == 0, &wrap, &inside);
      // JPEG blocks add a little noise at the edges; a real seam is a jump.
      EXPECT_LE(wrap, 2.0 * inside + 6.0) << (axis == 0 ? "left/right" : "top/bottom") << " seam";
    }
    if (c.sprite) {
      int brightest = 0;
      for (int k = 0; k < p.width; ++k)
        for (int ch = 0; ch < 3; ++ch)
          brightest = std::max({brightest, p.at(k, 0, ch), p.at(k, p.height - 1, ch), p.at(0, k % p.height, ch),
                                p.at(p.width - 1, k % p.height, ch)});
      EXPECT_LE(brightest, 10) << "sprite border is not black";
    }
  }
  fs::remove_all(dir);
}

TEST(ContentSlow, SoundtrackIsLongEnoughBelowThePeakAndNeverSilent) {
  std::string pak = builtPak();
  if (pak.empty()) GTEST_SKIP() << "no orla.pak in the working folder";
  std::string dir = extract(pak, {"quorrin.mp3"});
  std::string mp3 = readFile(dir + "/quorrin.mp3");
  fs::remove_all(dir);
  std::vector<int16_t> pcm;
  ASSERT_TRUE(decodeMp3(reinterpret_cast<const uint8_t*>(mp3.data()), uint32_t(mp3.size()), &pcm));

  expectShowTrack(pcm);
}
