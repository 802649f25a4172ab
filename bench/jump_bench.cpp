// Jumps on the shipped show on the player's 60 fps grid: the first jump
// replays from 0 and keeps checkpoints on the way, later jumps start from the
// latest checkpoint before them; a scrub frame is a light replay from there
// and one drawn frame. The player wants any jump done within 0.3 s, and a
// drag 20 frames a second. A first jump with the checkpoint cache reads the
// show's file (written once by a replay to the end, in a temporary folder)
// and replays from the checkpoint it finds. Needs
// orla.pak next to the program or in the working folder, and a process of its
// own (the show's textures would replace the scene benchmarks' ones):
//   ./orvelle_bench --benchmark_filter=JumpTo
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/commands.h"
#include "player/player.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "timeline/timeline.h"

namespace {

std::string findShow() {
  char exe[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string();
  dir = dir.substr(0, dir.find_last_of('/') + 1);
  for (std::string path : {dir + "orla.pak", std::string("orla.pak")})
    if (access(path.c_str(), R_OK) == 0) return path;
  return "";
}

// Loads the show once; false with the reason when it cannot be benchmarked.
bool useShow(std::string* why) {
  static int state = 0;  // 0 not tried, 1 loaded, 2 refused
  static std::string reason;
  if (state == 0) {
    std::string pak = findShow();
    if (benchmark::GetBenchmarkFilter().find("JumpTo") == std::string::npos) {
      reason = "loads the whole show over the other benchmarks' context: run it alone with "
               "--benchmark_filter=JumpTo";
    } else if (pak.empty()) {
      reason = "orla.pak is missing (build the content target; it lands next to orvelle_bench)";
    } else {
      gPakPath = pak;
      gPlatformOptions.backend = BackendKind::Headless;
      startShow();
      if (gQuit || gPlaying.show.entries.empty()) reason = "the show did not start";
    }
    state = reason.empty() ? 1 : 2;
  }
  *why = reason;
  return state == 1;
}

// Every checkpoint of the show, kept by one replay to its end.
void keepAllCheckpoints() {
  static bool kept = false;
  if (!kept) jumpTo(showEndMs(), kJumpFps, 1);
  kept = true;
}

void reportCheckpoints(benchmark::State& state) {
  CheckpointStats stats = checkpointStats();
  state.counters["checkpoints"] = double(stats.times.size());
  state.counters["checkpoint_MiB"] = double(stats.bytes) / (1 << 20);
}

// The checkpoint cache on or off; on, in a folder of the benchmark's own
// that holds the file of a replay to the end.
std::string gCacheFolder;  // the benchmark's, removed at exit

void useCache(bool on) {
  if (on && gCacheFolder.empty()) {
    char made[] = "/tmp/orvelle-bench-cache-XXXXXX";
    if (!mkdtemp(made)) return;  // never the user's own cache
    gCacheFolder = made;
    std::atexit([] { std::filesystem::remove_all(gCacheFolder); });
    setenv("XDG_CACHE_HOME", gCacheFolder.c_str(), 1);
    checkpointCacheUse(true);
    checkpointCacheKeyShow();
    dropCheckpointsFrom(0);
    jumpTo(showEndMs(), kJumpFps, 1);
    saveCheckpointCache();
    dropCheckpointsFrom(0);
    return;
  }
  if (on && !gCacheFolder.empty()) {
    checkpointCacheUse(true);
    checkpointCacheKeyShow();
  } else {
    checkpointCacheUse(false);
  }
}

// A first jump: no checkpoints yet, so the replay runs from 0.
void BM_JumpToFirst(benchmark::State& state) {
  std::string why;
  if (!useShow(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  useCache(false);
  const uint32_t t = uint32_t(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    dropCheckpointsFrom(0);
    state.ResumeTiming();
    jumpTo(t, kJumpFps, 1);
    glFinish();  // the frames it drew are part of the jump
  }
  state.counters["frames_replayed"] = double(uint64_t(t) * kJumpFps / 1000);
}

// A first jump of a new run with the cache: the file read, then a replay
// from the checkpoint before t.
void BM_JumpToFirstCached(benchmark::State& state) {
  std::string why;
  if (!useShow(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  useCache(true);
  const uint32_t t = uint32_t(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    dropCheckpointsFrom(0);
    state.ResumeTiming();
    jumpTo(t, kJumpFps, 1);
    glFinish();
  }
  reportCheckpoints(state);
  useCache(false);
}

// A jump once the checkpoints exist.
void BM_JumpTo(benchmark::State& state) {
  std::string why;
  if (!useShow(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  keepAllCheckpoints();
  const uint32_t t = uint32_t(state.range(0));
  for (auto _ : state) {
    jumpTo(t, kJumpFps, 1);
    glFinish();
  }
  reportCheckpoints(state);
}

// A drag's frame: the scrub and the frame at t drawn.
void BM_ScrubTo(benchmark::State& state) {
  std::string why;
  if (!useShow(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  keepAllCheckpoints();
  const uint32_t t = uint32_t(state.range(0));
  for (auto _ : state) {
    scrubTo(t, kJumpFps, 1);
    timelineFrame(gPlaying.show.entries.data(), uint32_t(gPlaying.show.entries.size()), gPlaying.state, t);
    glFinish();
  }
  reportCheckpoints(state);
}

// A dozen music times over the whole show, the last its final frame.
#define ORVELLE_JUMP_TIMES(bench)                                                                  \
  BENCHMARK(bench)                                                                                 \
      ->Arg(5000)->Arg(25000)->Arg(46000)->Arg(62000)->Arg(80000)->Arg(100000)                   \
      ->Arg(125000)->Arg(150000)->Arg(175000)->Arg(200000)->Arg(225000)->Arg(kShowEndMs)        \
      ->Unit(benchmark::kMillisecond)                                                              \
      ->Iterations(5)                                                                              \
      ->UseRealTime()                                                                              \
      ->MeasureProcessCPUTime()
ORVELLE_JUMP_TIMES(BM_JumpToFirst);
ORVELLE_JUMP_TIMES(BM_JumpToFirstCached);
ORVELLE_JUMP_TIMES(BM_JumpTo);
ORVELLE_JUMP_TIMES(BM_ScrubTo);

}  // namespace
