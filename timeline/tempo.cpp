// Tempo grid arithmetic and tempo detection. aubio finds the onsets (where a
// sound starts) and follows the beat; its beat times wobble by a few ms and
// its tempo is a rounded figure, so the grid is then fitted to the onsets: the
// period by the alignment of all onsets over the whole track, the phase and
// the exact period by least squares over the onsets that fall on the grid.
#include "timeline/tempo.h"

#include "platform/text.h"

#ifdef __EMSCRIPTEN__
using uint_t = unsigned int;  // aubio's
#else
#include <aubio/aubio.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <complex>
#include <cstdio>


int64_t beatIndexAt(const TempoGrid& grid, double sample) {
  return int64_t(std::floor((sample - grid.firstSample) / beatLength(grid) + 1e-9));
}

std::string barBeatText(const TempoGrid& grid, double sample) {
  if (!hasGrid(grid)) return "";
  int64_t index = beatIndexAt(grid, sample);
  if (index < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%d", static_cast<long long>(index / grid.beatsPerBar + 1),
                int(index % grid.beatsPerBar) + 1);
  return text;
}

namespace {

constexpr uint_t kOnsetWindow = 1024;
constexpr uint_t kOnsetHop = 256;
constexpr uint_t kTempoWindow = 1024;
constexpr uint_t kTempoHop = 512;
constexpr double kMinPreferredBpm = 80;
constexpr double kMaxPreferredBpm = 160;

struct Onset {
  double sample;
  double strength;
};

struct Analysis {
  std::vector<Onset> onsets;
  std::vector<float> lowEnergy;  // energy below about 120 Hz, per onset hop
  std::vector<double> beats;  // aubio's beat times in samples
  double bpm = 0;             // aubio's own tempo figure
};

bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

#ifdef __EMSCRIPTEN__
// The browser build has no onset detector (detectTempo says so).
bool analyse(const int16_t*, size_t, Analysis*, const std::function<void(double)>&, const std::atomic<bool>*) {
  (void)kOnsetWindow, (void)kTempoWindow, (void)kTempoHop;
  return false;
}
#else
// One pass over the track, mono, feeding both detectors hop by hop. False
// when `stop` ended it.
bool analyse(const int16_t* stereo, size_t frames, Analysis* out,
             const std::function<void(double)>& progress, const std::atomic<bool>* stop) {
  const uint_t rate = uint_t(kGridRate);
  aubio_onset_t* onset = new_aubio_onset("specflux", kOnsetWindow, kOnsetHop, rate);
  aubio_onset_set_minioi_ms(onset, 30);
  aubio_onset_set_threshold(onset, 0.2f);
  aubio_onset_set_silence(onset, -70);
  aubio_tempo_t* tempo = new_aubio_tempo("default", kTempoWindow, kTempoHop, rate);
  fvec_t* onsetIn = new_fvec(kOnsetHop);
  fvec_t* onsetOut = new_fvec(1);
  fvec_t* tempoIn = new_fvec(kTempoHop);
  fvec_t* tempoOut = new_fvec(1);
  size_t lastShown = 0;
  // Two one-pole low-pass stages: what is left is mostly the kick drum.
  const double lowPass = 1 - std::exp(-2 * M_PI * 120 / kGridRate);
  double low1 = 0, low2 = 0;
  bool whole = true;
  for (size_t at = 0; at + kOnsetHop <= frames; at += kOnsetHop) {
    if (stopped(stop)) {
      whole = false;
      break;
    }
    double energy = 0;
    for (uint_t i = 0; i < kOnsetHop; ++i) {
      const int16_t* pair = stereo + 2 * (at + i);
      smpl_t mono = smpl_t((int(pair[0]) + int(pair[1])) / 65536.0);
      low1 += lowPass * (mono - low1);
      low2 += lowPass * (low1 - low2);
      energy += low2 * low2;
      onsetIn->data[i] = mono;
      tempoIn->data[(at / kOnsetHop % 2) * kOnsetHop + i] = mono;
    }
    out->lowEnergy.push_back(float(energy));
    aubio_onset_do(onset, onsetIn, onsetOut);
    if (onsetOut->data[0] != 0)
      out->onsets.push_back({double(aubio_onset_get_last(onset)),
                             double(aubio_onset_get_descriptor(onset))});
    if (at / kOnsetHop % 2 == 1) {
      aubio_tempo_do(tempo, tempoIn, tempoOut);
      if (tempoOut->data[0] != 0) out->beats.push_back(double(aubio_tempo_get_last(tempo)));
    }
    if (progress && at - lastShown >= frames / 100 + 1) {
      progress(double(at) / double(frames));
      lastShown = at;
    }
  }
  out->bpm = aubio_tempo_get_bpm(tempo);
  del_fvec(onsetIn);
  del_fvec(onsetOut);
  del_fvec(tempoIn);
  del_fvec(tempoOut);
  del_aubio_onset(onset);
  del_aubio_tempo(tempo);
  return whole;
}
#endif

// The tempos aubio suggests: the median gap between its beats and its own
// figure. Either may be off by a simple ratio (a beat tracker locks onto half,
// double or three halves of the beat as easily), so those are tried too.
std::vector<double> candidateBpms(const Analysis& analysis) {
  std::vector<double> seeds;
  std::vector<double> gaps;
  for (size_t i = 1; i < analysis.beats.size(); ++i)
    if (analysis.beats[i] > analysis.beats[i - 1]) gaps.push_back(analysis.beats[i] - analysis.beats[i - 1]);
  if (gaps.size() >= 8) {
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    seeds.push_back(kGridRate * 60.0 / gaps[gaps.size() / 2]);
  }
  if (analysis.bpm > 0) seeds.push_back(analysis.bpm);
  std::vector<double> out;
  for (double seed : seeds) {
    for (double ratio : {1.0, 1.5, 2.0 / 3.0, 4.0 / 3.0, 0.75}) {
      double bpm = seed * ratio;
      if (!(bpm > 0) || !std::isfinite(bpm)) continue;
      while (bpm < kMinPreferredBpm) bpm *= 2;
      while (bpm > kMaxPreferredBpm) bpm /= 2;
      bool known = false;
      for (double o : out) known = known || std::fabs(o - bpm) < 0.5;
      if (!known) out.push_back(bpm);
    }
  }
  return out;
}

// How well the onsets line up on a grid of half beats of `period`: beats and
// off-beats both count, so a loud off-beat cannot pull the tempo.
std::complex<double> halfBeatAlignment(const std::vector<Onset>& onsets, double period) {
  std::complex<double> sum = 0;
  const double step = 4 * M_PI / period;
  for (const Onset& o : onsets) sum += o.strength * std::polar(1.0, step * o.sample);
  return sum;
}

double wrapped(double offset, double period) {
  double r = std::fmod(offset, period);
  if (r < -period / 2) r += period;
  if (r > period / 2) r -= period;
  return r;
}

// The period with the best alignment near `bpm`, coarse then fine.
double bestPeriod(const std::vector<Onset>& onsets, double bpm) {
  double best = bpm;
  double bestScore = -1;
  for (double step : {0.01, 0.001}) {
    double centre = best;
    double span = step == 0.01 ? bpm * 0.03 : 0.02;
    for (double b = centre - span; b <= centre + span; b += step) {
      double score = std::abs(halfBeatAlignment(onsets, kGridRate * 60.0 / b));
      if (score > bestScore) {
        bestScore = score;
        best = b;
      }
    }
  }
  return kGridRate * 60.0 / best;
}

// Onset strength within `tolerance` of the grid phase + k * period.
double strengthOnGrid(const std::vector<Onset>& onsets, double phase, double period,
                      double tolerance) {
  double sum = 0;
  for (const Onset& o : onsets)
    if (std::fabs(wrapped(o.sample - phase, period)) < tolerance) sum += o.strength;
  return sum;
}

// Least squares of onset time against beat number over the onsets near the
// grid; moves phase and period onto them.
void fitGrid(const std::vector<Onset>& onsets, double tolerance, double* phase, double* period) {
  for (int round = 0; round < 3; ++round) {
    double n = 0, sk = 0, st = 0, skk = 0, skt = 0;
    for (const Onset& o : onsets) {
      double k = std::round((o.sample - *phase) / *period);
      double residual = o.sample - (*phase + k * *period);
      if (std::fabs(residual) >= tolerance) continue;
      n += 1;
      sk += k;
      st += o.sample;
      skk += k * k;
      skt += k * o.sample;
    }
    double det = n * skk - sk * sk;
    if (n < 8 || det <= 0) return;
    *period = (n * skt - sk * st) / det;
    *phase = (st - *period * sk) / n;
  }
}

// How much the low band's energy rises across the grid's beats.
double lowRise(const std::vector<float>& energy, double phase, double period) {
  double sum = 0;
  for (double at = std::fmod(phase, period) + (phase < 0 ? period : 0); ; at += period) {
    size_t hop = size_t(at / kOnsetHop);
    if (hop + 3 >= energy.size()) break;
    if (hop < 2) continue;
    double before = energy[hop - 2] + energy[hop - 1];
    double after = energy[hop + 1] + energy[hop + 2];
    if (after > before) sum += after - before;
  }
  return sum;
}

bool onsetNear(const std::vector<double>& onsets, double sample, double tolerance) {
  auto it = std::lower_bound(onsets.begin(), onsets.end(), sample - tolerance);
  return it != onsets.end() && *it <= sample + tolerance;
}

double gridTolerance(double period) { return std::min(period / 8, kGridRate * 0.035); }

}  // namespace

