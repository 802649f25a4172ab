// The soundtrack synthesizer: song parsing, rendering, mastering, and the
// checks the finished track must pass for the show.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/test_support.h"
#include "timeline/music.h"
#include "tools/songsynth/synth.h"

using namespace songsynth;

namespace {

// Checks parsing, rendering and mastering with the show's song file, short inline songs and, when
// the environment names one, a finished MP3. loadSong or parseSong turns text into a Song,
// renderSong turns a range of samples into a stereo Mix, and masterMix turns that into interleaved
// 16-bit samples. Positions are counted in samples, so the expected ones follow exactly from the
// tempo.
const std::string kSongPath = std::string(ORVELLE_SOURCE_DIR) + "/content/song/quorrin.song";

// A load failure is recorded without stopping the caller, since gtest's fatal assertions need a
// function returning void. The test goes on with whatever the song then holds.
Song showSong() {
  Song song;
  std::string error;
  EXPECT_TRUE(loadSong(kSongPath, &song, &error)) << error;
  return song;
}

// Widening to int first lets -32768 count as 32768. The end is clamped to the data, so the default
// range covers everything, and an empty range gives 0.
int peakOf(const std::vector<int16_t>& pcm, size_t from = 0, size_t to = SIZE_MAX) {
  int peak = 0;
  for (size_t i = from; i < std::min(to, pcm.size()); i++) peak = std::max(peak, std::abs(int(pcm[i])));
  return peak;
}

// -1 dBFS on the 16-bit scale.
const int kPeakLimit = static_cast<int>(32768.0 * std::pow(10.0, -1.0 / 20.0));

}  // namespace

TEST(SongSynth, ShowSongHasWholeSampleBarsAndTheShowsLength) {
  Song song = showSong();
  EXPECT_EQ(song.tempo, 126);
  // 44100 * 60 / 126 = 21000 samples a beat with no remainder, so four beats make 84000 and bar
  // starts need no rounding.
  EXPECT_EQ(song.beatSamples, 21000);
  EXPECT_EQ(song.barSamples, 84000);
  double seconds = double(song.lengthSamples()) / kSampleRate;
  EXPECT_GE(seconds, 256.0);
  EXPECT_LE(seconds, 260.0);
}

TEST(SongSynth, ExcerptRendersIdenticallyAndMastersBelowTheLimit) {
  Song song = showSong();
  // Bars 24-25: the end of the first build and the first drop.
  const int64_t from = 23 * song.barSamples, count = 2 * song.barSamples;
  Mix a, b;
  // The range counts from the song's start: 23 * 84000 = 1932000 samples skip 23 bars. Two renders
  // into separate mixes expose any result that depends on leftover state or unseeded randomness.
  renderSong(song, from, count, &a);
  renderSong(song, from, count, &b);
  ASSERT_EQ(a.left.size(), size_t(count));
  EXPECT_TRUE(a.left == b.left && a.right == b.right);

  std::vector<int16_t> pa, pb;
  MasterInfo info = masterMix(song, &a, -1.5f, &pa);
  masterMix(song, &b, -1.5f, &pb);
  EXPECT_EQ(pa, pb);
  // -1.5 dB is a peak near 27571, half a decibel below kPeakLimit, which is 29204.
  EXPECT_NEAR(info.peakDb, -1.5f, 0.05f);
  EXPECT_LE(peakOf(pa), kPeakLimit);
  EXPECT_GT(info.rawPeak, 0.0f);
  // Not a click track: both halves carry real energy, left and right differ.
  for (int half = 0; half < 2; half++) {
    // The samples are interleaved, so each run of count values is one bar of both channels. Its
    // mean square must exceed -30 dB of full scale, an RMS of about 1036.
    double sum = 0;
    for (int64_t i = half * count; i < (half + 1) * count; i++) sum += double(pa[i]) * pa[i];
    EXPECT_GT(10 * std::log10(sum / count / (32768.0 * 32768.0)), -30.0) << "half " << half;
  }
  EXPECT_NE(a.left, a.right);
}

