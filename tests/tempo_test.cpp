// Tempo detection on tracks with a known grid, decoded through the player's
// own MP3 path so the beats are where the clock plays them; and the grid's
// bar.beat arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "commands/commands.h"
#include "player/player.h"
#include "workbench/workbench.h"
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
  const BeatTrackPlan cases[] = {
      {90, 0.0, 40}, {104.5, 0.35, 40}, {126, 1.5, 40}, {137.25, 0.8, 40}, {150, 1.1, 40},
  };
  for (const BeatTrackPlan& plan : cases) {
    SCOPED_TRACE(testing::Message() << plan.bpm << " BPM, first beat " << plan.firstBeatSec << " s");
    std::vector<int16_t> pcm = throughMp3(makeBeatTrack(plan));
    TempoReading reading;
    std::string error;
    ASSERT_TRUE(detectTempo(pcm.data(), pcm.size() / 2, &reading, &error)) << error;
    EXPECT_NEAR(reading.grid.bpm, plan.bpm, 0.5);
    std::vector<double> truth = beatTrackBeatsMs(plan);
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
    for (double t : reading.beatsMs) found += t < plan.seconds * 1000 - 1 ? 1 : 0;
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
  BeatTrackPlan plan{137.25, 0.8, 20};
  std::vector<uint8_t> mp3;
  std::string error;
  ASSERT_TRUE(songsynth::encodeMp3(makeBeatTrack(plan), &mp3, &error)) << error;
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

  // The tempo line as the parser reads it, with the parser's messages: a
  // tempo line inside a block comment is no tempo line.
  writeFile(dir + "/loading.jpg", solidJpeg(64, 32, 0, 0, 0));
  const struct {
    const char* script;
    const char* message;
  } bad[] = {
      {"// tempo fast\n", "veskar.demo:1: Bad Tempo Line : bad tempo \"fast\" (beats a minute, 1 to 1000)"},
      {"\n// tempo 120 3/5\n", "veskar.demo:2: Bad Tempo Line : bad time signature \"3/5\""},
      {"// tempo 120\n// tempo 121\n", "veskar.demo:2: Tempo Given Twice (first on line 1)"},
      {"/* old\n// tempo 90 3/4\n*/\n// tempo 120\n// tempo 121\n", "veskar.demo:5: Tempo Given Twice (first on line 4)"},
      {"// tempo 120 4/4 -5\n", "veskar.demo:1: Bad Tempo Line : bad first beat \"-5\""},
  };
  for (const auto& c : bad) {
    writeFile(dir + "/veskar.demo", c.script);
    run = runOrvelle({"beats", "--pak", dir});
    EXPECT_EQ(run.exitCode, 1) << c.script;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    RunResult check = runOrvelle({"check", "--pak", dir});
    EXPECT_NE(check.err.find(c.message), std::string::npos) << "check reads it otherwise:\n" << check.err;
  }
  const struct {
    const char* script;
    const char* says;
  } commented[] = {
      {"/* // tempo 90 3/4 */\nBLACK 0 88200 0 0 0 0\n", "the script has no tempo line"},
      {"/*\n// tempo 90 3/4\n*/\n// tempo 137.25 4/4 35280\n", "script: 137.250 BPM, 4/4"},
      {"BLACK 0 88200 0 0 0 0 // tempo 90 3/4\n", "the script has no tempo line"},
  };
  for (const auto& c : commented) {
    writeFile(dir + "/veskar.demo", c.script);
    run = runOrvelle({"beats", "--pak", dir});
    EXPECT_EQ(run.exitCode, 0) << c.script << run.err;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.script << run.out;
    EXPECT_EQ(run.out.find("90.000"), std::string::npos) << c.script << run.out;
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

// The command line's time forms, syntax first: what reads and what does not.
TEST(TimeForms, ParseAsWritten) {
  const struct {
    const char* text;
    bool ok;
    uint32_t ms;
    int64_t bar, beat;
  } cases[] = {
      {"95250", true, 95250, 0, 1},     {"1:35.250", true, 95250, 0, 1}, {"1:35.25", true, 95250, 0, 1},
      {"0:00", true, 0, 0, 1},          {"4:13.887", true, 253887, 0, 1}, {"b17", true, 0, 17, 1},
      {"b17.3", true, 0, 17, 3},        {"1:75", false, 0, 0, 1},        {"1:5", false, 0, 0, 1},
      {"1:05.1234", false, 0, 0, 1},    {":05", false, 0, 0, 1},         {"b0", false, 0, 0, 1},
      {"b3.0", false, 0, 0, 1},         {"b", false, 0, 0, 1},           {"b1.", false, 0, 0, 1},
      {"b-2", false, 0, 0, 1},          {"17.3", false, 0, 0, 1},        {"-5", false, 0, 0, 1},
  };
  for (const auto& c : cases) {
    uint32_t ms = 12345;
    GridTime grid;
    EXPECT_EQ(parseTime(c.text, &ms, &grid), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(ms, c.ms) << c.text;
    EXPECT_EQ(grid.bar, c.bar) << c.text;
    EXPECT_EQ(grid.beat, c.beat) << c.text;
  }
}

// Bars and beats resolved on the script's grid by render, which names its
// files by the resolved ms; impossible values are usage errors naming the option.
TEST(TimeForms, RenderTakesBarsAndBeats) {
  std::string dir = makeTempDir();
  writeFile(dir + "/loading.jpg", solidJpeg(32, 16, 0, 0, 0));
  writeFile(dir + "/quorrin.mp3", encodeMp3(std::vector<int16_t>(44100 * 2 * 12, 0), 44100, 2));
  writeFile(dir + "/veskar.demo", "// tempo 126 4/4 1000\nBLACK 0 441000 0 441000 0 0\n// end 441000\n");
  RunResult run = runOrvelle({"render", "--pak", dir, "--out", dir + "/png", "--at", "b2,b2.3,0:01.500"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Bar 2 is at sample 85000 (1927.4 ms), its third beat at 127000 (2879.8 ms).
  EXPECT_EQ(namesIn(dir + "/png"), (std::vector<std::string>{"t1500.png", "t1927.png", "t2879.png"}));
  const struct {
    std::vector<std::string> args;
    const char* message;
  } bad[] = {
      {{"--at", "b2.5"}, "orvelle render: --at b2.5: a bar has 4 beats"},
      {{"--at", "b9"}, "orvelle render: --at b9 (15260 ms) lies past the show's end at 10000 ms"},
      {{"--at", "1:75"}, "orvelle render: bad time in --at: \"1:75\""},
      {{"--fps", "10", "--from", "b0"}, "orvelle render: --from needs a time"},
  };
  for (const auto& c : bad) {
    std::vector<std::string> args = {"render", "--pak", dir, "--out", dir + "/bad"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run = runOrvelle(args);
    EXPECT_EQ(run.exitCode, 2) << c.args[1];
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // No tempo line and a silent track: there is no grid to put a bar on.
  writeFile(dir + "/veskar.demo", "BLACK 0 441000 0 441000 0 0\n");
  run = runOrvelle({"render", "--pak", dir, "--out", dir + "/none", "--at", "b2"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("--at b2 needs the show's tempo"), std::string::npos) << run.err;
}

namespace {

// 20 bars of 4/4 after a first beat at `firstBeatSec`.
BeatTrackPlan twentyBars(double bpm, double firstBeatSec) {
  return {bpm, firstBeatSec, firstBeatSec + 80 * 60.0 / bpm + 0.5};
}

std::string folderWithTrack(const BeatTrackPlan& plan) {
  std::string dir = makeTempDir();
  std::vector<uint8_t> mp3;
  std::string error;
  EXPECT_TRUE(songsynth::encodeMp3(makeBeatTrack(plan), &mp3, &error)) << error;
  writeFile(dir + "/quorrin.mp3", std::string(mp3.begin(), mp3.end()));
  return dir;
}

}  // namespace

// A track made at a round tempo gets that tempo proposed, not the fitted
// figure's last decimals, with the exact figure beside it.
TEST(Tempo, BeatsProposesTheRoundTempo) {
  const struct {
    double bpm;
    const char* line;
  } cases[] = {{137, "// tempo 137 4/4 "}, {92, "// tempo 92 4/4 "}, {128, "// tempo 128 4/4 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bpm);
    const BeatTrackPlan plan = twentyBars(c.bpm, 0.3);
    RunResult run = runOrvelle({"beats", "--pak", folderWithTrack(plan)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(std::string("round: ") + std::to_string(int(c.bpm)) + " BPM stays within"),
              std::string::npos)
        << run.out;
    const size_t at = run.out.find(c.line);
    ASSERT_NE(at, std::string::npos) << run.out;
    const double first = std::atof(run.out.c_str() + at + std::strlen(c.line));
    EXPECT_NEAR(first / 44.1, plan.firstBeatSec * 1000, 15.0) << run.out;
  }
}

// The script's tempo line checked against the track: a first beat one beat
// and 80 ms late is said plainly, with the sample bar 1 should start at; a
// right one is said to be on the track's.
TEST(Tempo, BeatsChecksTheScriptsFirstBeat) {
  const BeatTrackPlan plan = twentyBars(137, 0.5);
  const std::string dir = folderWithTrack(plan);
  const double beat = 44100 * 60.0 / 137;
  const double trueFirst = plan.firstBeatSec * 44100;
  writeFile(dir + "/veskar.demo",
            "// tempo 137 4/4 " + std::to_string(std::lround(trueFirst + beat + 0.080 * 44100)) + "\n");
  RunResult run = runOrvelle({"beats", "--pak", dir});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("the tempo, 137 BPM, fits the track"), std::string::npos) << run.out;
  // The onsets the detection hears lie a few ms off the made beats.
  const std::string said = "the first beat looks 1 beat and ";
  const size_t at = run.out.find(said);
  ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_NEAR(std::atof(run.out.c_str() + at + said.size()), 80, 8) << run.out;
  const std::string then = " ms late: bar 1 should start at sample ";
  const size_t sample = run.out.find(then, at);
  ASSERT_EQ(sample, run.out.find('m', at + said.size()) - 1) << run.out;
  EXPECT_NEAR(std::atof(run.out.c_str() + sample + then.size()), trueFirst, 15 * 44.1) << run.out;

  writeFile(dir + "/veskar.demo", "// tempo 137 4/4 " + std::to_string(std::lround(trueFirst)) + "\n");
  run = runOrvelle({"beats", "--pak", dir});
  EXPECT_NE(run.out.find("the first beat is on the track's"), std::string::npos) << run.out;
  writeFile(dir + "/veskar.demo", "// tempo 138 4/4 " + std::to_string(std::lround(trueFirst)) + "\n");
  run = runOrvelle({"beats", "--pak", dir});
  EXPECT_NE(run.out.find("the tempo, 138 BPM, drifts"), std::string::npos) << run.out;
}

// A grid off the beat by more than an eighth of one scores well below the
// true grid, even where off-beat onsets sit under it.
TEST(Tempo, ConfidenceFallsOffTheBeat) {
  const BeatTrackPlan plan = twentyBars(137, 0.5);
  std::vector<int16_t> pcm = throughMp3(makeBeatTrack(plan));
  TempoReading reading;
  std::string error;
  ASSERT_TRUE(detectTempo(pcm.data(), pcm.size() / 2, &reading, &error)) << error;
  const size_t frames = pcm.size() / 2;
  TempoGrid truth = reading.grid;
  truth.bpm = 137;
  truth.firstSample = plan.firstBeatSec * 44100;
  const double good = gridConfidence(truth, reading, frames);
  EXPECT_GT(good, 0.8);
  for (double offBeats : {0.5, 1 + 0.080 * 137 / 60, 0.2, -0.2}) {
    TempoGrid off = truth;
    off.firstSample += offBeats * beatLength(truth);
    EXPECT_LT(gridConfidence(off, reading, frames), good - 0.25) << offBeats;
  }
}
