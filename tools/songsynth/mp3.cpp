// The show's MP3 settings (CBR 192 kbit/s, 44.1 kHz joint stereo, fixed
// quality and no tags that vary, so the same PCM always gives the same bytes),
// and the player's own decode to measure the peak it will see.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "timeline/music.h"
#include "tools/media/mp3_write.h"
#include "tools/songsynth/synth.h"

namespace songsynth {

bool encodeMp3(const std::vector<int16_t>& pcm, std::vector<uint8_t>* mp3, std::string* error) {
  media::Mp3Settings settings;
  settings.sampleRate = kSampleRate;
  settings.channels = 2;
  settings.kbps = 192;
  settings.quality = 3;
  // The info frame carries the encoder delay and padding, so decoders can trim them.
  settings.infoFrame = media::Mp3InfoFrame::filled;
  return media::encodeMp3(pcm, settings, mp3, error);
}

bool decodedPeak(const std::vector<uint8_t>& mp3, float* peakDb, int64_t* frames, std::string* error) {
  // Decoded exactly as the player decodes it.
  std::vector<int16_t> pcm;
  if (!decodeMp3(mp3.data(), uint32_t(mp3.size()), &pcm)) {
    *error = "the encoded track does not decode";
    return false;
  }
  int peak = 0;
  for (int16_t sample : pcm) peak = std::max(peak, std::abs(static_cast<int>(sample)));
  *peakDb = peak > 0 ? 20.0f * std::log10(peak / 32768.0f) : -200.0f;
  *frames = int64_t(pcm.size() / 2);
  return true;
}

}  // namespace songsynth
