// Noise tracks for the tests that read back what the audio device played:
// noise through the MP3 encoder, decoded as the player decodes it, with where
// each pair of frames lies in it, so any stretch of output can be placed.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct NoiseTrack {
  std::string mp3;
  std::vector<uint32_t> frames;                  // decoded, one 16-bit stereo frame each
  int64_t lead = 0;                              // silent frames before the noise
  std::unordered_map<uint64_t, uint32_t> where;  // two frames -> where they lie
};

uint64_t framePairKey(uint32_t a, uint32_t b);
// `seconds` of noise from `seed`; frames stay empty when the MP3 does not decode.
NoiseTrack makeNoiseTrack(double seconds, uint32_t seed);
