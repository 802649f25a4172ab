// Masters at other sizes, on the built show (orla.pak in the build folder):
// frames drawn two and three times larger filter down to the golden ones, the
// view sits exactly where it should in 1080p, 2160p and 2:1 frames, a frame
// at --at T is the continuous run's at any size, and a 4K 60 fps video is
// what video sites take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/golden_frames.h"
#include "tests/support/test_support.h"
#include "tests/support/video_support.h"

namespace fs = std::filesystem;

namespace {

// The browser build's limits for the same comparison: a bigger frame draws
// edges, lines and texture detail at its own resolution, so it may differ by
// that much from the 640 x 480 one and no more.
constexpr double kMeanLimit = 4.0;
constexpr double kTileLimit = 32.0;

std::string showPak() {
  std::error_code ec;
  fs::path pak = fs::absolute("orla.pak", ec);
  return !ec && fs::exists(pak, ec) ? pak.string() : std::string();
}

std::string momentList() {
  std::string list;
  for (uint32_t t : kGoldenMoments) list += (list.empty() ? "" : ",") + std::to_string(t);
  return list;
}

// A plain box filter: each k x k block's mean of the stored values, rounded.
std::vector<uint8_t> boxDown(const std::vector<uint8_t>& rgb, int width, int k) {
  const int w = width / k, h = int(rgb.size() / 3 / size_t(width)) / k;
  std::vector<uint8_t> out(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < k; ++dy)
          for (int dx = 0; dx < k; ++dx) sum += rgb[(size_t(y * k + dy) * width + size_t(x * k + dx)) * 3 + c];
        out[(size_t(y) * w + x) * 3 + c] = uint8_t((sum + k * k / 2) / (k * k));
      }
  return out;
}

