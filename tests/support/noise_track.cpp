// Noise tracks whose decoded frames can be found again in a device's output.
#include "tests/support/noise_track.h"

#include <cstring>

#include "tests/support/test_support.h"
#include "timeline/music.h"

// Encodes seeded noise to MP3, decodes it again and indexes neighbouring frames by a 64-bit key.
// The earlier frame fills the high half, so the order of a pair matters.
uint64_t framePairKey(uint32_t a, uint32_t b) { return uint64_t(a) << 32 | b; }

NoiseTrack makeNoiseTrack(double seconds, uint32_t seed) {
  NoiseTrack t;
  std::vector<int16_t> pcm(size_t(seconds * 44100) * 2);
  uint32_t x = seed;
  for (int16_t& s : pcm) {
    x = x * 1664525u + 1013904223u;
    // Scaled to a quarter of the full range, -8192 to 8191.
    s = int16_t((int32_t(x >> 16) - 32768) / 4);
  }
  t.mp3 = encodeMp3(pcm, 44100, 2);
  std::vector<int16_t> decoded;
  if (!decodeMp3(reinterpret_cast<const uint8_t*>(t.mp3.data()), uint32_t(t.mp3.size()), &decoded)) return t;
  t.frames.resize(decoded.size() / 2);
  std::memcpy(t.frames.data(), decoded.data(), t.frames.size() * 4);
  while (t.lead < int64_t(t.frames.size()) && t.frames[size_t(t.lead)] == 0) ++t.lead;
  // emplace keeps the first position when a pair repeats, as in a run of silence.
  for (uint32_t j = 0; j + 1 < t.frames.size(); ++j) t.where.emplace(framePairKey(t.frames[j], t.frames[j + 1]), j);
  return t;
}
