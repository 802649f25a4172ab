// Fuzz target: song text as the soundtrack synthesizer parses it. An accepted
// song stays inside the limits its renderer counts on.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/songsynth/synth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace songsynth;
  std::string text(reinterpret_cast<const char*>(data), size);
  Song song;
  std::string error;
  if (parseSong(text, "fuzz.song", &song, &error)) {
    if (song.lengthSamples() <= 0 || song.lengthSamples() > kMaxSongSamples) std::abort();
    for (const Instrument& instrument : song.instruments)
      if (instrument.oscs.size() > kMaxOscillators) std::abort();
    for (const Pattern& pattern : song.patterns)
      if (pattern.steps > kMaxPatternSteps || pattern.events.size() > kMaxPatternEvents)
        std::abort();
    for (const Placement& p : song.placements)
      if (p.instrument < 0 || p.instrument >= int(song.instruments.size()) || p.pattern < 0 ||
          p.pattern >= int(song.patterns.size()) || p.first > p.last)
        std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
