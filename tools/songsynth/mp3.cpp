// MP3 encoding with libmp3lame (CBR 192 kbit/s, 44.1 kHz joint stereo, fixed
// quality and no tags that vary, so the same PCM always gives the same bytes),
// and a gapless decode with libmpg123 to measure the peak a player will see.
#include <lame/lame.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
  int err = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) {
    *error = "mpg123_new failed";
    return false;
  }
  mpg123_param(mh, MPG123_FLAGS, MPG123_FORCE_STEREO | MPG123_QUIET | MPG123_GAPLESS, 0);
  mpg123_format_none(mh);
  mpg123_format(mh, kSampleRate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
  bool ok = mpg123_open_feed(mh) == MPG123_OK;
  int peak = 0;
  int64_t samples = 0;
  std::vector<unsigned char> out(65536);
  size_t done = 0;
  int rc = ok ? mpg123_decode(mh, mp3.data(), mp3.size(), out.data(), out.size(), &done) : MPG123_ERR;
  while (ok) {
    const int16_t* pcm = reinterpret_cast<const int16_t*>(out.data());
    for (size_t i = 0; i < done / 2; i++) peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
    samples += static_cast<int64_t>(done / 2);
    if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) break;
    if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) ok = false;
    else rc = mpg123_decode(mh, nullptr, 0, out.data(), out.size(), &done);
  }
  mpg123_delete(mh);
  if (!ok || samples == 0) {
    *error = "the encoded track does not decode";
    return false;
  }
  *peakDb = peak > 0 ? 20.0f * std::log10(peak / 32768.0f) : -200.0f;
  *frames = samples / 2;
  return true;
}

}  // namespace songsynth