bool detectTempo(const int16_t* stereo, size_t frames, TempoReading* reading, std::string* error,
                 const std::function<void(double)>& progress, const std::atomic<bool>* stop) {
  *reading = TempoReading{};
  if (frames < size_t(kGridRate) * 4) {
    *error = "the track is shorter than 4 s";
    return false;
  }
#ifdef __EMSCRIPTEN__
  *error = "the browser build does not look for a tempo in the track";
  return false;
#endif
  Analysis analysis;
  if (!analyse(stereo, frames, &analysis, progress, stop)) {
    *error = "stopped";
    return false;
  }
  std::vector<double> candidates = candidateBpms(analysis);
  if (candidates.empty() || analysis.onsets.size() < 16) {
    *error = "no beat found";
    return false;
  }
  std::vector<Onset>& onsets = analysis.onsets;
  // The candidate on whose half-beat grid the onsets line up best.
  double total = 0;
  for (const Onset& o : onsets) total += o.strength;
  double period = 0, bestScore = -1;
  for (double bpm : candidates) {
    if (stopped(stop)) {
      *error = "stopped";
      return false;
    }
    double p = bestPeriod(onsets, bpm);
    double score = std::abs(halfBeatAlignment(onsets, p)) / total;
    if (score > bestScore) {
      bestScore = score;
      period = p;
    }
  }
  // The half-beat alignment fixes the phase up to half a beat; the beat is
  // where the stronger onsets are.
  double halfPhase = std::arg(halfBeatAlignment(onsets, period)) / (4 * M_PI) * period;
  double tolerance = gridTolerance(period);
  // The kick drum marks the beat in nearly all music, and the low band's rises
  // find it even where off-beat hats and bass are the stronger onsets; where
  // the low band says little, the onsets decide.
  double onLow = lowRise(analysis.lowEnergy, halfPhase, period);
  double offLow = lowRise(analysis.lowEnergy, halfPhase + period / 2, period);
  bool offBeat = strengthOnGrid(onsets, halfPhase + period / 2, period, tolerance) >
                 strengthOnGrid(onsets, halfPhase, period, tolerance);
  if (onLow > 1.5 * offLow)
    offBeat = false;
  else if (offLow > 1.5 * onLow)
    offBeat = true;
  double phase = offBeat ? halfPhase + period / 2 : halfPhase;
  fitGrid(onsets, tolerance, &phase, &period);

  for (const Onset& o : onsets) reading->onsets.push_back(o.sample);
  std::sort(reading->onsets.begin(), reading->onsets.end());
  const std::vector<double>& times = reading->onsets;

  // The first beat: the earliest grid beat that starts four in a row with an
  // onset on each (a pad or a fade-in before it does not count).
  const double endSample = double(frames);
  int64_t k = int64_t(std::ceil((-tolerance - phase) / period));
  int64_t first = INT64_MIN;
  for (; phase + double(k + 3) * period < endSample; ++k) {
    bool run = true;
    for (int j = 0; j < 4 && run; ++j) run = onsetNear(times, phase + double(k + j) * period, tolerance);
    if (run) {
      first = k;
      break;
    }
  }
  if (first == INT64_MIN) {
    *error = "no beat found";
    return false;
  }
  reading->grid.bpm = kGridRate * 60.0 / period;
  reading->grid.firstSample = std::max(0.0, phase + double(first) * period);
  reading->beatsMs = gridBeatsMs(reading->grid, frames);
  reading->confidence = gridConfidence(reading->grid, times, frames);
  if (progress) progress(1.0);
  return true;
}

