// Blob surface build times: the per-frame scene surfaces (init, blobs,
// polygonize, release) and a large blob object built once at load time.
#include <benchmark/benchmark.h>

#include <cmath>

#include "assets/blob.h"
#include "assets/geometry.h"

namespace {

// Each iteration is the next frame of a 60 fps show, so the timings average
// over the poses the moving blobs take.
constexpr float kFrameSeconds = 1.0f / 60.0f;
constexpr float kStartSeconds = 40.0f;

// Six blobs on the light-blob paths in a 24-cell grid.
void BM_LightBlobsFrame(benchmark::State& state) {
  float s = kStartSeconds;
  int polygons = 0;
  for (auto _ : state) {
    BlobSurface surface;
    surface.init(24, 24, 24);
    const float u = s * 0.07692308f, cu = std::cos(u), su = std::sin(u);
    float points[6][4] = {};
    for (int i = 0; i < 6; ++i) {
      const float fi = static_cast<float>(i);
      points[i][0] = 6.0f * std::sin(fi * cu * 2.0943952f + 0.2f * u);
      points[i][1] = 5.0f * std::cos(2.0471976f * fi + 0.4f * u);
      points[i][2] = 6.0f * std::sin(fi - 0.3f * u + 4.1887903f * fi * su);
    }
    rotatePoints(&points[0][0], 6, -15.0f * s, 0.0f, 0.0f);
    rotatePoints(&points[0][0], 6, 0.0f, 15.0f * s, 0.0f);
    rotatePoints(&points[0][0], 6, 0.0f, 0.0f, 25.0f * std::sin(0.33333334f * s));
    const float radius = 5.5f + 0.2f * std::sin(3.0f * u);
    for (auto& p : points) surface.addBlob(p[0], p[1], p[2], 4.5f, radius);
    surface.threshold = 2.5f;
    surface.polygonize();
    polygons = surface.polygonCount();
    benchmark::DoNotOptimize(polygons);
    surface.release();
    s += kFrameSeconds;
  }
  state.counters["polygons"] = polygons;
}
BENCHMARK(BM_LightBlobsFrame)->Unit(benchmark::kMicrosecond);

// One 16-cell surface of the four-blob group (one negative blob), lit from
// the newest blob; a frame builds four of these.
void BM_ThreeBlobsSurface(benchmark::State& state) {
  float s = kStartSeconds;
  int polygons = 0;
  for (auto _ : state) {
    const float g = s * 2.0f;
    BlobSurface surface;
    surface.init(16, 16, 16);
    surface.addBlob(3 * std::cos(0.4f * g), 3 * std::cos(0.33333334f * g),
                    2 * std::sin(0.7692308f * g), -1.0f, 6.0f);
    surface.addBlob(3 * std::cos(0.5f * g), 3 * std::cos(0.5f * g), 2 * std::cos(0.5f * g),
                    1.0f, 6.0f);
    surface.addBlob(3 * std::sin(0.33333334f * g), 3 * std::cos(g),
                    2 * std::sin(0.33333334f * g), 1.0f, 6.0f);
    surface.addBlob(3 * std::cos(0.6666667f * g), 3 * std::sin(0.33333334f * g),
                    2 * std::sin(0.33333334f * g), 1.0f, 6.0f);
    surface.lightFactor = 1.0f;
    surface.polygonize();
    polygons = surface.polygonCount();
    benchmark::DoNotOptimize(polygons);
    surface.release();
    s += kFrameSeconds;
  }
  state.counters["polygons"] = polygons;
}
BENCHMARK(BM_ThreeBlobsSurface)->Unit(benchmark::kMicrosecond);

// Three blobs of strength 5 in an 18-cell grid at threshold 2.
void BM_FracMandelFrame(benchmark::State& state) {
  float g = 0.5f + kStartSeconds;
  int polygons = 0;
  for (auto _ : state) {
    BlobSurface surface;
    surface.init(18, 18, 18);
    surface.addBlob(3 * std::sin(g * 0.16666667f), 2 * std::cos(g * 0.33333334f),
                    4 * std::sin(g * 0.25f), 5.0f, 5.0f);
    surface.addBlob(3 * std::cos(g * 0.5f), 2 * std::cos(g * 0.25f),
                    3 * std::cos(g * 0.33333334f), 5.0f, 5.0f);
    surface.addBlob(2 * std::cos(g * 0.33333334f), 3 * std::sin(g * 0.5f), 3 * std::cos(g),
                    5.0f, 5.0f);
    surface.threshold = 2.0f;
    surface.polygonize();
    polygons = surface.polygonCount();
    benchmark::DoNotOptimize(polygons);
    surface.release();
    g += kFrameSeconds;
  }
  state.counters["polygons"] = polygons;
}
BENCHMARK(BM_FracMandelFrame)->Unit(benchmark::kMicrosecond);

// A 64-cell blob object of 30 blobs, as a description file would give it.
void BM_BlobObject64(benchmark::State& state) {
  int polygons = 0;
  for (auto _ : state) {
    BlobSurface surface;
    surface.init(64, 64, 64);
    for (int n = 0; n < 30; ++n) {
      const float a = 0.7f * n, b = 1.3f * n;
      surface.addBlob(18 * std::sin(a) * std::cos(b), 18 * std::cos(a), 18 * std::sin(a) * std::sin(b),
                      1.0f + 0.1f * (n % 5), 5.0f + 0.25f * (n % 7));
    }
    surface.polygonize();
    polygons = surface.polygonCount();
    benchmark::DoNotOptimize(polygons);
    surface.release();
  }
  state.counters["polygons"] = polygons;
}
BENCHMARK(BM_BlobObject64)->Unit(benchmark::kMicrosecond);

}  // namespace
