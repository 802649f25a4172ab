// Jumps on the built show (orla.pak in the working folder, or
// ORVELLE_JUMP_PAK): a frame reached from checkpoints that earlier jumps kept,
// in any order, or read back from the checkpoint cache's file, is the frame a
// replay from 0 draws, byte for byte; and at the golden moments it is the
// frame of the show played from 0 at 60 fps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "player/player.h"
#include "workbench/workbench.h"
#include "platform/platform.h"
#include "tests/support/golden_frames.h"
#include "tests/support/test_support.h"
#include "timeline/timeline.h"

namespace fs = std::filesystem;

namespace {

std::string builtPak() {
  if (const char* pak = std::getenv("ORVELLE_JUMP_PAK"); pak && *pak) return pak;
  std::error_code ec;
  fs::path pak = fs::absolute("orla.pak", ec);
  return !ec && fs::exists(pak, ec) ? pak.string() : std::string();
}

// The frame at t as a jump there and one drawn frame leave it.
std::vector<uint8_t> frameAfterJump(uint32_t t) {
  jumpTo(t, kJumpFps, 1);
  timelineFrame(gPlaying.show.entries.data(), uint32_t(gPlaying.show.entries.size()), gPlaying.state, t);
  return readFrame();
}

struct FrameDiff {
  size_t bytes = 0;
  int largest = 0;
};

FrameDiff compareFrames(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  FrameDiff d;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int diff = std::abs(int(a[i]) - int(b[i]));
    if (diff == 0) continue;
    ++d.bytes;
    d.largest = std::max(d.largest, diff);
  }
  return d;
}

// The show started once for both tests.
bool startBuiltShow() {
  static bool started = false;
  if (!started) {
    const std::string pak = builtPak();
    if (pak.empty()) return false;
    gPakPath = pak;
    gPlatformOptions.backend = BackendKind::Headless;
    startShow();
    started = true;
  }
  return !gQuit && !gPlaying.show.entries.empty();
}

}  // namespace

TEST(JumpSlow, JumpsFromCheckpointsMatchReplaysFromZero) {
  if (builtPak().empty()) GTEST_SKIP() << "no orla.pak in the working folder";
  ASSERT_TRUE(startBuiltShow());

  // The golden moments, times just before and after checkpoints (every 2 s)
  // and off the 60 fps grid, the first frames and the last.
  std::vector<uint32_t> times(std::begin(kGoldenMoments), std::end(kGoldenMoments));
  times.insert(times.end(), {16, 50, 1999, 2066, 61990, 62017, 99999, 150001, 187654, showEndMs()});

  std::map<uint32_t, std::vector<uint8_t>> fromZero;
  for (uint32_t t : times) {
    dropCheckpointsFrom(0);
    fromZero[t] = frameAfterJump(t);
  }

  // Every later jump starts from a checkpoint some earlier replay kept.
  dropCheckpointsFrom(0);
  std::shuffle(times.begin(), times.end(), std::mt19937(11));
  for (uint32_t t : times) {
    FrameDiff d = compareFrames(frameAfterJump(t), fromZero[t]);
    EXPECT_EQ(d.bytes, 0u) << "at " << t << " ms: largest difference " << d.largest;
  }
  EXPECT_GT(checkpointStats().times.size(), 100u);

  // The same from the cache's file, as a new run finds it: every jump reads
  // the file and starts from a checkpoint in it.
  const std::string cache = makeTempDir();
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  checkpointCacheUse(true);
  checkpointCacheKeyShow();
  dropCheckpointsFrom(0);
  jumpTo(showEndMs(), kJumpFps, 1);
  const std::vector<uint32_t> kept = checkpointStats().times;
  saveCheckpointCache();
  for (uint32_t t : times) {
    dropCheckpointsFrom(0);
    FrameDiff d = compareFrames(frameAfterJump(t), fromZero[t]);
    EXPECT_EQ(d.bytes, 0u) << "from the file, at " << t << " ms: largest difference " << d.largest;
    EXPECT_EQ(checkpointStats().times, kept) << "at " << t << " ms: not all from the file";
  }
  checkpointCacheUse(false);
  fs::remove_all(cache);
}

// The show played on the 60 fps grid, as `render --fps 60` draws it, against
// jumps to the golden moments: the same bytes. Lit frames once differed here
// by a level in a few pixels, from state the driver keeps out of sight.
// Playing the whole show in one test took minutes and outran its timeout on a
// loaded machine, so the golden moments are cut into stretches, each a test
// of its own: the first is played from 0, each later one from a jump to the
// last moment of the one before, where that one proves the jump's frame to be
// the played one.
constexpr size_t kStretches = 8;

class JumpStretch : public testing::TestWithParam<size_t> {};

TEST_P(JumpStretch, JumpsMatchTheShowPlayed) {
  if (builtPak().empty()) GTEST_SKIP() << "no orla.pak in the working folder";
  ASSERT_TRUE(startBuiltShow());
  const SceneEntry* entries = gPlaying.show.entries.data();
  const uint32_t count = uint32_t(gPlaying.show.entries.size());
  const size_t moments = std::size(kGoldenMoments);
  const size_t first = GetParam() * moments / kStretches, last = (GetParam() + 1) * moments / kStretches;
  ASSERT_LT(first, last);

  // The played stretch starts on the grid frame at `from`.
  const uint32_t from = first == 0 ? 0 : kGoldenMoments[first - 1];
  uint64_t k = (uint64_t(from) * kJumpFps + 999) / 1000;
  ASSERT_EQ(uint32_t(k * 1000 / kJumpFps), from) << "a golden moment off the 60 fps grid";
  if (from == 0)
    restoreShowStart();
  else
    jumpTo(from, kJumpFps, 1);
  std::map<uint32_t, std::vector<uint8_t>> played;
  for (size_t next = first; next < last; ++k) {
    const uint32_t now = uint32_t(k * 1000 / kJumpFps);
    ASSERT_LE(now, kGoldenMoments[next]) << "a golden moment off the 60 fps grid";
    timelineFrame(entries, count, gPlaying.state, now);
    if (now == kGoldenMoments[next]) played[kGoldenMoments[next++]] = readFrame();
  }
  for (size_t i = first; i < last; ++i) {
    const uint32_t t = kGoldenMoments[i];
    FrameDiff d = compareFrames(frameAfterJump(t), played[t]);
    EXPECT_EQ(d.bytes, 0u) << "at " << t << " ms: largest difference " << d.largest;
  }
}

INSTANTIATE_TEST_SUITE_P(JumpSlow, JumpStretch, testing::Range(size_t(0), kStretches));