// A small song shows the timing, pitch, hold and release of one voice.
TEST(SongSynth, NoteSoundsAtItsStepWithItsPitchForItsLength) {
  // The note starts after four rests and is held for seven more steps, so it sounds from step 4 up
  // to step 12. At 5250 samples a step that is 21000 to 63000.
  const char* text =
      "tempo 126\n"
      "bars 2\n"
      "instrument tone\n"
      "  osc sine level 1\n"
      "  amp attack 0 decay 0 sustain 1 release 0.01\n"
      "end\n"
      "pattern p\n"
      "  .*4 A4 -*7 .*4 | .*16\n"
      "end\n"
      "arrange\n"
      "  1 tone:p\n"
      "  2 tone:p+12\n"
      "end\n";
  Song song;
  std::string error;
  ASSERT_TRUE(parseSong(text, "t.song", &song, &error)) << error;
  Mix mix;
  renderSong(song, 0, song.lengthSamples(), &mix);
  const int64_t step = song.stepSamples, on = 4 * step, off = 12 * step;
  auto level = [&](int64_t a, int64_t b) {
    float peak = 0;
    for (int64_t i = a; i < b; i++) peak = std::max(peak, std::fabs(mix.left[i]));
    return peak;
  };
  // A sine changes sign twice a cycle, so half the crossings divided by the seconds gives the
  // pitch. Over the six steps measured, 31500 samples, one crossing more or less moves the result
  // by 0.7 Hz, inside the tolerances.
  auto hz = [&](int64_t a, int64_t b) {
    int crossings = 0;
    for (int64_t i = a + 1; i < b; i++) crossings += (mix.left[i - 1] < 0) != (mix.left[i] < 0);
    return crossings / 2.0 / (double(b - a) / kSampleRate);
  };
  EXPECT_LT(level(0, on - 1), 1e-6f);
  EXPECT_GT(level(on, on + 200), 0.1f);
  EXPECT_NEAR(hz(on + step, off - step), 440.0, 3.0);
  EXPECT_GT(level(off - 300, off), 0.1f);
  EXPECT_LT(level(off + 2000, song.barSamples), 1e-3f);  // released after 8 steps
  // The second bar plays the pattern an octave up.
  EXPECT_NEAR(hz(song.barSamples + on + step, song.barSamples + off - step), 880.0, 5.0);
}

