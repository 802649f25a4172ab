// Mastering: gentle saturation, peak normalisation and 16-bit conversion,
// plus the WAV container for listening copies.
#include <algorithm>
#include <cmath>

#include "tools/songsynth/synth.h"

namespace songsynth {

namespace {
// Shapes a float stereo mix, scales it to a target peak and interleaves it as 16-bit samples,
// which can then be wrapped as a WAV file. The peak is taken across both channels, so they get the
// same gain and the stereo balance holds. It is measured before saturation and again after it.
float peakOf(const Mix& mix) {
  float peak = 0.0f;
  for (float v : mix.left) peak = std::max(peak, std::fabs(v));
  for (float v : mix.right) peak = std::max(peak, std::fabs(v));
  return peak;
}
}  // namespace

MasterInfo masterMix(const Song& song, Mix* mix, float targetDb, std::vector<int16_t>* pcm) {
  MasterInfo info;
  info.rawPeak = peakOf(*mix);
  if (info.rawPeak > 0.0f && song.drive > 1.0f) {
    // Saturate relative to the peak, so the drive means the same at any mix level.
    float norm = 1.0f / info.rawPeak, out = 1.0f / std::tanh(song.drive);
    // Dividing by tanh(drive) keeps the peak at 1 while lifting quieter samples: with drive 2,
    // half the peak becomes 0.79.
    for (float& v : mix->left) v = std::tanh(song.drive * v * norm) * out;
    for (float& v : mix->right) v = std::tanh(song.drive * v * norm) * out;
  }
  float peak = peakOf(*mix);
  // A target of -2.5 dB gives a peak of about 0.75. Silence gets gain 0 instead of a division by
  // zero.
  float gain = peak > 0.0f ? std::pow(10.0f, targetDb / 20.0f) / peak : 0.0f;
  size_t n = mix->left.size();
  pcm->resize(n * 2);
  int top = 0;
  for (size_t i = 0; i < n; i++) {
    long l = std::lround(mix->left[i] * gain * 32767.0f);
    long r = std::lround(mix->right[i] * gain * 32767.0f);
    (*pcm)[2 * i] = static_cast<int16_t>(std::clamp(l, -32768L, 32767L));
    (*pcm)[2 * i + 1] = static_cast<int16_t>(std::clamp(r, -32768L, 32767L));
    top = std::max({top, static_cast<int>(std::labs(l)), static_cast<int>(std::labs(r))});
  }
  info.peakDb = top > 0 ? 20.0f * std::log10(top / 32768.0f) : -200.0f;
  return info;
}

std::string wavBytes(const std::vector<int16_t>& pcm) {
  auto le = [](std::string* s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) s->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
  std::string out = "RIFF";
  // The size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk, 8 for the
  // data header, then the samples.
  le(&out, 36 + data, 4);
  out += "WAVEfmt ";
  le(&out, 16, 4);
  le(&out, 1, 2);  // PCM
  le(&out, 2, 2);
  le(&out, kSampleRate, 4);
  le(&out, kSampleRate * 4, 4);
  le(&out, 4, 2);
  le(&out, 16, 2);
  out += "data";
  le(&out, data, 4);
  for (int16_t v : pcm) le(&out, static_cast<uint16_t>(v), 2);
  return out;
}

}  // namespace songsynth
