// Tracks with a known beat for the tempo tests: kick on beats 1 and 3, snare on
// 2 and 4, hats on the off-beats, a bass note on every beat, and a pad that
// swells in before the first beat.
#pragma once
#include <cstdint>
#include <vector>

struct BeatTrackPlan {
  double bpm = 120;
  double firstBeatSec = 0;  // bar 1 beat 1
  double seconds = 30;
};

// Interleaved 16-bit stereo at 44.1 kHz.
std::vector<int16_t> makeBeatTrack(const BeatTrackPlan& plan);
// The true beat times in ms, from the first beat to the end of the track.
std::vector<double> beatTrackBeatsMs(const BeatTrackPlan& plan);
