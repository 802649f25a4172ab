// Tempo detection on tracks with a known grid, decoded through the player's
// own MP3 path so the beats are where the clock plays them; and the grid's
// bar.beat arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tests/support/beat_track.h"
#include "tests/support/test_support.h"
#include "timeline/music.h"
#include "timeline/tempo.h"
#include "tools/songsynth/synth.h"

namespace {

// Encoded as the show's own track is (with the tag that tells the decoder the
// encoder's delay) and decoded by the player's routine.
std::vector<int16_t> throughMp3(const std::vector<int16_t>& pcm) {
  std::vector<uint8_t> mp3;
  std::string error;
  EXPECT_TRUE(songsynth::encodeMp3(pcm, &mp3, &error)) << error;
  std::vector<int16_t> decoded;
  EXPECT_TRUE(decodeMp3(mp3.data(), uint32_t(mp3.size()), &decoded));
  return decoded;
}

double nearestGap(const std::vector<double>& sorted, double t) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), t);
  double gap = 1e9;
  if (it != sorted.end()) gap = std::fabs(*it - t);
  if (it != sorted.begin()) gap = std::min(gap, std::fabs(*(it - 1) - t));
  return gap;
}

}  // namespace

TEST(Tempo, FindsTheGridOfMadeTracks) {
  const BeatTrackSpec cases[] = {
      {90, 0.0, 40}, {104.5, 0.35, 40}, {126, 1.5, 40}, {137.25, 0.8, 40}, {150, 1.1, 40},
  };
  for (const BeatTrackSpec& spec : cases) {
    SCOPED_TRACE(testing::Message() << spec.bpm << " BPM, first beat " << spec.firstBeatSec << " s");
    std::vector<int16_t> pcm = throughMp3(makeBeatTrack(spec));
    TempoReading reading;
    std::string error;
    ASSERT_TRUE(detectTempo(pcm.data(), pcm.size() / 2, &reading, &error)) << error;
    EXPECT_NEAR(reading.grid.bpm, spec.bpm, 0.5);
    std::vector<double> truth = beatTrackBeatsMs(spec);
    EXPECT_NEAR(reading.grid.firstSample / 44.1, truth.front(), 15.0);
    // Every true beat has a found one beside it, and the other way round.
    int near = 0, counted = 0;
    for (double t : truth) {
      if (t < 2000) continue;
      ++counted;
      if (nearestGap(reading.beatsMs, t) <= 15.0) ++near;
    }
    EXPECT_GE(near, counted * 9 / 10) << near << " of " << counted;
    int found = 0;
    for (double t : reading.beatsMs) found += t < spec.seconds * 1000 - 1 ? 1 : 0;
    EXPECT_NEAR(found, int(truth.size()), 1);
    EXPECT_GT(reading.confidence, 0.8);
  }
}

TEST(Tempo, RefusesWhatHoldsNoBeat) {
  std::string error;
  TempoReading reading;
  std::vector<int16_t> silence(44100 * 2 * 10, 0);
  EXPECT_FALSE(detectTempo(silence.data(), silence.size() / 2, &reading, &error));
  EXPECT_EQ(error, "no beat found");
  EXPECT_FALSE(detectTempo(silence.data(), 44100, &reading, &error));
  EXPECT_EQ(error, "the track is shorter than 4 s");
}

TEST(Tempo, ShippedTrackPlaysAt126) {
  const char* path = std::getenv("ORVELLE_TRACK");
  if (!path) GTEST_SKIP() << "ORVELLE_TRACK not set (the build without the show's content)";
  std::string mp3 = readFile(path);
  std::vector<int16_t> pcm;
  ASSERT_TRUE(decodeMp3(reinterpret_cast<const uint8_t*>(mp3.data()), uint32_t(mp3.size()), &pcm));
  TempoReading reading;
  std::string error;
  ASSERT_TRUE(detectTempo(pcm.data(), pcm.size() / 2, &reading, &error)) << error;
  EXPECT_NEAR(reading.grid.bpm, 126.0, 0.5);
  // Its off-beat hats and bass are louder onsets than the kick: the beat is
  // still the kick's, and bar 1 starts with the track.
  EXPECT_NEAR(reading.grid.firstSample / 44.1, 0.0, 15.0);
}

