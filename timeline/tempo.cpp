// Tempo grid arithmetic and tempo detection. aubio finds the onsets (where a
// sound starts) and follows the beat; its beat times wobble by a few ms and
// its tempo is a rounded figure, so the grid is then fitted to the onsets: the
// period by the alignment of all onsets over the whole track, the phase and
// the exact period by least squares over the onsets that fall on the grid.
#include "timeline/tempo.h"

#include "platform/text.h"
#include "timeline/script.h"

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


int64_t gridSample(const TempoGrid& grid, int64_t index, int64_t ticks) {
  const double beats = double(index) + double(ticks) / kTicksPerBeat;
  return int64_t(std::floor(grid.firstSample + beats * beatLength(grid) + 0.5));
}

int64_t beatIndexAt(const TempoGrid& grid, double sample) {
  const int64_t at = int64_t(std::floor(sample));
  // A first guess, then settled on the rounded grid points themselves.
  int64_t k = int64_t(std::floor((double(at) + 0.5 - grid.firstSample) / beatLength(grid)));
  while (gridSample(grid, k) > at) --k;
  while (gridSample(grid, k + 1) <= at) ++k;
  return k;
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

bool parseClockMs(std::string_view text, uint32_t* ms) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  size_t point = text.find('.', colon);
  std::string_view seconds = text.substr(colon + 1, point == std::string_view::npos ? point : point - colon - 1);
  uint64_t m = 0, s = 0, fraction = 0;
  if (!parseDigits(text.substr(0, colon), 71582, &m) || seconds.size() != 2 || !parseDigits(seconds, 59, &s)) return false;
  if (point != std::string_view::npos) {
    std::string_view decimals = text.substr(point + 1);
    if (decimals.empty() || decimals.size() > 3 || !parseDigits(decimals, 999, &fraction)) return false;
    for (size_t i = decimals.size(); i < 3; ++i) fraction *= 10;
  }
  uint64_t total = (m * 60 + s) * 1000 + fraction;
  if (total > 0xffffffffull) return false;
  *ms = uint32_t(total);
  return true;
}

uint64_t clockSample(uint32_t ms) {
  // Near ms x 44.1; script times read to ms through a single-precision
  // factor, so the first sample of the ms is settled on that reading.
  uint64_t at = uint64_t(ms) * 441 / 10;
  if (at + 2 > 0xffffffffu) return (uint64_t(ms) * 441 + 9) / 10;
  while (at > 0 && samplesToMs(uint32_t(at - 1)) >= ms) --at;
  while (samplesToMs(uint32_t(at)) < ms) ++at;
  return at;
}

namespace {

// bBAR[.BEAT[+TICKS]] taken apart; false when it is not that shape.
bool splitBarTime(std::string_view token, uint64_t* bar, uint64_t* beat, uint64_t* ticks, bool* hasBeat) {
  if (token.size() < 2 || token[0] != 'b') return false;
  token.remove_prefix(1);
  size_t plus = token.find('+');
  *ticks = 0;
  if (plus != std::string_view::npos) {
    if (!parseDigits(token.substr(plus + 1), 1000000, ticks)) return false;
    token = token.substr(0, plus);
  }
  size_t point = token.find('.');
  *hasBeat = point != std::string_view::npos;
  *beat = 1;
  if (*hasBeat && !parseDigits(token.substr(point + 1), 1000, beat)) return false;
  if (plus != std::string_view::npos && !*hasBeat) return false;
  return parseDigits(token.substr(0, point), 10000000, bar);
}

int decimalsOf(std::string_view clock) {
  size_t point = clock.find('.', clock.find(':'));
  return point == std::string_view::npos ? 0 : int(clock.size() - point - 1);
}

}  // namespace