std::vector<double> gridBeatsMs(const TempoGrid& grid, size_t frames) {
  std::vector<double> beats;
  if (!hasGrid(grid)) return beats;
  for (int64_t b = 0;; ++b) {
    double at = beatSample(grid, b);
    if (at >= double(frames)) break;
    beats.push_back(at * 1000.0 / kGridRate);
  }
  return beats;
}

double gridConfidence(const TempoGrid& grid, const std::vector<double>& onsets, size_t frames) {
  if (!hasGrid(grid)) return 0;
  const double tolerance = gridTolerance(beatLength(grid));
  size_t beats = 0, onBeat = 0;
  for (int64_t b = 0;; ++b) {
    double at = beatSample(grid, b);
    if (at >= double(frames)) break;
    ++beats;
    if (onsetNear(onsets, at, tolerance)) ++onBeat;
  }
  return beats ? double(onBeat) / double(beats) : 0;
}

namespace {

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t begin = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > begin) out.push_back(text.substr(begin, i - begin));
  }
  return out;
}

// Digits, at most one point, no sign or exponent: what a demo maker writes.
bool plainDecimal(std::string_view token, double* value) {
  if (token.empty() || token.size() > 32) return false;
  int points = 0, digits = 0;
  for (char c : token) {
    if (c == '.')
      ++points;
    else if (c >= '0' && c <= '9')
      ++digits;
    else
      return false;
  }
  if (points > 1 || digits == 0) return false;
  *value = std::strtod(std::string(token).c_str(), nullptr);
  return true;
}

