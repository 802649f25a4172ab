// Music: decodes the MP3 member to 44.1 kHz 16-bit stereo with libmpg123 and
// feeds it to the audio device. The clock is the audible position: bytes
// handed to the device minus what it still holds, advanced smoothly between
// callbacks.
#include "timeline/music.h"

#include "archive/archive.h"
#include "platform/platform.h"
#include "platform/text.h"

#ifndef __EMSCRIPTEN__
#include <mpg123.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <chrono>
#include <cstring>
#include <thread>

uint32_t bytesToMs(uint32_t bytes) {
  // The float nearest 1/176.4 (176.4 bytes of 16-bit stereo a millisecond), in double.
  constexpr float kMsPerByte = float(1.0 / 176.4);
  static_assert(kMsPerByte == 0.0056689344346523285f);
  return static_cast<uint32_t>(bytes * double(kMsPerByte));
}

#ifndef __EMSCRIPTEN__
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

#endif

MusicState gMusic;

namespace {
using SteadyClock = std::chrono::steady_clock;

int64_t ticksNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch())
      .count();
}

constexpr int kClickSamples = 1323;  // 30 ms

// Adds the clicks of the beats that sound in samples [first, first + frames).
void mixClicks(MusicState* music, int16_t* samples, uint64_t first, int frames) {
  std::lock_guard<std::mutex> hold(music->clickGridLock);
  const TempoGrid& grid = music->clickGrid;
  if (!hasGrid(grid)) return;
  int64_t beat = beatIndexAt(grid, double(first) - kClickSamples);
  if (beat < 0) beat = 0;
  for (;; ++beat) {
    int64_t at = std::llround(beatSample(grid, beat));
    if (at >= int64_t(first) + frames) break;
    double freq = beat % grid.beatsPerBar == 0 ? 1760.0 : 880.0;
    for (int64_t i = std::max<int64_t>(0, int64_t(first) - at); i < kClickSamples; ++i) {
      int64_t out = at + i - int64_t(first);
      if (out >= frames) break;
      double t = double(i) / 44100.0;
      int v = int(std::lround(12000.0 * std::sin(2 * M_PI * freq * t) * std::exp(-t * 150.0)));
      for (int c = 0; c < 2; ++c) {
        int mixed = samples[2 * out + c] + v;
        samples[2 * out + c] = int16_t(std::clamp(mixed, -32768, 32767));
      }
    }
  }
}
}  // namespace

void musicSetClickGrid(const TempoGrid& grid) {
  std::lock_guard<std::mutex> hold(gMusic.clickGridLock);
  gMusic.clickGrid = grid;
}
void musicSetClicks(bool on) { gMusic.clicksOn = on; }
bool musicClicks() { return gMusic.clicksOn; }

void musicStream(int16_t* samples, int frames, void* user) {
  MusicState* music = static_cast<MusicState*>(user);
  uint64_t len = uint64_t(frames) * 4;
  uint64_t handed = music->handedBytes.load();
  uint64_t total = music->pcm.size() * sizeof(int16_t);
  size_t n = 0;
  if (handed < total) n = static_cast<size_t>(std::min(total - handed, len));
  uint8_t* out = reinterpret_cast<uint8_t*>(samples);
  if (n) std::memcpy(out, reinterpret_cast<const uint8_t*>(music->pcm.data()) + handed, n);
  if (n < len) std::memset(out + n, 0, size_t(len) - n);
  if (music->clicksOn) mixClicks(music, samples, handed / 4, frames);
  music->lastChunkBytes.store(len);
  music->chunkTicks.store(ticksNow());
  music->handedBytes.store(handed + len);
}

void musicRewind() { musicSeek(0); }

void musicSeek(uint32_t ms) {
  // Whole sample frames of 4 bytes (176.4 bytes per ms), rounded up: rounded
  // down, the position would read back a millisecond early for most ms, and
  // a pause would resume one millisecond before the frame it held.
  musicSeekSample((uint64_t(ms) * 44100 + 999) / 1000);
}

void musicSeekSample(uint64_t sample) {
#ifdef __EMSCRIPTEN__
  webAudioSeek(sample);
#endif
  gMusic.handedBytes = sample * 4;
  gMusic.lastChunkBytes = 0;
  gMusic.lastReported = sample * 4;
  if (gMusic.mutedSince) gMusic.mutedSince = ticksNow();
}

void musicSetMuted(bool muted) {
  gMusic.muted = muted;
  gMusic.mutedSince = 0;
}

uint32_t musicLengthMs() { return bytesToMs(uint32_t(gMusic.pcm.size() * sizeof(int16_t))); }

uint64_t audibleBytes(uint64_t handed, uint64_t chunk, double elapsed) {
  double played = elapsed * 176400.0;
  uint64_t held = played >= double(chunk) ? 0 : chunk - uint64_t(played);
  return handed - std::min(held, handed);
}