class MastersSlow : public ::testing::Test {
 protected:
  void SetUp() override {
    pak = showPak();
    if (pak.empty()) GTEST_SKIP() << "no orla.pak in the working folder";
    dir = makeTempDir();
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  std::string pak, dir;
};

TEST_F(MastersSlow, LargerFramesFilterDownToTheGoldenOnes) {
  const fs::path golden = fs::path(ORVELLE_SOURCE_DIR) / "tests" / "golden";
  std::string table;
  for (int k : {2, 3}) {
    const std::string size = std::to_string(640 * k) + "x" + std::to_string(480 * k);
    SCOPED_TRACE(size);
    const std::string out = dir + "/x" + std::to_string(k);
    RunResult run = runOrvelle({"render", "--pak", pak, "--out", out, "--at", momentList(), "--size", size});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    double worstMean = 0, worstTile = 0;
    for (uint32_t t : kGoldenMoments) {
      const std::string name = "t" + std::to_string(t) + ".png";
      int w = 0, h = 0;
      std::vector<uint8_t> frame = readPng(out + "/" + name, &w, &h);
      ASSERT_TRUE(w == 640 * k && h == 480 * k) << name << " is " << w << "x" << h;
      std::vector<uint8_t> want = readPng((golden / name).string(), &w, &h);
      ASSERT_TRUE(w == kThumbW && h == kThumbH) << "no golden thumbnail " << name;
      ThumbDifference d = compareThumbs(shrinkFrame(boxDown(frame, 640 * k, k)), want);
      EXPECT_LE(d.mean, kMeanLimit) << "at " << t << " ms, x" << k;
      EXPECT_LE(d.tile, kTileLimit) << "at " << t << " ms, x" << k;
      worstMean = std::max(worstMean, d.mean);
      worstTile = std::max(worstTile, d.tile);
      char row[96];
      std::snprintf(row, sizeof row, "x%d %7u ms  mean %5.2f  worst 32x32 %6.2f\n", k, t, d.mean, d.tile);
      table += row;
    }
    char worst[96];
    std::snprintf(worst, sizeof worst, "x%d worst: mean %.2f, 32x32 area %.2f\n", k, worstMean, worstTile);
    table += worst;
  }
  std::printf("%s", table.c_str());
}

TEST_F(MastersSlow, TheViewSitsExactlyInTheFrame) {
  // A moment whose picture fills the view to its first and last rows.
  const uint32_t moment = 60000;
  auto render = [&](const std::string& size, int* w, int* h) {
    const std::string out = dir + "/" + (size.empty() ? "default" : size);
    std::vector<std::string> args = {"render", "--pak", pak, "--out", out, "--at", std::to_string(moment)};
    if (!size.empty()) args.insert(args.end(), {"--size", size});
    RunResult run = runOrvelle(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return readPng(out + "/t" + std::to_string(moment) + ".png", w, h);
  };
  auto lit = [](const std::vector<uint8_t>& rgb, int width, int x, int y) {
    const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    return p[0] + p[1] + p[2] > 24;
  };
  int w0 = 0, h0 = 0;
  const std::vector<uint8_t> base = render("", &w0, &h0);
  ASSERT_TRUE(w0 == 640 && h0 == 480);
  // Rows from the top: the 640 frame's view is rows 80 to 399.
  int baseLit = 0;
  for (int x = 0; x < 640; ++x) baseLit += lit(base, 640, x, 80) && lit(base, 640, x, 399);
  ASSERT_GT(baseLit, 600) << "the moment no longer fills the view";

  struct Case {
    const char* size;
    int width, height, top, viewHeight;
  };
  for (const Case& c : {Case{"1920x1080", 1920, 1080, 60, 960}, Case{"3840x2160", 3840, 2160, 120, 1920},
                        Case{"1920x960", 1920, 960, 0, 960}}) {
    SCOPED_TRACE(c.size);
    int w = 0, h = 0;
    const std::vector<uint8_t> frame = render(c.size, &w, &h);
    ASSERT_TRUE(w == c.width && h == c.height) << w << "x" << h;
    const int scale = c.width / 640;
    int bandLit = 0;
    for (int y = 0; y < c.height; ++y) {
      if (y >= c.top && y < c.top + c.viewHeight) continue;
      for (int x = 0; x < c.width; ++x) bandLit += frame[(size_t(y) * c.width + x) * 3] ||
                                                   frame[(size_t(y) * c.width + x) * 3 + 1] ||
                                                   frame[(size_t(y) * c.width + x) * 3 + 2];
    }
    EXPECT_EQ(bandLit, 0) << "pixels lit in the bands";
    // The first and last view rows lit where the 640 frame's are.
    int missed = 0;
    for (int x = 0; x < 640; ++x) {
      for (auto [baseRow, row] : {std::pair{80, c.top}, std::pair{399, c.top + c.viewHeight - 1}})
        if (lit(base, 640, x, baseRow) && !lit(frame, c.width, x * scale + scale / 2, row)) ++missed;
    }
    EXPECT_LE(missed, 6) << "columns of the view's edge rows dark where the 640 frame's are lit";
  }
}

TEST_F(MastersSlow, AFrameAtAnyMomentIsTheContinuousRunsFrameAtAnySize) {
  // Blocks (PIXELIZE) and a glow streaming from the centre (VOLUMETRIC):
  // both depend on the captures' sizes.
  for (uint32_t t : {136000u, 104000u}) {
    SCOPED_TRACE(t);
    const std::string at = dir + "/at" + std::to_string(t), run = dir + "/run" + std::to_string(t);
    RunResult one = runOrvelle({"render", "--pak", pak, "--out", at, "--at", std::to_string(t), "--size", "960x540"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    RunResult all = runOrvelle({"render", "--pak", pak, "--out", run, "--fps", "60", "--from",
                                std::to_string(t - 1000), "--to", std::to_string(t), "--size", "960x540"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    int w = 0, h = 0;
    std::vector<uint8_t> jumped = readPng(at + "/t" + std::to_string(t) + ".png", &w, &h);
    ASSERT_TRUE(w == 960 && h == 540);
    // Frames are named by their place on the show's 60 fps grid.
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06u.png", t * 60 / 1000);
    w = h = 0;
    std::vector<uint8_t> continuous = readPng(run + name, &w, &h);
    ASSERT_TRUE(w == 960 && h == 540) << run + name;
    EXPECT_TRUE(jumped == continuous) << "the frame at " << t << " ms differs from the continuous run's";
  }
}

TEST_F(MastersSlow, FourKSixtyVideoIsWhatSitesTake) {
  const std::string path = dir + "/master.mp4";
  RunResult run = runOrvelle({"render", "--pak", pak, "--video", path, "--fps", "60", "--from", "60000", "--to",
                              "60500", "--size", "3840x2160"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  StreamFacts f = readStreamFacts(path);
  ASSERT_EQ(f.error, "");
  EXPECT_EQ(f.width, 3840);
  EXPECT_EQ(f.height, 2160);
  EXPECT_EQ(f.frames, 31);
  EXPECT_EQ(f.keyFrames, (std::vector<int>{0, 30}));
  EXPECT_EQ(f.videoProfile, FF_PROFILE_H264_HIGH);
  EXPECT_EQ(f.pixelFormat, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(f.audioCodec, AV_CODEC_ID_AAC);
  EXPECT_EQ(f.audioProfile, FF_PROFILE_AAC_LOW);
  EXPECT_EQ(f.audioRate, 48000);
  std::vector<std::string> boxes = mp4Boxes(readFile(path));
  auto moov = std::find(boxes.begin(), boxes.end(), "moov"), mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(mdat, boxes.end());
  EXPECT_TRUE(moov < mdat) << "the index is not at the front";
  std::printf("4K 60 fps, 31 frames: %.1f MB\n", double(fs::file_size(path)) / 1e6);
}

}  // namespace
