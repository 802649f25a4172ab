/*
 * Turns 16-bit PCM into an MP3 stream by splitting it into left and right blocks, passing each to
 * LAME and appending what comes back to the caller's vector. A flush then drains the encoder, and
 * the info frame can be patched over the start of the stream. Once the encoder exists, each
 * failure leaves through one helper that closes it.
 */
#include "tools/media/mp3_write.h"

#include <lame/lame.h>

#include <algorithm>

namespace media {

namespace {

// Returns false so that a caller can release the encoder, set the message and leave in one
// statement.
bool fail(lame_global_flags* gf, std::string* error, const std::string& what) {
  lame_close(gf);
  *error = what;
  return false;
}

}  // namespace

bool encodeMp3(const std::vector<int16_t>& pcm, const Mp3Settings& settings,
               std::vector<uint8_t>* mp3, std::string* error) {
  if (settings.channels != 1 && settings.channels != 2) {
    *error = "MP3 channels must be 1 or 2, not " + std::to_string(settings.channels);
    return false;
  }
  lame_global_flags* gf = lame_init();
  if (!gf) {
    *error = "lame_init failed";
    return false;
  }
  lame_set_in_samplerate(gf, settings.sampleRate);
  lame_set_out_samplerate(gf, settings.sampleRate);
  lame_set_num_channels(gf, settings.channels);
  lame_set_mode(gf, settings.channels == 2 ? JOINT_STEREO : MONO);
  lame_set_VBR(gf, vbr_off);
  lame_set_brate(gf, settings.kbps);
  if (settings.quality >= 0) lame_set_quality(gf, settings.quality);
  // With the tag on, LAME puts a placeholder frame first in the stream. Like the other settings,
  // this must precede lame_init_params.
  lame_set_bWriteVbrTag(gf, settings.infoFrame == Mp3InfoFrame::none ? 0 : 1);
  if (lame_init_params(gf) < 0) return fail(gf, error, "lame_init_params failed");

  const int channels = settings.channels;
  // Counts samples per channel; the division drops an incomplete last pair, so 5 stereo values
  // give 2 frames.
  const int frames = static_cast<int>(pcm.size() / size_t(channels));
  const int chunk = 1152 * 64;
  // LAME's worst case for one call is 1.25 * samples + 7200 bytes, here 92160 + 7200 = 99360 for
  // 73728 samples.
  std::vector<unsigned char> buf(static_cast<size_t>(1.25 * chunk + 7200));
  mp3->clear();
  std::vector<short> l(chunk), r(chunk);
  for (int at = 0; at < frames; at += chunk) {
    int n = std::min(chunk, frames - at);
    for (int i = 0; i < n; i++) {
      l[i] = pcm[size_t(channels) * (at + i)];
      // For mono the offset is 0, so the right block repeats the left; for stereo, frame 3 reads
      // values 6 and 7.
      r[i] = pcm[size_t(channels) * (at + i) + size_t(channels - 1)];
    }
    int got = lame_encode_buffer(gf, l.data(), r.data(), n, buf.data(), static_cast<int>(buf.size()));
    if (got < 0) return fail(gf, error, "lame_encode_buffer failed: " + std::to_string(got));
    mp3->insert(mp3->end(), buf.begin(), buf.begin() + got);
  }
  int got = lame_encode_flush(gf, buf.data(), static_cast<int>(buf.size()));
  if (got < 0) return fail(gf, error, "lame_encode_flush failed");
  mp3->insert(mp3->end(), buf.begin(), buf.begin() + got);
  // The tag's contents are complete only after the flush, and reading it needs the encoder still
  // open. It overwrites bytes in place, so the stream keeps its length.
  if (settings.infoFrame == Mp3InfoFrame::filled) {
    // The first frame was a placeholder for the info frame; fill it in now.
    size_t tagSize = lame_get_lametag_frame(gf, buf.data(), buf.size());
    if (tagSize > 0 && tagSize <= mp3->size()) std::copy(buf.begin(), buf.begin() + tagSize, mp3->begin());
  }
  lame_close(gf);
  return true;
}

}  // namespace media
