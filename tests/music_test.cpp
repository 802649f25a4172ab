// Music decoding: any MP3 comes out as 44.1 kHz 16-bit stereo, and bad data
// is refused. The muted clock, and the search for the track's tempo.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/platform.h"
#include "tests/support/beat_track.h"
#include "tests/support/test_support.h"
#include "timeline/music.h"

namespace {

std::vector<int16_t> sine(int rate, int channels, double seconds) {
  std::vector<int16_t> pcm;
  int frames = int(rate * seconds);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      pcm.push_back(int16_t(8000 * std::sin(2 * M_PI * 440.0 * i / rate)));
  return pcm;
}

TEST(Music, DecodesToFortyFourKiloHertzStereo) {
  struct Case {
    int rate, channels;
  };
  for (Case c : {Case{44100, 2}, Case{22050, 1}, Case{48000, 2}}) {
    std::string mp3 = encodeMp3(sine(c.rate, c.channels, 2.0), c.rate, c.channels);
    std::vector<int16_t> pcm;
    ASSERT_TRUE(decodeMp3(reinterpret_cast<const uint8_t*>(mp3.data()), uint32_t(mp3.size()), &pcm))
        << c.rate;
    // Two seconds at 44.1 kHz stereo, plus at most a tenth of a second of the
    // encoder's delay and padding.
    EXPECT_GE(double(pcm.size()), 2.0 * 44100 * 2) << c.rate << "/" << c.channels;
    EXPECT_LE(double(pcm.size()), 2.1 * 44100 * 2) << c.rate << "/" << c.channels;
    double peak = 0;
    for (int16_t s : pcm) peak = std::max(peak, std::fabs(double(s)));
    EXPECT_GT(peak, 6000) << "the tone survives";
  }
}

TEST(Music, RefusesDataThatIsNoMp3) {
  std::string junk(5000, '\x55');
  std::vector<int16_t> pcm;
  EXPECT_FALSE(decodeMp3(reinterpret_cast<const uint8_t*>(junk.data()), uint32_t(junk.size()), &pcm));
  EXPECT_FALSE(decodeMp3(nullptr, 0, &pcm));
}

TEST(MusicClock, AudiblePositionMovesSmoothlyBetweenBuffers) {
  const uint64_t chunk = 4096;  // 1024 stereo frames: 23.2 ms
  EXPECT_EQ(audibleBytes(0, 0, 0.0), 0u);
  EXPECT_EQ(audibleBytes(8192, chunk, 0.0), 4096u) << "the newest buffer is still held";
  EXPECT_EQ(audibleBytes(8192, chunk, 1024 / 44100.0 / 2), 6144u);
  EXPECT_EQ(audibleBytes(8192, chunk, 1.0), 8192u) << "never past what was handed over";

  // Callbacks every buffer, a little late or early; the clock read every 2 ms.
  uint64_t handed = 0, lastCallbackAt = 0, previous = 0, biggestStep = 0;
  double callbackTime = 0.0;
  for (int ms = 0; ms < 2000; ms += 2) {
    double now = ms / 1000.0;
    while (callbackTime <= now) {
      handed += chunk;
      lastCallbackAt = uint64_t(callbackTime * 1e6);
      callbackTime += (1024 / 44100.0) * ((handed / chunk) % 3 == 0 ? 1.2 : 0.9);
    }
    uint64_t position = std::max(previous, audibleBytes(handed, chunk, now - lastCallbackAt / 1e6));
    biggestStep = std::max(biggestStep, position - previous);
    previous = position;
  }
  EXPECT_LT(biggestStep, chunk / 2) << "moves in small steps, not a buffer at a time";
  EXPECT_NEAR(double(previous), 2.0 * 176400, 2.0 * chunk);
}

// The device's callback works on the state it is handed, not on the show's.
TEST(MusicStream, FillsFromTheStateItIsGiven) {
  MusicState music;
  music.pcm = {1, 2, 3, 4, 5, 6};  // three stereo frames
  int16_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), int16_t(77));
  musicStream(buffer, 4, &music);
  EXPECT_EQ(std::vector<int16_t>(buffer, buffer + 8), (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 0, 0}))
      << "silence past the track's end";
  EXPECT_EQ(music.handedBytes.load(), 16u);
  musicStream(buffer, 2, &music);
  EXPECT_EQ(std::vector<int16_t>(buffer, buffer + 4), (std::vector<int16_t>{0, 0, 0, 0}));
  EXPECT_EQ(music.handedBytes.load(), 24u);
  EXPECT_EQ(gMusic.handedBytes.load(), 0u);
}

