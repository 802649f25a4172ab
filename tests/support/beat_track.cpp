// Synthesized drum tracks with a known grid, mixed in floating point.
#include "tests/support/beat_track.h"

#include <algorithm>
#include <cmath>

namespace {

// Builds test music by adding decaying drum and bass sounds into one mono buffer of doubles, then
// clamps it and writes each value to both channels as 16-bit samples. The add functions stop at
// the buffer's end, so sounds may overlap or start near or past it. One Noise generator with a
// fixed seed passes through snares and hats in turn, so the same plan gives the same track again.
constexpr double kRate = 44100.0;

struct Noise {
  uint32_t state = 12345;
  // The state wraps at 32 bits; its upper 24 bits are scaled to the range from -1 up to but not
  // including 1.
  double next() {
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 24) * 2.0 - 1.0;
  }
};

void addKick(std::vector<double>* mix, size_t at) {
  double phase = 0;
  for (size_t i = 0; i < size_t(0.3 * kRate) && at + i < mix->size(); ++i) {
    double t = i / kRate;
    // The pitch falls from 140 Hz towards 50 Hz. Adding up the phase sample by sample keeps the
    // sine continuous while it does.
    double freq = 50 + 90 * std::exp(-t * 30);
    phase += 2 * M_PI * freq / kRate;
    (*mix)[at + i] += 0.8 * std::sin(phase) * std::exp(-t * 12);
  }
}

void addSnare(std::vector<double>* mix, size_t at, Noise* noise) {
  for (size_t i = 0; i < size_t(0.2 * kRate) && at + i < mix->size(); ++i) {
    double t = i / kRate;
    (*mix)[at + i] += (0.45 * noise->next() + 0.25 * std::sin(2 * M_PI * 190 * t)) * std::exp(-t * 25);
  }
}

void addHat(std::vector<double>* mix, size_t at, Noise* noise) {
  double last = 0;
  for (size_t i = 0; i < size_t(0.05 * kRate) && at + i < mix->size(); ++i) {
    double t = i / kRate;
    double n = noise->next();
    (*mix)[at + i] += 0.2 * (n - last) * std::exp(-t * 90);  // a difference: only the highs
    last = n;
  }
}

void addBass(std::vector<double>* mix, size_t at, double freq, double length) {
  for (size_t i = 0; i < size_t(length * kRate) && at + i < mix->size(); ++i) {
    double t = i / kRate;
    double saw = 2 * std::fmod(freq * t, 1.0) - 1;
    (*mix)[at + i] += 0.18 * saw * std::min(1.0, t * 200) * std::exp(-t * 4);
  }
}

// A soft chord that swells in over the time before the first beat.
void addPad(std::vector<double>* mix, double untilSec) {
  const double freqs[] = {220, 277.18, 329.63};
  for (size_t i = 0; i < size_t(untilSec * kRate) && i < mix->size(); ++i) {
    double t = i / kRate;
    double swell = t / untilSec;
    double v = 0;
    for (double f : freqs) v += std::sin(2 * M_PI * f * t);
    (*mix)[i] += 0.08 * swell * v;
  }
}

}  // namespace

std::vector<double> beatTrackBeatsMs(const BeatTrackPlan& plan) {
  std::vector<double> beats;
  const double beat = 60.0 / plan.bpm;
  // Steps by the same additions as makeBeatTrack, so the times match the beats it places: at 120
  // bpm from 0 they are 0, 500, 1000 ms.
  for (double t = plan.firstBeatSec; t < plan.seconds; t += beat) beats.push_back(t * 1000.0);
  return beats;
}

std::vector<int16_t> makeBeatTrack(const BeatTrackPlan& plan) {
  std::vector<double> mix(size_t(plan.seconds * kRate), 0.0);
  Noise noise;
  if (plan.firstBeatSec > 0) addPad(&mix, plan.firstBeatSec);
  const double beat = 60.0 / plan.bpm;
  const double bassNotes[] = {55, 55, 65.41, 73.42};
  int index = 0;
  for (double t = plan.firstBeatSec; t < plan.seconds; t += beat, ++index) {
    size_t at = size_t(std::lround(t * kRate));
    if (index % 2 == 0)
      addKick(&mix, at);
    else
      addSnare(&mix, at, &noise);
    // Each table entry holds for four beats: beats 0 to 7 play 55 Hz, 8 to 11 play 65.41, 12 to 15
    // play 73.42, then the cycle repeats.
    addBass(&mix, at, bassNotes[index / 4 % 4], beat * 0.8);
    addHat(&mix, size_t(std::lround((t + beat / 2) * kRate)), &noise);
  }
  std::vector<int16_t> pcm(mix.size() * 2);
  for (size_t i = 0; i < mix.size(); ++i) {
    double v = std::clamp(mix[i], -1.0, 1.0) * 26000;
    pcm[2 * i] = pcm[2 * i + 1] = int16_t(std::lround(v));
  }
  return pcm;
}
