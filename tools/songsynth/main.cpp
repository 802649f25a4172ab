// songsynth SONGFILE OUT.mp3 [--wav OUT.wav]: renders the song, masters it and
// writes the MP3 (and optionally a WAV copy).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tools/songsynth/synth.h"

namespace {
bool writeAll(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
  std::string songPath, mp3Path, wavPath;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--wav" && i + 1 < argc) wavPath = argv[++i];
    else if (songPath.empty()) songPath = a;
    else if (mp3Path.empty()) mp3Path = a;
    else songPath.clear(), mp3Path.clear(), i = argc;  // too many arguments
  }
  if (songPath.empty() || mp3Path.empty()) {
    std::fprintf(stderr, "usage: songsynth SONGFILE OUT.mp3 [--wav OUT.wav]\n");
    return 2;
  }
  auto t0 = std::chrono::steady_clock::now();
  songsynth::Song song;
  std::string error;
  if (!songsynth::loadSong(songPath, &song, &error)) {
    std::fprintf(stderr, "songsynth: %s\n", error.c_str());
    return 1;
  }
  songsynth::Mix mix;
  songsynth::renderSong(song, 0, song.lengthSamples(), &mix);
  std::vector<int16_t> pcm;
  songsynth::MasterInfo info = songsynth::masterMix(song, &mix, -2.5f, &pcm);
  mix = {};
  auto t1 = std::chrono::steady_clock::now();
  // Saturated peaks can ring above the PCM peak after encoding: measure the
  // decoded track and turn it down until it stays under the ceiling.
  const float ceilingDb = -1.2f;
  std::vector<uint8_t> mp3;
  float decodedDb = 0.0f;
  int64_t frames = 0;
  for (int attempt = 0;; attempt++) {
    if (!songsynth::encodeMp3(pcm, &mp3, &error) || !songsynth::decodedPeak(mp3, &decodedDb, &frames, &error)) {
      std::fprintf(stderr, "songsynth: %s\n", error.c_str());
      return 1;
    }
    if (decodedDb <= ceilingDb) break;
    if (attempt == 3) {
      std::fprintf(stderr, "songsynth: decoded peak %.2f dBFS stays above %.1f dBFS\n",
                   static_cast<double>(decodedDb), static_cast<double>(ceilingDb));
      return 1;
    }
    float gain = std::pow(10.0f, (ceilingDb - 0.2f - decodedDb) / 20.0f);
    for (int16_t& v : pcm) v = static_cast<int16_t>(std::lround(v * gain));
  }
  if (!writeAll(mp3Path, mp3.data(), mp3.size())) {
    std::fprintf(stderr, "songsynth: cannot write %s\n", mp3Path.c_str());
    return 1;
  }
  if (!wavPath.empty()) {
    std::string wav = songsynth::wavBytes(pcm);
    if (!writeAll(wavPath, wav.data(), wav.size())) {
      std::fprintf(stderr, "songsynth: cannot write %s\n", wavPath.c_str());
      return 1;
    }
  }
  auto t2 = std::chrono::steady_clock::now();
  int top = 0;
  for (int16_t v : pcm) top = std::max(top, std::abs(static_cast<int>(v)));
  info.peakDb = 20.0f * std::log10(std::max(top, 1) / 32768.0f);
  std::printf(
      "songsynth: %d bars at %d BPM, %lld frames (%.3f s), peak %.2f dBFS, decoded %.2f dBFS, %zu bytes; "
      "render %.1f s, encode %.1f s\n",
      song.bars, song.tempo, static_cast<long long>(frames), static_cast<double>(frames) / songsynth::kSampleRate,
      static_cast<double>(info.peakDb), static_cast<double>(decodedDb), mp3.size(),
      std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count());
  return 0;
}