static uint64_t audiblePosition() {
#ifdef __EMSCRIPTEN__
  // The page plays the track; its audio clock says where.
  uint64_t total = gMusic.pcm.size() * sizeof(int16_t);
  uint64_t played = webAudioPosition() * 4;
  if (played < gMusic.lastReported) played = gMusic.lastReported;
  gMusic.lastReported = played;
  return std::min(played, total);
#else
  uint64_t handed = gMusic.handedBytes.load();
  uint64_t total = gMusic.pcm.size() * sizeof(int16_t);
  if (gMusic.muted) {
    // Whole sample frames of the time since the clock went on.
    if (gMusic.mutedSince) handed += uint64_t(double(ticksNow() - gMusic.mutedSince) * 1e-9 * 44100.0) * 4;
    return std::min(handed, total);
  }
  if (handed == 0) return 0;
  uint64_t chunk = gMusic.lastChunkBytes.load();
  int64_t ticks = gMusic.chunkTicks.load();
  double elapsed = double(ticksNow() - ticks) * 1e-9;
  uint64_t position = audibleBytes(handed, chunk, elapsed);
  if (position < gMusic.lastReported) position = gMusic.lastReported;  // never runs backwards
  gMusic.lastReported = position;
  // After the track the device plays silence, but the music stands still.
  return std::min(position, total);
#endif
}

uint32_t musicTimeMs() { return bytesToMs(static_cast<uint32_t>(audiblePosition())); }

void musicPause(bool paused) {
  if (gMusic.muted) {
    if (paused && gMusic.mutedSince) {
      gMusic.handedBytes = audiblePosition();
      gMusic.mutedSince = 0;
    } else if (!paused && !gMusic.mutedSince) {
      gMusic.mutedSince = ticksNow();
    }
  }
  audioPause(paused);
}

namespace {

// The search for the track's tempo. Its thread reads gMusic.pcm, which stays
// as it is until the search is stopped; `state` is set after `grid` and
// `error`, which are then read.
struct TempoFinder {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<TempoSearch> state{TempoSearch::NotAsked};
  TempoGrid grid;
  std::string error;
  ~TempoFinder() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};
// After gMusic, so it is gone (its thread ended) before the track is.
TempoFinder gTempo;

void findTempo() {
  TempoReading reading;
  std::string error;
  bool found = detectTempo(gMusic.pcm.data(), gMusic.pcm.size() / 2, &reading, &error, {}, &gTempo.stop);
  if (gTempo.stop) return;  // who stopped it says where the search stands
  gTempo.grid = reading.grid;
  gTempo.error = error;
  gTempo.state = found ? TempoSearch::Found : TempoSearch::NotFound;
}

}  // namespace

void musicFindTempo() {
  if (gTempo.state != TempoSearch::NotAsked) return;
  if (gTempo.thread.joinable()) gTempo.thread.join();  // one that was stopped
  gTempo.stop = false;
  gTempo.grid = TempoGrid{};
  gTempo.error.clear();
  gTempo.state = TempoSearch::Searching;
#ifdef __EMSCRIPTEN__
  findTempo();
#else
  gTempo.thread = std::thread([] {
    // The show plays on meanwhile.
    setpriority(PRIO_PROCESS, gettid(), 19);
    findTempo();
  });
#endif
}

TempoSearch musicTempo(TempoGrid* grid, std::string* error) {
  TempoSearch state = gTempo.state;
  if (grid) *grid = state == TempoSearch::Found ? gTempo.grid : TempoGrid{};
  if (error) *error = state == TempoSearch::NotFound ? gTempo.error : std::string();
  return state;
}

bool musicTempoNow(TempoGrid* grid, std::string* error) {
  musicFindTempo();
  if (gTempo.thread.joinable()) gTempo.thread.join();
  return musicTempo(grid, error) == TempoSearch::Found;
}

void musicStopTempoSearch() {
  gTempo.stop = true;
  if (gTempo.thread.joinable()) gTempo.thread.join();
  gTempo.stop = false;
  if (gTempo.state == TempoSearch::Searching) gTempo.state = TempoSearch::NotAsked;
}

TrackLoad musicLoadTrack() {
  uint32_t size = 0;
  const uint8_t* data = gArchive.loadMember("quorrin.mp3", &size);
  if (!data) return TrackLoad::Missing;
  uint64_t hash = hashBytes(data, size);
  TrackLoad load = TrackLoad::Loaded;
  std::vector<int16_t> pcm;
  if (hash == gMusic.trackHash && !gMusic.pcm.empty())
    load = TrackLoad::Unchanged;
  else if (hash == gMusic.badTrackHash || !decodeMp3(data, size, &pcm))
    load = TrackLoad::Undecodable;
  gArchive.releaseMember(data);  // the track plays from its PCM
  if (load == TrackLoad::Undecodable) gMusic.badTrackHash = hash;
  if (load != TrackLoad::Loaded) return load;
  // The search reads the old track, and what it finds is the old track's.
  musicStopTempoSearch();
  gTempo.state = TempoSearch::NotAsked;
  gMusic.pcm.swap(pcm);
  gMusic.trackHash = hash;
  return TrackLoad::Loaded;
}
