// Live reload of the shipped show from its folder (the content stage next to
// the program): the script saved again unchanged, at 1:40 of music. Reports
// the whole reload and its parts: the dry check, the reading of the script
// and its members (reused when unchanged), and the jump back. Needs a process
// of its own:
//   ./orvelle_bench --benchmark_filter=Reload
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "commands/commands.h"
#include "player/player.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "timeline/timeline.h"

namespace {

bool useFolderShow(std::string* why) {
  static int state = 0;  // 0 not tried, 1 loaded, 2 refused
  static std::string reason;
  if (state == 0) {
    char exe[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string();
    std::string folder = dir.substr(0, dir.find_last_of('/') + 1) + "content-stage";
    if (benchmark::GetBenchmarkFilter().find("Reload") == std::string::npos) {
      reason = "loads the whole show over the other benchmarks' context: run it alone with "
               "--benchmark_filter=Reload";
    } else if (access((folder + "/veskar.demo").c_str(), R_OK) != 0) {
      reason = "the show's folder content-stage is missing (build the content target)";
    } else {
      gPakPath = folder;
      gPlatformOptions.backend = BackendKind::Headless;
      startShow();
      if (gQuit || gPlaying.show.entries.empty()) reason = "the show did not start";
    }
    state = reason.empty() ? 1 : 2;
  }
  *why = reason;
  return state == 1;
}

void BM_ReloadScript(benchmark::State& state) {
  std::string why;
  if (!useFolderShow(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  double check = 0, jump = 0, total = 0;
  for (auto _ : state) {
    ReloadReport report = reloadShow(100000);
    glFinish();
    if (!report.ok) state.SkipWithError("the shipped script does not reload cleanly");
    check += report.checkMs, jump += report.jumpMs, total += report.ms;
  }
  double runs = double(state.iterations());
  state.counters["check_ms"] = check / runs;
  state.counters["read_ms"] = (total - check - jump) / runs;
  state.counters["jump_ms"] = jump / runs;
}
BENCHMARK(BM_ReloadScript)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
