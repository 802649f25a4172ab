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
// Turns a song text into an MP3 in one pass: load, render, master, encode, write, report. The
// 16-bit samples are the state the later steps share. Encoding may turn them down in place, so the
// WAV copy and the reported peak have to be taken from them afterwards. No output is written until
// the decoded track has passed the peak check, and a failing step prints its own message before
// main returns.
bool writeAll(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}
struct Paths {
  std::string song, mp3, wav;
};

// False on a wrong command line.
bool parseArgs(int argc, char** argv, Paths* paths) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // The option may stand anywhere, and it consumes the next argument as its path. With both
    // other paths already given, a trailing --wav without a path counts as an argument too many
    // and brings up the usage text.
    if (a == "--wav" && i + 1 < argc) paths->wav = argv[++i];
    else if (paths->song.empty()) paths->song = a;
    else if (paths->mp3.empty()) paths->mp3 = a;
    else paths->song.clear(), paths->mp3.clear(), i = argc;  // too many arguments
  }
  return !paths->song.empty() && !paths->mp3.empty();
}

// Saturated peaks can ring above the PCM peak after encoding: measure the
// decoded track and turn it down until it stays under the ceiling. False
// after the message when that fails.
bool encodeUnderCeiling(std::vector<int16_t>* pcm, std::vector<uint8_t>* mp3, float* decodedDb,
                        int64_t* frames) {
  const float ceilingDb = -1.2f;
  std::string error;
  // At most four encodes, with three reductions between them. Each attempt starts from the samples
  // as the previous one left them.
  for (int attempt = 0;; attempt++) {
    if (!songsynth::encodeMp3(*pcm, mp3, &error) || !songsynth::decodedPeak(*mp3, decodedDb, frames, &error)) {
      std::fprintf(stderr, "songsynth: %s\n", error.c_str());
      return false;
    }
    if (*decodedDb <= ceilingDb) return true;
    if (attempt == 3) {
      std::fprintf(stderr, "songsynth: decoded peak %.2f dBFS stays above %.1f dBFS\n",
                   static_cast<double>(*decodedDb), static_cast<double>(ceilingDb));
      return false;
    }
    // Aims 0.2 dB under the ceiling so the next try has some room. A decoded peak of -0.7 dBFS
    // gives -0.7 dB, a gain of about 0.92. The gain is below 1 whenever this line is reached, so
    // the samples cannot overflow.
    float gain = std::pow(10.0f, (ceilingDb - 0.2f - *decodedDb) / 20.0f);
    for (int16_t& v : *pcm) v = static_cast<int16_t>(std::lround(v * gain));
  }
}

// The MP3 and, when asked for, the WAV copy; false after the message.
bool writeOutputs(const Paths& paths, const std::vector<uint8_t>& mp3, const std::vector<int16_t>& pcm) {
  if (!writeAll(paths.mp3, mp3.data(), mp3.size())) {
    std::fprintf(stderr, "songsynth: cannot write %s\n", paths.mp3.c_str());
    return false;
  }
  if (!paths.wav.empty()) {
    std::string wav = songsynth::wavBytes(pcm);
    if (!writeAll(paths.wav, wav.data(), wav.size())) {
      std::fprintf(stderr, "songsynth: cannot write %s\n", paths.wav.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

// Returns 2 for a wrong command line and 1 when loading, encoding or writing fails.
int main(int argc, char** argv) {
  Paths paths;
  if (!parseArgs(argc, argv, &paths)) {
    std::fprintf(stderr, "usage: songsynth SONGFILE OUT.mp3 [--wav OUT.wav]\n");
    return 2;
  }
  auto t0 = std::chrono::steady_clock::now();
  songsynth::Song song;
  std::string error;
  if (!songsynth::loadSong(paths.song, &song, &error)) {
    std::fprintf(stderr, "songsynth: %s\n", error.c_str());
    return 1;
  }
  songsynth::Mix mix;
  songsynth::renderSong(song, 0, song.lengthSamples(), &mix);
  std::vector<int16_t> pcm;
  songsynth::MasterInfo info = songsynth::masterMix(song, &mix, -2.5f, &pcm);
  // The float mix is no longer needed once the samples exist, so it is dropped before encoding.
  mix = {};
  auto t1 = std::chrono::steady_clock::now();
  std::vector<uint8_t> mp3;
  float decodedDb = 0.0f;
  int64_t frames = 0;
  if (!encodeUnderCeiling(&pcm, &mp3, &decodedDb, &frames)) return 1;
  if (!writeOutputs(paths, mp3, pcm)) return 1;
  auto t2 = std::chrono::steady_clock::now();
  // Measured again because the peak from masterMix is out of date once encoding has lowered the
  // samples. The floor of 1 keeps silence away from log10(0).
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
