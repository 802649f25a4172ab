// Music and clock: decodes the MP3 member to 44.1 kHz 16-bit stereo with
// libmpg123 and plays it through SDL audio. The clock is the audible position:
// bytes handed to the device minus what it still holds, advanced smoothly
// between callbacks.
#include "timeline/music.h"

#include <SDL2/SDL.h>
#include <mpg123.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "shell/shell.h"
#include "timeline/timeline.h"

uint32_t bytesToMs(uint32_t bytes) {
  return static_cast<uint32_t>(bytes * static_cast<double>(0.0056689344346523285f));
}

bool decodeMp3(const uint8_t* data, uint32_t size, std::vector<int16_t>* pcm) {
  pcm->clear();
  int err = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) return false;
  // Positions only mean milliseconds at exactly this format, whatever the file;
  // gapless decoding drops the encoder delay so bars stay on the sample grid.
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_FORCE_STEREO | MPG123_QUIET | MPG123_GAPLESS, 0);
  mpg123_param(mh, MPG123_FORCE_RATE, 44100, 0);
  mpg123_format_none(mh);
  mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
  bool ok = mpg123_open_feed(mh) == MPG123_OK;
  if (ok) {
    unsigned char out[32768];
    size_t done = 0;
    int rc = mpg123_decode(mh, data, size, out, sizeof out, &done);
    for (;;) {
      if (done) {
        const int16_t* samples = reinterpret_cast<const int16_t*>(out);
        pcm->insert(pcm->end(), samples, samples + done / 2);
      }
      if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) break;
      if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) {
        ok = false;
        break;
      }
      rc = mpg123_decode(mh, nullptr, 0, out, sizeof out, &done);
    }
  }
  mpg123_delete(mh);
  return ok && !pcm->empty();
}

// --- playback -------------------------------------------------------------------

namespace {
std::vector<int16_t> gPcm;
SDL_AudioDeviceID gDevice = 0;
std::atomic<uint64_t> gHandedBytes{0};     // everything given to the device so far
std::atomic<uint64_t> gLastChunkBytes{0};  // size of the newest buffer, still held
std::atomic<uint64_t> gChunkTicks{0};      // when that buffer was handed over
uint64_t gLastReported = 0;
bool gSystemClock = false;  // muted, or no playable stream
std::chrono::steady_clock::time_point gClockStart;

void audioCallback(void*, Uint8* stream, int len) {
  uint64_t handed = gHandedBytes.load();
  uint64_t total = gPcm.size() * sizeof(int16_t);
  size_t n = 0;
  if (handed < total) n = static_cast<size_t>(std::min<uint64_t>(total - handed, uint64_t(len)));
  if (n) std::memcpy(stream, reinterpret_cast<const Uint8*>(gPcm.data()) + handed, n);
  if (n < size_t(len)) std::memset(stream + n, 0, size_t(len) - n);
  gLastChunkBytes.store(uint64_t(len));
  gChunkTicks.store(SDL_GetPerformanceCounter());
  gHandedBytes.store(handed + uint64_t(len));
}
}  // namespace

uint64_t audibleBytes(uint64_t handed, uint64_t chunk, double elapsed) {
  double played = elapsed * 176400.0;
  uint64_t held = played >= double(chunk) ? 0 : chunk - uint64_t(played);
  return handed - std::min(held, handed);
}

static uint64_t audiblePosition() {
  uint64_t handed = gHandedBytes.load();
  if (handed == 0) return 0;
  uint64_t chunk = gLastChunkBytes.load();
  uint64_t ticks = gChunkTicks.load();
  double elapsed = double(SDL_GetPerformanceCounter() - ticks) / double(SDL_GetPerformanceFrequency());
  uint64_t position = audibleBytes(handed, chunk, elapsed);
  if (position < gLastReported) position = gLastReported;  // never runs backwards
  gLastReported = position;
  return position;
}

uint32_t musicTimeMs() {
  if (gSystemClock) {
    auto elapsed = std::chrono::steady_clock::now() - gClockStart;
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  return bytesToMs(static_cast<uint32_t>(audiblePosition()));
}

uint32_t playDemo() {
  platformSetCaption("Sound Stuff");
  gSystemClock = gShellOptions.mute;
  if (!gShellOptions.mute) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr, "orvelle: %s\n", SDL_GetError());
      fatalError("Can't initialize device");
    }
    uint32_t size = gArchive.memberSize("quorrin.mp3");
    const uint8_t* data = gArchive.loadMember("quorrin.mp3");
    if (!data || !decodeMp3(data, size, &gPcm)) {
      // Without a stream the show still runs, silently, on the system clock.
      std::fprintf(stderr, "orvelle: quorrin.mp3 %s; playing without music\n",
                   data ? "could not be decoded" : "is not in the archive");
      gSystemClock = true;
    }
    SDL_AudioSpec want = {};
    SDL_AudioSpec have = {};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = audioCallback;
    gDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (gDevice == 0) {
      std::fprintf(stderr, "orvelle: %s\n", SDL_GetError());
      fatalError("Can't initialize device");
    }
  }
  gHandedBytes = 0;
  gLastReported = 0;
  gFrameCount = 0;
  platformSetCaption("DEMOOOOOOOOOOOOO!!!");
  gClockStart = std::chrono::steady_clock::now();
  if (gDevice && !gSystemClock) SDL_PauseAudioDevice(gDevice, 0);
  runTimeline();
  uint32_t endMs = musicTimeMs();
  if (gDevice) {
    SDL_CloseAudioDevice(gDevice);
    gDevice = 0;
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return endMs;
}
