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
// A beat cut in this many ticks: bBAR.BEAT+TICKS in a script.
constexpr int kTicksPerBeat = 960;
// The one rounding rule of the grid: the whole sample where beat `index`
// (0 is bar 1 beat 1) plus `ticks` lies, the exact point rounded to the
// nearest sample (halves up). Script times, command-line times, labels and
// jumps all take grid points from here, so they agree on any tempo.
int64_t gridSample(const TempoGrid& grid, int64_t index, int64_t ticks = 0);
// The beat whose grid sample is at or before `sample` (negative before the
// first beat); a fraction counts as the whole sample it lies in.
int64_t beatIndexAt(const TempoGrid& grid, double sample);
// "17.3" for bar 17 beat 3 at or before `sample`; "-" before the first beat.
std::string barBeatText(const TempoGrid& grid, double sample);

// m:ss[.mmm] (seconds below 60, up to three decimals) as ms; false when it
// is not one.
bool parseClockMs(std::string_view text, uint32_t* ms);
// The first sample whose script time (samplesToMs) is `ms`; past 32 bits
// for the last few ms a uint32_t holds.
uint64_t clockSample(uint32_t ms);

// A script time, written as samples (95250, a leading "+" or zeros allowed),
// m:ss.mmm (1:35.250, the first sample of that ms) or bBAR[.BEAT[+TICKS]]
// (b17, b17.3, b17.3+480: ticks are 1/960 beat) on `grid`. False with
// `error` saying what is wrong (the caller names the field and token);
// `needsGrid` (may be null) is set for a bar time without a grid.
bool readScriptTime(std::string_view token, const TempoGrid& grid, uint32_t* sample, std::string* error,
                    bool* needsGrid = nullptr);
// `sample` written in the form of `written` (a time readScriptTime took): a
// sample count keeps its "+" and its zeros as padding, m:ss.mmm keeps its
// decimals where they suffice, a bar time stays a bar time (with ticks off
// the beat, to the nearest tick). A bar time before bar 1 or without a grid
// falls back to samples.
std::string writeScriptTime(std::string_view written, uint32_t sample, const TempoGrid& grid);
// A music time as people read it: m:ss.mmm.
std::string clockText(uint32_t ms);

// What the detection found: tempo, how sure, and every beat of the track from
// the first one on.
struct TempoReading {
  TempoGrid grid;
  double confidence = 0;          // gridConfidence of the grid, 0 to 1
  std::vector<double> beatsMs;    // every beat from the first to the end of the track
  std::vector<double> onsets;     // where sounds start, in samples, in order
  std::vector<double> strengths;  // how strongly each of them starts
  std::vector<float> lowEnergy;   // energy below about 120 Hz, per 256 samples
};

// Every beat of `grid` from its first to `frames` samples, in ms.
std::vector<double> gridBeatsMs(const TempoGrid& grid, size_t frames);
// How well `grid` sits on the track: the share of its beats with an onset
// within 35 ms (or an eighth of a beat), times how its phase fares against
// every other phase of the same tempo (onset strength and the low band's
// rises where the grid puts its beats); a grid off the beat by more than an
// eighth of one scores well below the true one.
double gridConfidence(const TempoGrid& grid, const TempoReading& reading, size_t frames);

// A tempo a person would write for the reading: a whole BPM, else one
// decimal, whose grid (its first beat set to match the reading's in the
// middle of the track) stays within `maxDriftMs` of the reading's grid from
// the first beat to the end of the track. False when neither does; `driftMs`
// is the largest distance of the one returned.
bool roundTempo(const TempoReading& reading, size_t frames, double maxDriftMs, TempoGrid* rounded,
                double* driftMs);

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
