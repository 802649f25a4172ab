// Musical time: the show's tempo grid (bars and beats over samples at 44.1 kHz)
// and finding that grid in the decoded track, with aubio's onsets and beat
// tracker and a straight grid fitted to the onsets for an exact tempo and phase.
// Floor 3 (timeline): may use platform.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A straight grid of beats. bar 1 beat 1 falls at `firstSample`; a bar holds
// `beatsPerBar` beats, each a 1/`beatUnit` note.
struct TempoGrid {
  double bpm = 0;  // 0: no grid
  int beatsPerBar = 4;
  int beatUnit = 4;
  double firstSample = 0;  // samples at 44.1 kHz, may hold a fraction when detected
};

constexpr double kGridRate = 44100.0;

inline bool hasGrid(const TempoGrid& grid) { return grid.bpm > 0; }
// Samples of one beat.
inline double beatLength(const TempoGrid& grid) { return kGridRate * 60.0 / grid.bpm; }
// The sample where beat `index` lies, counted from bar 1 beat 1 (index 0).
inline double beatSample(const TempoGrid& grid, int64_t index) {
  return grid.firstSample + double(index) * beatLength(grid);
}
// The sample of bar `bar` beat `beat`, both 1-based.
inline double barBeatSample(const TempoGrid& grid, int64_t bar, int beat) {
  return beatSample(grid, (bar - 1) * grid.beatsPerBar + (beat - 1));
}
// The beat at or before `sample` (negative before the first beat).
int64_t beatIndexAt(const TempoGrid& grid, double sample);
// "17.3" for bar 17 beat 3 at or before `sample`; "-" before the first beat.
std::string barBeatText(const TempoGrid& grid, double sample);
// A music time as people read it: m:ss.mmm.
std::string clockText(uint32_t ms);

// What the detection found: tempo, how sure, and every beat of the track from
// the first one on.
struct TempoReading {
  TempoGrid grid;
  double confidence = 0;          // share of grid beats with an onset on them, 0 to 1
  std::vector<double> beatsMs;    // every beat from the first to the end of the track
  std::vector<double> onsets;     // where sounds start, in samples
};

// Every beat of `grid` from its first to `frames` samples, in ms.
std::vector<double> gridBeatsMs(const TempoGrid& grid, size_t frames);
// The share of those beats with an onset within 35 ms (or an eighth of a beat).
double gridConfidence(const TempoGrid& grid, const std::vector<double>& onsets, size_t frames);

// The tempo line of a script, "// tempo BPM [N/D] [FIRST]": `rest` is what
// follows "tempo". False with `error` naming the bad token.
bool parseTempoLine(std::string_view rest, TempoGrid* grid, std::string* error);

// Finds the tempo of 16-bit stereo PCM at 44.1 kHz (`frames` sample pairs).
// Readings between 80 and 160 BPM are preferred where the tempo is ambiguous
// by a factor of two. `progress` (may be empty) is told the share done, 0 to 1.
// False with `error` set when the track is too short or holds no beat, or at
// once when `stop` (may be null) becomes true.
bool detectTempo(const int16_t* stereo, size_t frames, TempoReading* reading, std::string* error,
                 const std::function<void(double)>& progress = {}, const std::atomic<bool>* stop = nullptr);
