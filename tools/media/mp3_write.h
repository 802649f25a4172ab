// MP3 encoding for the tools, tests and fuzz seeds, with libmp3lame: 16-bit
// PCM in memory to MP3 bytes in memory, constant bit rate. The same PCM and
// settings always give the same bytes. Uses nothing of the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media {

// The first frame of the stream: none; lame's empty placeholder (decodes as a
// silent frame); or the info frame filled in with the encoder delay and
// padding, so decoders can trim them.
enum class Mp3InfoFrame { none, placeholder, filled };

struct Mp3Settings {
  int sampleRate = 44100;
  int channels = 2;  // 1 or 2
  int kbps = 128;
  int quality = -1;  // 0 (best) to 9; -1 leaves lame's default
  Mp3InfoFrame infoFrame = Mp3InfoFrame::placeholder;
};

// `pcm` is interleaved when `settings.channels` is 2.
bool encodeMp3(const std::vector<int16_t>& pcm, const Mp3Settings& settings,
               std::vector<uint8_t>* mp3, std::string* error);

}  // namespace media
