// Helpers shared by the tests: the headless GL context, fixture archives and
// pictures, pixel read-back and running the program in a subprocess.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
// One call of `entry`'s scene at `now` as the timeline makes it, with its
// first-frame word and the show's carried state.
inline void callScene(uint32_t now, const SceneEntry& entry, uint32_t& firstTime, ShowState& state) {
  entry.handler(FrameContext{now, entry, firstTime, state});
}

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