bool readScriptTime(std::string_view token, const TempoGrid& grid, uint32_t* sample, std::string* error,
                    bool* needsGrid) {
  if (!token.empty() && token[0] == 'b') {
    uint64_t bar = 0, beat = 1, ticks = 0;
    bool hasBeat = false;
    if (!splitBarTime(token, &bar, &beat, &ticks, &hasBeat)) {
      *error = "a bar time is bBAR[.BEAT[+TICKS]]";
      return false;
    }
    if (!hasGrid(grid)) {
      if (needsGrid) *needsGrid = true;
      *error = "a bar time needs the script's \"// tempo BPM\" line";
      return false;
    }
    if (bar == 0 || beat == 0 || beat > uint64_t(grid.beatsPerBar)) {
      *error = "bars count from 1, beats from 1 to " + std::to_string(grid.beatsPerBar);
      return false;
    }
    if (ticks >= uint64_t(kTicksPerBeat)) {
      *error = "ticks run from 0 to " + std::to_string(kTicksPerBeat - 1) + " (1/960 beat)";
      return false;
    }
    int64_t at = gridSample(grid, int64_t((bar - 1) * uint64_t(grid.beatsPerBar) + beat - 1), int64_t(ticks));
    if (at < 0 || at > int64_t(0xffffffffu)) {
      *error = "lies outside the samples a script holds, 0 to 4294967295";
      return false;
    }
    *sample = uint32_t(at);
    return true;
  }
  if (token.find(':') != std::string_view::npos) {
    uint32_t ms = 0;
    if (!parseClockMs(token, &ms)) {
      *error = "a clock time is m:ss.mmm";
      return false;
    }
    uint64_t at = clockSample(ms);
    if (at > 0xffffffffu) {
      *error = "lies outside the samples a script holds, 0 to 4294967295";
      return false;
    }
    *sample = uint32_t(at);
    return true;
  }
  if (!parseUnsigned32(token, sample)) {
    *error = "samples are 0 to 4294967295";
    return false;
  }
  return true;
}