// `orvelle beats` over a folder: the detection alone, or beside the script's
// tempo line; the errors name what is wrong.
TEST(Tempo, BeatsCommand) {
  std::string dir = makeTempDir();
  BeatTrackSpec spec{137.25, 0.8, 20};
  std::vector<uint8_t> mp3;
  std::string error;
  ASSERT_TRUE(songsynth::encodeMp3(makeBeatTrack(spec), &mp3, &error)) << error;
  writeFile(dir + "/quorrin.mp3", std::string(mp3.begin(), mp3.end()));

  RunResult run = runOrvelle({"beats", "--pak", dir, "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\"bpm\": 137.2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"source\": \"detected\""), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\"detected\": {"), std::string::npos) << run.out;

  writeFile(dir + "/veskar.demo", "// the show\n// tempo 137.25 4/4 35280\nBLACK 0 88200 0 0 0 0\n");
  run = runOrvelle({"beats", "--pak", dir, "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind("{\"bpm\": 137.250, \"beats_per_bar\": 4, \"beat_unit\": 4, \"first_beat_ms\": 800.000", 0), 0u)
      << run.out;
  EXPECT_NE(run.out.find("\"source\": \"script\""), std::string::npos);
  EXPECT_NE(run.out.find("\"detected\": {\"bpm\": 137.2"), std::string::npos) << run.out;
  run = runOrvelle({"beats", "--pak", dir});
  EXPECT_NE(run.out.find("script: 137.250 BPM"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("difference: "), std::string::npos) << run.out;

  const struct {
    const char* script;
    const char* message;
  } bad[] = {
      {"// tempo fast\n", "veskar.demo:1: bad tempo \"fast\" (beats a minute, 1 to 1000)"},
      {"\n// tempo 120 3/5\n", "veskar.demo:2: bad time signature \"3/5\""},
      {"// tempo 120\n// tempo 121\n", "veskar.demo:2: a second tempo line (the first is line 1)"},
      {"// tempo 120 4/4 -5\n", "veskar.demo:1: bad first beat \"-5\""},
  };
  for (const auto& c : bad) {
    writeFile(dir + "/veskar.demo", c.script);
    run = runOrvelle({"beats", "--pak", dir});
    EXPECT_EQ(run.exitCode, 1) << c.script;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  writeFile(dir + "/quorrin.mp3", "not an mp3 at all");
  run = runOrvelle({"beats", "--pak", dir});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("quorrin.mp3 does not decode"), std::string::npos) << run.err;
  EXPECT_EQ(runOrvelle({"beats", "--bogus"}).exitCode, 2);
  EXPECT_EQ(runOrvelle({"beats", "--help"}).exitCode, 0);
}

TEST(Tempo, BarsAndBeatsOnTheGrid) {
  TempoGrid grid;
  grid.bpm = 126;
  grid.firstSample = 0;
  EXPECT_DOUBLE_EQ(beatLength(grid), 21000);
  // Bar 17 beat 3 of a 126 BPM track: 84000 x 16 + 21000 x 2 samples.
  EXPECT_DOUBLE_EQ(barBeatSample(grid, 17, 3), 84000.0 * 16 + 21000 * 2);
  const struct {
    double sample;
    const char* text;
  } cases[] = {{0, "1.1"}, {20999, "1.1"}, {21000, "1.2"}, {84000 * 16 + 42000, "17.3"}};
  for (const auto& c : cases) EXPECT_EQ(barBeatText(grid, c.sample), c.text) << c.sample;
  grid.firstSample = 1000;
  EXPECT_EQ(barBeatText(grid, 999), "-");
  grid.beatsPerBar = 3;
  EXPECT_EQ(barBeatText(grid, 1000 + 21000 * 3), "2.1");
}
