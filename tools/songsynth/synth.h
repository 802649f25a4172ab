// songsynth: song data model, text parser, voice renderer, mastering and MP3
// encoding. The tool and its test share these functions.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace songsynth {

constexpr int kSampleRate = 44100;
constexpr int kStepsPerBar = 16;
constexpr int kBeatsPerBar = 4;

// What a song may ask for. Rendering time and memory grow with each of these,
// so they are bounded well above what a real song needs.
constexpr int kMaxRepeat = 1024;                         // N in "token*N"
constexpr int kMaxPatternSteps = 64 * kStepsPerBar;      // 64 bars
constexpr size_t kMaxPatternEvents = 8192;               // notes and hits in one pattern
constexpr size_t kMaxOscillators = 8;                    // osc lines of one instrument
constexpr int64_t kMaxSongSamples = 20 * 60 * int64_t{kSampleRate};  // 20 minutes
constexpr int64_t kMaxSongNotes = 500000;                // notes and hits the arrangement plays
// Sum over the played notes of their sounding time (release included) times
// their oscillator copies: the synthesizer's work.
constexpr double kMaxVoiceSeconds = 200000.0;

enum class Wave { Saw, Square, Sine, Triangle, Noise };

struct Osc {
  Wave wave = Wave::Saw;
  float level = 1.0f;
  float semi = 0.0f;    // semitones from the played note
  float detune = 0.0f;  // cents
  float pw = 0.5f;      // pulse width of the square
  int unison = 1;       // detuned copies
  float spread = 0.0f;  // cents between the outermost copies
  float width = 0.0f;   // stereo spread of the copies, 0..1
};

struct Adsr {
  float attack = 0.002f, decay = 0.1f, sustain = 1.0f, release = 0.05f;  // seconds, level
};

enum class FilterType { None, Low, High, Band };

struct Filter {
  FilterType type = FilterType::None;
  float cutoff = 20000.0f;  // Hz
  float res = 0.0f;         // 0..0.95
  float env = 0.0f;         // Hz added at full envelope and velocity
  float keytrack = 0.0f;    // 1 follows the note pitch fully
  int poles = 2;            // 2 or 4
  Adsr adsr;
};

enum class DrumKind { None, Kick, Snare, Clap, Hat };

struct Drum {
  DrumKind kind = DrumKind::None;
  float start = 150.0f, end = 45.0f, sweep = 0.04f;  // kick pitch sweep (Hz, Hz, s)
  float decay = 0.3f;                                // s
  float tone = 180.0f, body = 0.5f;                  // snare body (Hz, level)
  float noise = 1.0f;                                // noise level
  float click = 0.3f;                                // kick click level
  float drive = 1.0f;                                // kick saturation, 1 = none
};

struct Instrument {
  std::string name;
  int line = 0;
  std::vector<Osc> oscs;
  Drum drum;
  Adsr amp;
  Filter filter;
  float gate = 1.0f;  // share of the written length before release
  float vibRate = 0.0f, vibDepth = 0.0f, vibDelay = 0.0f;  // Hz, semitones, s
  float volume = 1.0f, pan = 0.0f, delaySend = 0.0f, reverbSend = 0.0f;
  float duck = 0.0f;       // how deep the sidechain pumps this track, 0..1
  bool sidechain = false;  // its hits drive the pump
};

// One note or hit of a pattern, in steps from the pattern start.
struct PatternEvent {
  int step = 0;
  int length = 1;
  int hits = 1;     // a step split into this many equal hits (drum rolls)
  int sub = 0;      // which of those hits this is
  int note = -1;    // MIDI note, -1 for an unpitched hit
  float velocity = 0.8f;
};

struct Pattern {
  std::string name;
  int line = 0;
  int steps = 0;  // whole bars
  std::vector<PatternEvent> events;
};

// A pattern looping on one instrument from bar `first` to bar `last` (0-based, inclusive).
struct Placement {
  int first = 0, last = 0;
  int instrument = 0, pattern = 0;
  int transpose = 0;
};

enum class RampParam { Volume, Cutoff };

// A multiplier moving from `from` to `to` across bars first..last; 1 outside.
struct Ramp {
  int first = 0, last = 0;
  int instrument = -1;  // -1: the master bus (volume only)
  RampParam param = RampParam::Volume;
  float from = 1.0f, to = 1.0f;
};

struct Song {
  std::string fileName;
  int tempo = 120;
  int bars = 0;
  int64_t beatSamples = 0, stepSamples = 0, barSamples = 0;
  std::vector<Instrument> instruments;
  std::vector<Pattern> patterns;
  std::vector<Placement> placements;
  std::vector<Ramp> ramps;
  float delayTime = 0.1875f;  // in bars
  float delayFeedback = 0.4f, delayTone = 4000.0f;
  float reverbSize = 0.7f, reverbDamp = 0.4f, reverbWidth = 1.0f;
  float drive = 1.0f;        // master soft saturation, 1 = none
  float duckTime = 0.25f;    // s the pump takes to recover
  int64_t lengthSamples() const { return bars * barSamples; }
};

// Parses song text. On failure returns false with "file:line: message 'token'".
bool parseSong(const std::string& text, const std::string& fileName, Song* song, std::string* error);
bool loadSong(const std::string& path, Song* song, std::string* error);

struct NoteEvent {
  int64_t start = 0, length = 0;  // samples
  int note = -1;
  float velocity = 0.8f;
};
// Every note the arrangement plays on one instrument, in time order.
std::vector<NoteEvent> scheduleNotes(const Song& song, int instrument);

struct Mix {
  std::vector<float> left, right;
};
// Renders samples [from, from + count) of the whole mix with effects, before mastering.
void renderSong(const Song& song, int64_t from, int64_t count, Mix* mix);

struct MasterInfo {
  float rawPeak = 0.0f;   // linear peak before mastering
  float peakDb = 0.0f;    // peak of the 16-bit result in dBFS
};
// Soft-saturates by the song's drive, scales the peak to targetDb and converts to 16-bit.
MasterInfo masterMix(const Song& song, Mix* mix, float targetDb, std::vector<int16_t>* pcm);

bool encodeMp3(const std::vector<int16_t>& pcm, std::vector<uint8_t>* mp3, std::string* error);
// Decodes the MP3 as a gapless player would and gives its peak and length in frames.
bool decodedPeak(const std::vector<uint8_t>& mp3, float* peakDb, int64_t* frames, std::string* error);
std::string wavBytes(const std::vector<int16_t>& pcm);

}  // namespace songsynth
