// MP3 encoding with libmp3lame (CBR 192 kbit/s, 44.1 kHz joint stereo, fixed
// quality and no tags that vary, so the same PCM always gives the same bytes),
// and the player's own decode to measure the peak it will see.
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "timeline/music.h"
#include "tools/songsynth/synth.h"

namespace songsynth {

bool encodeMp3(const std::vector<int16_t>& pcm, std::vector<uint8_t>* mp3, std::string* error) {
  lame_global_flags* gf = lame_init();
  if (!gf) {
    *error = "lame_init failed";
    return false;
  }
  lame_set_in_samplerate(gf, kSampleRate);
  lame_set_out_samplerate(gf, kSampleRate);
  lame_set_num_channels(gf, 2);
  lame_set_mode(gf, JOINT_STEREO);
  lame_set_VBR(gf, vbr_off);
  lame_set_brate(gf, 192);
  lame_set_quality(gf, 3);
  // The info frame carries the encoder delay and padding, so decoders can trim them.
  lame_set_bWriteVbrTag(gf, 1);
  if (lame_init_params(gf) < 0) {
    lame_close(gf);
    *error = "lame_init_params failed";
    return false;
  }
  const int frames = static_cast<int>(pcm.size() / 2);
  const int chunk = 1152 * 64;
  std::vector<unsigned char> buf(static_cast<size_t>(1.25 * chunk + 7200));
  mp3->clear();
  std::vector<short> l(chunk), r(chunk);
  for (int at = 0; at < frames; at += chunk) {
    int n = std::min(chunk, frames - at);
    for (int i = 0; i < n; i++) {
      l[i] = pcm[2 * (at + i)];
      r[i] = pcm[2 * (at + i) + 1];
    }
    int got = lame_encode_buffer(gf, l.data(), r.data(), n, buf.data(), static_cast<int>(buf.size()));
    if (got < 0) {
      lame_close(gf);
      *error = "lame_encode_buffer failed: " + std::to_string(got);
      return false;
    }
    mp3->insert(mp3->end(), buf.begin(), buf.begin() + got);
  }
  int got = lame_encode_flush(gf, buf.data(), static_cast<int>(buf.size()));
  if (got < 0) {
    lame_close(gf);
    *error = "lame_encode_flush failed";
    return false;
  }
  mp3->insert(mp3->end(), buf.begin(), buf.begin() + got);
  // The first frame was a placeholder for the info frame; fill it in now.
  size_t tagSize = lame_get_lametag_frame(gf, buf.data(), buf.size());
  if (tagSize > 0 && tagSize <= mp3->size()) std::copy(buf.begin(), buf.begin() + tagSize, mp3->begin());
  lame_close(gf);
  return true;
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
