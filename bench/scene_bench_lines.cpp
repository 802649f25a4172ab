// Frame time of the particle, ribbon, line, cube, patch and fractal scenes on
// the headless backend: each scene alone in a frame with typical arguments,
// finished with glFinish so the rasterisation is counted too.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "bench/bench_context.h"
#include "archive/archive.h"
#include "assets/precalc.h"
#include "assets/texture.h"
#include "scenes/scenes.h"
#include "platform/gl.h"
#include "platform/platform.h"

namespace {

// One frame as the timeline runs it at a fixed local time (state.range(0) ms
// into a 20 s entry, past its 1 s fade-in), with the state a typical script
// leaves: additive blending on, depth LEQUAL, unit 0 selected. The cost
// depends on the moment (near sprites or faces fill more pixels), so each
// scene runs at three moments.
void runScene(benchmark::State& state, SceneHandler handler, int32_t param, TextureRef* textures) {
  useBenchContext();
  ShowState show;
  const uint32_t now = 1000 + static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    show.timeOffsetEnabled = 0;
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glDepthFunc(GL_LEQUAL);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    uint32_t firstTime = 1000;
    const SceneEntry entry{handler, 1000, 21000, 2000, 20000, param, textures};
    handler(FrameContext{now, entry, firstTime, show, gView});
    glFinish();
  }
}

void BM_FlyInScr(benchmark::State& s) { runScene(s, sceneFlyInScr, 0, benchList({1, 2})); }
void BM_Particless2(benchmark::State& s) { runScene(s, sceneParticless2, 256, benchList({2})); }
void BM_VertLines(benchmark::State& s) { runScene(s, sceneVertLines, 0, nullptr); }
void BM_Crystals(benchmark::State& s) { runScene(s, sceneCrystals, 0, nullptr); }
void BM_Cube(benchmark::State& s) { runScene(s, sceneCube, 0, benchList({2})); }
void BM_Jez(benchmark::State& s) { runScene(s, sceneJez, 0, nullptr); }
void BM_Fractal(benchmark::State& s) { runScene(s, sceneFractal, 0, benchList({2})); }
void BM_FracMandel(benchmark::State& s) { runScene(s, sceneFracMandel, 0, benchList({1, 2, 3, 4})); }
void BM_FracMandown(benchmark::State& s) { runScene(s, sceneFracMandown, 0, benchList({1, 2, 3, 4})); }

}  // namespace

BENCHMARK(BM_FlyInScr)->Arg(2000)->Arg(8000)->Arg(14000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Particless2)->Arg(2000)->Arg(8000)->Arg(14000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VertLines)->Arg(2000)->Arg(8000)->Arg(14000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Crystals)->Arg(2000)->Arg(8000)->Arg(14000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cube)->Arg(2000)->Arg(8000)->Arg(14000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Jez)->Arg(2000)->Arg(8000)->Arg(14000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fractal)->Arg(2000)->Arg(8000)->Arg(14000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FracMandel)->Arg(2000)->Arg(8000)->Arg(14000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FracMandown)->Arg(2000)->Arg(8000)->Arg(14000)->Unit(benchmark::kMillisecond)->UseRealTime();
