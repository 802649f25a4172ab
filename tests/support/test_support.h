// Helpers shared by the tests: the headless GL context, scene calls by field
// name, GL state snapshots compared by name, fixture archives and pictures,
// pixel read-back and running the program in a subprocess.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "timeline/timeline.h"

// Opens the headless EGL context once per process (GL defaults, letterbox
// viewport and projection set as at start-up). Safe to call from every test.
void useHeadlessContext();

// useHeadlessContext, then an archive of test pictures opened as gArchive and
// loaded as script textures 1 to 4, the render targets and the precalculated
// geometry: what a scene finds when the show starts.
//   1: 64 x 64 red/yellow checkerboard of 8-pixel squares
//   2: 256 x 256 gradient: red rises left to right, green rises bottom to top
//   3: 64 x 64 white
//   4: 128 x 64 vertical bars, 16 pixels wide, alternating blue and black
void useSceneContext();
// A texture list holding these ids in this order (lives until the process ends).
TextureRef* textureList(const std::vector<int>& ids);
// A scene's entry as a test writes it, by field name, with its first-frame
// word. Unnamed fields give full strength from 1000 to 60000 ms, param 0, no
// textures and a clock not yet started.
struct SceneCall {
  SceneHandler scene = nullptr;
  uint32_t start = 1000, end = 60000, fadeInEnd = 1000, fadeOutStart = 60000;
  int32_t param = 0;
  const TextureRef* textures = nullptr;
  uint32_t firstTime = 0;
};
// One call of the scene at `now` as the timeline makes it, with the show's
// carried state; the call's first-frame word changes as the entry's would, so
// calling the same SceneCall again is the entry's next frame.
inline void callScene(SceneCall& call, uint32_t now, ShowState& state) {
  const SceneEntry entry{call.scene,  call.start, call.end, call.fadeInEnd, call.fadeOutStart,
                         call.param, call.textures};
  call.scene(FrameContext{now, entry, call.firstTime, state, gView});
}

// The GL state as the show's own snapshot reads it (GlSnapshot), with the
// parameters of the textures named: what the state tests compare.
GlSnapshot glState(const std::vector<GLuint>& textures = {});
// A snapshot as named lists of numbers in a fixed order ("blend", "unit 1
// gen", "modelview", ...), for comparing field by field with names in the
// failure message.
struct GlValue {
  std::string name;
  std::vector<double> numbers;
};
std::vector<GlValue> glValues(const GlSnapshot& state);
// Every field of `got` that differs from `want`, reported through gtest by
// name. Matrices may differ by `matrixTolerance` relative to the wanted value,
// other real numbers by 1e-6 of it (either at least that much absolute).
void expectGlState(const GlSnapshot& want, const GlSnapshot& got, double matrixTolerance = 1e-5);

// A fresh empty folder under the system's temporary folder.
std::string makeTempDir();
// The names of the entries in a folder, sorted.
std::vector<std::string> namesIn(const std::string& dir);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Encodes pixels (rows top first, `components` 1 or 3 bytes per pixel) as JPEG.
std::string encodeJpeg(const uint8_t* pixels, int width, int height, int components,
                       int quality = 95);
// A flat-coloured JPEG of the given size.
std::string solidJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b);

// A small real JPEG whose frame header was patched to claim width x height
// (at most 65535 each); the scan data still holds the small picture.
std::string claimingSize(std::string jpeg, int width, int height);

// Encodes 16-bit PCM (interleaved when `channels` is 2) as an MP3 with libmp3lame.
std::string encodeMp3(const std::vector<int16_t>& pcm, int sampleRate, int channels);
// What the show needs from its decoded track (interleaved 16-bit stereo at
// 44.1 kHz): at least 254 s, peak at or below -1 dBFS, and no 2 s window
// below -60 dB RMS before 254 s. Reports through gtest.
void expectShowTrack(const std::vector<int16_t>& pcm);

// Reads a PNG as 8-bit RGB rows, top first; empty when it cannot be read.
std::vector<uint8_t> readPng(const std::string& path, int* width, int* height);

// Writes an archive holding the members in the order given.
void writeTestPak(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& members);

// The whole 640 x 480 frame buffer as RGB bytes, top row first.
std::vector<uint8_t> readFrame();
// RGB of one pixel, x from the left, y from the top of the 640 x 480 frame.
struct Rgb {
  int r, g, b;
};
Rgb pixelAt(const std::vector<uint8_t>& frame, int x, int y);

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Runs the built `orvelle` with these arguments in `workDir` (the current
// folder when empty), with extra environment entries "NAME=value".
RunResult runOrvelle(const std::vector<std::string>& args, const std::string& workDir = "",
                     const std::vector<std::string>& env = {});