std::string quoted(std::string_view token) { return "\"" + std::string(token.substr(0, 40)) + "\""; }

}  // namespace

bool parseTempoLine(std::string_view rest, TempoGrid* grid, std::string* error) {
  std::vector<std::string_view> tokens = words(rest);
  TempoGrid read;
  if (tokens.empty()) {
    *error = "tempo line without a tempo (// tempo BPM [N/D] [FIRST])";
    return false;
  }
  if (!plainDecimal(tokens[0], &read.bpm) || read.bpm < 1 || read.bpm > 1000) {
    *error = "bad tempo " + quoted(tokens[0]) + " (beats a minute, 1 to 1000)";
    return false;
  }
  size_t next = 1;
  if (next < tokens.size() && tokens[next].find('/') != std::string_view::npos) {
    std::string_view sig = tokens[next];
    size_t slash = sig.find('/');
    uint64_t n = 0, d = 0;
    if (!parseDigits(sig.substr(0, slash), 32, &n) || n == 0 ||
        !parseDigits(sig.substr(slash + 1), 32, &d) || (d & (d - 1)) != 0 || d == 0) {
      *error = "bad time signature " + quoted(sig) + " (N/D: 1 to 32 beats of a 1/1 to 1/32 note)";
      return false;
    }
    read.beatsPerBar = int(n);
    read.beatUnit = int(d);
    ++next;
  }
  if (next < tokens.size()) {
    uint64_t first = 0;
    if (!parseDigits(tokens[next], 0xffffffffu, &first)) {
      *error = "bad first beat " + quoted(tokens[next]) + " (a sample, 0 to 4294967295)";
      return false;
    }
    read.firstSample = double(first);
    ++next;
  }
  if (next < tokens.size()) {
    *error = "unexpected " + quoted(tokens[next]) + " after the tempo (// tempo BPM [N/D] [FIRST])";
    return false;
  }
  *grid = read;
  return true;
}

std::string clockText(uint32_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u.%03u", ms / 60000, ms / 1000 % 60, ms % 1000);
  return text;
}
