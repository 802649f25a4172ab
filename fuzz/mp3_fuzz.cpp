// Fuzz target: the music member decoded as the show does before it plays.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "timeline/music.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<int16_t> pcm;
  // Whole stereo frames or nothing: the clock counts bytes of both channels.
  if (decodeMp3(data, static_cast<uint32_t>(size), &pcm) && pcm.size() % 2 != 0) std::abort();
  return 0;
}
