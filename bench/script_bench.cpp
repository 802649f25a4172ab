// Parse time of a 500-line script (scene lines and comments, no assets).
#include <benchmark/benchmark.h>

#include <string>

#include "scenes/scenes.h"
#include "timeline/script.h"

namespace {

std::string makeScript(int sceneLines) {
  static const char* const kLines[] = {
      "PICTURE %u %u %u %u 0 2 screen screen4 // picture over the capture\n",
      "ROTATEY %u %u %u %u 90 0\n",
      "LIQUIFY02 %u %u %u %u 1 1 screen\n",
      "FLASH %u %u %u %u 256 0\n",
      "FRACMANDEL %u %u %u %u 0 4 screen screen4 screen screen4\n",
  };
  std::string text = "/* generated show\n   for timing */\n";
  char line[256];
  for (int i = 0; i < sceneLines; ++i) {
    unsigned start = 22050u * i;
    // Every template must take exactly these four unsigned values, in this order, because one call
    // formats them all.
    std::snprintf(line, sizeof line, kLines[i % 5], start, start + 441000u, start + 44100u,
                  start + 396900u);
    text += line;
    // Fires at i = 0 too, so 500 scene lines carry ten part comments, 0 to 9, which must not add
    // entries.
    if (i % 50 == 0) text += "\n// part " + std::to_string(i / 50) + "\n";
  }
  return text;
}

void BM_ParseScript500(benchmark::State& state) {
  // Built before the loop so that only parsing is timed.
  const std::string script = makeScript(500);
  for (auto _ : state) {
    Show show = parseScriptText(script.data(), script.size(), kSceneTable, kSceneCount);
    benchmark::DoNotOptimize(show.entries.data());
    // Keeps a parse that drops lines from passing as a fast one; the number must match
    // makeScript's argument.
    if (show.entries.size() != 500) state.SkipWithError("wrong entry count");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(script.size()));
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_ParseScript500);

}  // namespace