std::string writeScriptTime(std::string_view written, uint32_t sample, const TempoGrid& grid) {
  char text[96];
  if (written.find(':') != std::string_view::npos) {
    const uint32_t ms = samplesToMs(sample);
    int decimals = decimalsOf(written);
    const uint32_t unit = decimals == 0 ? 1000 : decimals == 1 ? 100 : decimals == 2 ? 10 : 1;
    if (ms % unit != 0) decimals = 3;
    std::snprintf(text, sizeof text, "%u:%02u", ms / 60000, ms / 1000 % 60);
    std::string out = text;
    if (decimals > 0) {
      std::snprintf(text, sizeof text, ".%03u", ms % 1000);
      out += std::string(text).substr(0, size_t(decimals) + 1);
    }
    return out;
  }
  uint64_t bar = 0, beat = 1, ticks = 0;
  bool hasBeat = false;
  if (splitBarTime(written, &bar, &beat, &ticks, &hasBeat) && hasGrid(grid)) {
    // The nearest tick; a grid point's own sample is its beat exactly.
    int64_t k = beatIndexAt(grid, double(sample));
    int64_t t = 0;
    if (gridSample(grid, k) != int64_t(sample)) {
      const int64_t ticks = std::llround((double(sample) - grid.firstSample) / beatLength(grid) * kTicksPerBeat);
      k = ticks >= 0 ? ticks / kTicksPerBeat : -1;
      t = ticks - k * kTicksPerBeat;
    }
    if (k >= 0) {
      const long long b = static_cast<long long>(k / grid.beatsPerBar + 1);
      const int inBar = int(k % grid.beatsPerBar) + 1;
      if (t != 0)
        std::snprintf(text, sizeof text, "b%lld.%d+%lld", b, inBar, static_cast<long long>(t));
      else if (!hasBeat && inBar == 1)
        std::snprintf(text, sizeof text, "b%lld", b);
      else
        std::snprintf(text, sizeof text, "b%lld.%d", b, inBar);
      return text;
    }
  }
  // Samples: a leading "+" stays, and so does a run of leading zeros, as
  // padding to the same width.
  if (!written.empty() && written[0] == 'b') written = {};
  std::string sign;
  if (!written.empty() && written[0] == '+') {
    sign = "+";
    written.remove_prefix(1);
  }
  std::string digits = std::to_string(sample);
  if (written.size() > 1 && written[0] == '0' && digits.size() < written.size())
    digits.insert(0, written.size() - digits.size(), '0');
  return sign + digits;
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

  std::sort(onsets.begin(), onsets.end(), [](const Onset& a, const Onset& b) { return a.sample < b.sample; });
  for (const Onset& o : onsets) {
    reading->onsets.push_back(o.sample);
    reading->strengths.push_back(o.strength);
  }
  reading->lowEnergy = std::move(analysis.lowEnergy);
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
  reading->confidence = gridConfidence(reading->grid, *reading, frames);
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

double gridConfidence(const TempoGrid& grid, const TempoReading& reading, size_t frames) {
  if (!hasGrid(grid)) return 0;
  const double period = beatLength(grid);
  const double tolerance = gridTolerance(period);
  size_t beats = 0, onBeat = 0;
  for (int64_t b = 0;; ++b) {
    double at = beatSample(grid, b);
    if (at >= double(frames)) break;
    ++beats;
    if (onsetNear(reading.onsets, at, tolerance)) ++onBeat;
  }
  if (beats == 0) return 0;
  // The grid's phase against the others of its tempo, a 32nd of a beat
  // apart: onset strength near each (a soft window, so a few ms of onset
  // jitter do not split a beat) and the low band's rises on it. Off-beat hats
  // may be the strongest onsets, so both count, each against its own best.
  constexpr int kPhases = 32;
  const double window = period / 16;
  double onsetAt[kPhases] = {}, lowAt[kPhases] = {};
  for (size_t i = 0; i < reading.onsets.size(); ++i) {
    const double strength = i < reading.strengths.size() ? reading.strengths[i] : 1.0;
    for (int j = 0; j < kPhases; ++j) {
      double d = std::fabs(wrapped(reading.onsets[i] - grid.firstSample - j * period / kPhases, period));
      if (d < window) onsetAt[j] += strength * (1 - d / window);
    }
  }
  for (int j = 0; j < kPhases; ++j) lowAt[j] = lowRise(reading.lowEnergy, grid.firstSample + j * period / kPhases, period);
  const double onsetBest = *std::max_element(onsetAt, onsetAt + kPhases);
  const double lowBest = *std::max_element(lowAt, lowAt + kPhases);
  auto salience = [&](int j) {
    return (onsetBest > 0 ? onsetAt[j] / onsetBest : 0) + (lowBest > 0 ? lowAt[j] / lowBest : 0);
  };
  double best = 0;
  for (int j = 0; j < kPhases; ++j) best = std::max(best, salience(j));
  const double phaseShare = best > 0 ? salience(0) / best : 1;
  return double(onBeat) / double(beats) * phaseShare;
}

bool roundTempo(const TempoReading& reading, size_t frames, double maxDriftMs, TempoGrid* rounded,
                double* driftMs) {
  const TempoGrid& exact = reading.grid;
  if (!hasGrid(exact) || double(frames) <= exact.firstSample) return false;
  const double beats = (double(frames) - exact.firstSample) / beatLength(exact);
  const double middle = std::floor(beats / 2);
  for (double bpm : {std::round(exact.bpm), std::round(exact.bpm * 10) / 10}) {
    if (bpm < 1) continue;
    TempoGrid grid = exact;
    grid.bpm = bpm;
    grid.firstSample = beatSample(exact, int64_t(middle)) - middle * beatLength(grid);
    // Two straight lines: the distance is largest at one end.
    double drift = std::max(std::fabs(grid.firstSample - exact.firstSample),
                            std::fabs(beatSample(grid, int64_t(beats)) - beatSample(exact, int64_t(beats))));
    drift = drift * 1000 / kGridRate;
    if (drift <= maxDriftMs) {
      grid.firstSample = std::max(0.0, grid.firstSample);
      *rounded = grid;
      *driftMs = drift;
      return true;
    }
  }
  return false;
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
