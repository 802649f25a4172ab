// The track in the browser build: the page decodes MP3 members with Web Audio
// at 44.1 kHz before the show starts (the same samples as libmpg123, within
// one level) and hands the PCM over by content hash; decodeMp3 takes it from
// there and tells the page which of its decoded tracks is the one to play.
#include <emscripten/emscripten.h>

#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"
#include "timeline/music.h"

namespace {
std::unordered_map<uint64_t, std::vector<int16_t>> gPageTracks;
}

// Called by the page with the interleaved 16-bit stereo samples it decoded.
extern "C" EMSCRIPTEN_KEEPALIVE void webPutTrack(uint32_t hashLo, uint32_t hashHi, const int16_t* pcm,
                                                 uint32_t frames) {
  gPageTracks[uint64_t(hashHi) << 32 | hashLo].assign(pcm, pcm + size_t(frames) * 2);
}

bool decodeMp3(const uint8_t* data, uint32_t size, std::vector<int16_t>* pcm) {
  pcm->clear();
  uint64_t hash = hashBytes(data, size);
  auto found = gPageTracks.find(hash);
  if (found == gPageTracks.end() || found->second.empty()) return false;
  *pcm = found->second;
  webAudioUseTrack(hash);
  return true;
}