TEST(SongSynth, BadSongDataNamesFileLineAndToken) {
  const std::string head = "tempo 126\nbars 4\ninstrument a\n  osc saw\nend\npattern p\n  C4*16\nend\n";
  // 1000 bars last about 1905 s, over the 20 minutes, while 600 last 1143 s and so get as far as
  // the arrangement checks. C4*1024 fills 64 bars of 16 steps exactly, so the token after it is
  // the one reported.
  struct Case {
    std::string text, expect;
  } cases[] = {
      {"tempo 127\n", "bad.song:1: tempo does not give whole-sample steps '127'"},
      {"tempo 126\nbars 4\nloudness 3\n", "bad.song:3: unknown keyword 'loudness'"},
      {"tempo 126\ninstrument a\n  osc saw levl 0.5\nend\n", "bad.song:3: unknown setting 'levl'"},
      {"tempo 126\ninstrument a\n  osc saw level 0.5x\nend\n", "bad.song:3: not a number '0.5x'"},
      {"tempo 126\ninstrument a\n  osc saw level 9\nend\n", "bad.song:3: value out of range 0..4 '9'"},
      {"tempo 126\ninstrument a\n  osc wobble\nend\n", "bad.song:3: unknown waveform 'wobble'"},
      {"tempo 126\ninstrument a\n  amp attack 0.1\nend\n", "bad.song:4: instrument has neither osc nor drum 'a'"},
      {head + "pattern q\n  C4 H4 .*14\nend\n", "bad.song:10: not a note, rest, hold or hit 'H4'"},
      {head + "pattern q\n  - C4 .*14\nend\n", "bad.song:10: hold with no note before it '-'"},
      {head + "pattern q\n  C4*15\nend\n", "bad.song:11: pattern is not a whole number of bars, steps '15'"},
      {head + "arrange\n  1-4 b:p\nend\n", "bad.song:10: unknown instrument 'b'"},
      {head + "arrange\n  1-4 a:q\nend\n", "bad.song:10: unknown pattern 'q'"},
      {head + "pattern h\n  x*16\nend\narrange\n  1 a:h\nend\n", "bad.song:13: drum hits on a pitched instrument 'a:h'"},
      {head + "arrange\n  3-5 a:p\nend\n", "bad.song:10: bar outside the song's 1..4 '3-5'"},
      {head + "arrange\n  ramp 1-2 master cutoff 1 0\nend\n", "bad.song:10: unknown ramp parameter 'cutoff'"},
      {head + "arrange\n  1-4 a:p\n", "bad.song:10: missing end of block at end of file 'end'"},
      // Requests that multiply into minutes of work or gigabytes of memory.
      {head + "pattern q\n  xxxxxxxx*9999\nend\n", "bad.song:10: repeat count above 1024 'xxxxxxxx*9999'"},
      {head + "pattern q\n  C4*1024 C4*16\nend\n", "bad.song:10: pattern longer than 64 bars 'C4*16'"},
      {head + "pattern q\n  C4,D4,E4,F4,G4,A4,B4,C5,D5*1024\nend\n",
       "bad.song:10: pattern holds more than 8192 notes and hits 'C4,D4,E4,F4,G4,A4,B4,C5,D5*1024'"},
      {"tempo 126\nbars 1000\n", "bad.song:2: song longer than 20 minutes '1000'"},
      {"bars 1000\ntempo 126\n", "bad.song:2: song longer than 20 minutes '126'"},
      {"tempo 126\ninstrument a\n" + [] {
         std::string oscs;
         for (int i = 0; i < 9; i++) oscs += "  osc saw\n";
         return oscs;
       }() + "end\n",
       "bad.song:11: more than 8 oscillators in one instrument 'osc'"},
      {"tempo 126\nbars 600\ninstrument a\n  osc saw unison 9\n  amp release 20\nend\n"
       "pattern q\n  C4,E4,G4,B4,D5,F5,A5,C6*16\nend\narrange\n  1-600 a:q\nend\n",
       "bad.song:11: arrangement needs more than 200000 voice-seconds to render 'a:q'"},
      {"tempo 126\nbars 600\ninstrument d\n  drum hat decay 0.005\nend\npattern h\n  xxxxxxxx*16\nend\n"
       "arrange\n  1-600 d:h d:h d:h d:h d:h d:h d:h\nend\n",
       "bad.song:10: arrangement plays more than 500000 notes and hits 'd:h'"},
  };
  for (const Case& c : cases) {
    Song song;
    std::string error;
    EXPECT_FALSE(parseSong(c.text, "bad.song", &song, &error)) << c.text;
    EXPECT_EQ(error, c.expect) << c.text;
  }
}

// The encoded track as the show will play it; the build points ORVELLE_TRACK
// at it when it builds the show's content.
TEST(SongTrack, DecodedTrackIsLongEnoughNeverSilentAndBelowPeakLimit) {
  const char* path = std::getenv("ORVELLE_TRACK");
  // Without the variable the test is skipped, not failed. With it, an empty or undecodable file
  // ends the test before expectShowTrack gets any samples.
  if (!path) GTEST_SKIP() << "ORVELLE_TRACK not set";
  std::string mp3 = readFile(path);
  ASSERT_FALSE(mp3.empty()) << path;
  std::vector<int16_t> pcm;
  ASSERT_TRUE(decodeMp3(reinterpret_cast<const uint8_t*>(mp3.data()), uint32_t(mp3.size()), &pcm));
  expectShowTrack(pcm);
}