// Through a real device (SDL's disk driver): what it plays comes from the
// state given to audioOpen.
TEST(MusicStream, TheDeviceCallsBackWithItsUserPointer) {
  std::string dir = makeTempDir();
  std::string file = dir + "/played.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  MusicState music;
  for (int i = 0; i < 44100; ++i) music.pcm.insert(music.pcm.end(), {int16_t(i % 1000), int16_t(-(i % 1000))});
  gPlatformOptions.backend = BackendKind::Window;
  gPlatformOptions.mute = false;
  ASSERT_TRUE(audioOpen(musicStream, &music));
  audioPause(false);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (music.handedBytes.load() < 3 * 4096 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  audioClose();
  EXPECT_GE(music.handedBytes.load(), 3u * 4096);
  EXPECT_EQ(gMusic.handedBytes.load(), 0u);
  // The disk driver may write silence before the device is unpaused: the
  // track's start must follow it.
  std::string played = readFile(file);
  ASSERT_GE(played.size(), 4096u);
  std::vector<int16_t> samples(played.size() / 2);
  std::memcpy(samples.data(), played.data(), samples.size() * 2);
  auto at = std::search(samples.begin(), samples.end(), music.pcm.begin(), music.pcm.begin() + 2048);
  ASSERT_NE(at, samples.end());
  EXPECT_TRUE(std::all_of(samples.begin(), at, [](int16_t v) { return v == 0; }));
}

// Muted, the clock runs on its own from the resume, holds while paused, goes
// on from a seek and stands at the track's end, as the audible one does.
TEST(MusicClock, MutedRunsOnItsOwnAndStandsAtTheTracksEnd) {
  using namespace std::chrono_literals;
  gMusic.pcm.assign(size_t(44100) * 2 * 2, 0);  // 2 s
  musicSetMuted(true);
  musicRewind();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(musicTimeMs(), 0u) << "runs only once resumed";
  musicPause(false);
  std::this_thread::sleep_for(200ms);
  uint32_t running = musicTimeMs();
  EXPECT_GE(running, 200u);
  EXPECT_LT(running, 1500u);
  musicPause(true);
  uint32_t held = musicTimeMs();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(musicTimeMs(), held) << "holds while paused";
  musicSeek(1900);
  EXPECT_EQ(musicTimeMs(), 1900u);
  musicPause(false);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(musicTimeMs(), musicLengthMs()) << "stands at the track's end";
  musicSetMuted(false);
  gMusic.pcm.clear();
  musicRewind();
}

// A search under way ends at once when stopped (the show ends or the track
// changes), and the next asks again and finds the tempo.
TEST(TrackTempo, StopsAtOnceAndLooksAgain) {
  gMusic.pcm = makeBeatTrack({120, 0, 240});
  musicFindTempo();
  EXPECT_EQ(musicTempo(), TempoSearch::Searching);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto asked = std::chrono::steady_clock::now();
  musicStopTempoSearch();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_LT(seconds, 0.5);
  EXPECT_EQ(musicTempo(), TempoSearch::NotAsked) << "it did not finish";

  gMusic.pcm = makeBeatTrack({120, 0, 20});
  TempoGrid grid;
  std::string error;
  ASSERT_TRUE(musicTempoNow(&grid, &error)) << error;
  EXPECT_NEAR(grid.bpm, 120, 0.1);
  EXPECT_EQ(musicTempo(), TempoSearch::Found);
  musicStopTempoSearch();
  EXPECT_EQ(musicTempo(), TempoSearch::Found) << "a search that ended keeps its answer";
  gMusic.pcm.clear();
}

}  // namespace
