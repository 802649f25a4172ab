// Script times in every form (samples, m:ss.mmm, bars and beats with ticks):
// read to the sample on tempos whose beats are and are not whole samples,
// written back, moved a beat in their own form, converted to samples; and the
// bar.beat labels agreeing with the command line's bars and beats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "commands/commands.h"
#include "player/player.h"
#include "scenes/scenes.h"
#include "tests/support/test_support.h"
#include "timeline/document.h"
#include "timeline/script.h"
#include "timeline/tempo.h"
#include "workbench/workbench.h"

namespace {

TempoGrid gridOf(const char* line) {
  TempoGrid grid;
  std::string error;
  EXPECT_TRUE(parseTempoLine(line, &grid, &error)) << error;
  return grid;
}

ScriptDocument documentOf(const std::string& text) { return parseDocument(text, kSceneTable, kSceneCount); }

std::string problemsOf(const ScriptDocument& doc) {
  std::string out;
  for (const ScriptProblem& p : documentProblems(doc)) out += scriptMessage(p) + "\n";
  return out;
}

}  // namespace

TEST(ScriptTime, FormsReadWriteMoveAndConvert) {
  const struct {
    const char* tempo;  // what follows "// tempo"
    const char* token;
    uint32_t sample;
    const char* moved;  // one beat later, in its own form
  } cases[] = {
      {"120", "1455300", 1455300, "1477350"},
      {"120", "+001455300", 1455300, "+001477350"},
      {"120", "b17.3", 1455300, "b17.4"},
      {"120", "b18", 1499400, "b18.2"},
      {"126 4/4 1000", "b17.3", 1387000, "b17.4"},
      {"126", "1:35.250", 4200525, "1:35.726"},
      {"126", "0:02", 88200, "0:02.476"},
      {"136.951", "b17.3", 1275171, "b17.4"},
      {"136.951", "b17.4", 1294492, "b18.1"},
      {"136.951", "b17.3+480", 1284832, "b17.4+480"},
      {"136.951 4/4 22825", "b3", 177391, "b3.2"},
      {"92.5 3/4", "b17.3", 1430270, "b18.1"},
      {"92.5 3/4", "b17", 1373059, "b17.2"},
      {"92.5 3/4", "b17.3+240", 1437422, "b18.1+240"},
      {"126 7/8", "b17.3", 2394000, "b17.4"},
      {"126 7/8", "b17.7", 2478000, "b18.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tempo) + " " + c.token);
    const TempoGrid grid = gridOf(c.tempo);
    uint32_t sample = 0;
    std::string error;
    ASSERT_TRUE(readScriptTime(c.token, grid, &sample, &error)) << error;
    EXPECT_EQ(sample, c.sample);
    EXPECT_EQ(writeScriptTime(c.token, sample, grid), c.token);
    const uint32_t later = uint32_t(sample + std::llround(beatLength(grid)));
    EXPECT_EQ(writeScriptTime(c.token, later, grid), c.moved);

    // In a script, with the tempo line after the line that uses it, and
    // converted: the time becomes its samples, every other byte stays.
    const std::string line = std::string("FLASH ") + c.token + " 4294967295 0 0 0 0\r\n";
    const std::string tempo = std::string("// tempo ") + c.tempo + "\r\n";
    ScriptDocument doc = documentOf(line + tempo);
    EXPECT_EQ(problemsOf(doc), "");
    EXPECT_EQ(doc.statements[0].samples[0], c.sample);
    const bool samples = c.token[0] != 'b' && !std::strchr(c.token, ':');
    EXPECT_EQ(scriptInSamples(doc), std::string("FLASH ") + (samples ? c.token : std::to_string(c.sample)) +
                                        " 4294967295 0 0 0 0\r\n" + tempo);

    // Moved a beat by the workbench's write-back: only the token changes.
    const ScriptSpan spans[4] = {doc.statements[0].fields[1], doc.statements[0].fields[2],
                                 doc.statements[0].fields[3], doc.statements[0].fields[4]};
    const uint32_t newSamples[4] = {later, 4294967295u, 0, 0};
    std::string out;
    ASSERT_TRUE(editLineTimes(doc.text, spans, doc.statements[0].samples, newSamples, false, &out, &error))
        << error;
    EXPECT_EQ(out, std::string("FLASH ") + c.moved + " 4294967295 0 0 0 0\r\n" + tempo);
  }
}

TEST(ScriptTime, BadTimesNameTheLineAndToken) {
  const struct {
    std::string script;
    std::string message;
  } cases[] = {
      {"// no tempo\nFLASH b7.3 0 0 0 0 0\n",
       "veskar.demo:2: Bad Time (start: a bar time needs the script's \"// tempo BPM\" line) : b7.3\n"},
      {"// tempo 120 3/4\nFLASH 0 b7.4 0 0 0 0\n",
       "veskar.demo:2: Bad Time (end: bars count from 1, beats from 1 to 3) : b7.4\n"},
      {"// tempo 120\nFLASH 0 b0 0 0 0 0\n", "veskar.demo:2: Bad Time (end: bars count from 1, beats from 1 to 4) : b0\n"},
      {"// tempo 120\nFLASH b1.1+960 0 0 0 0 0\n",
       "veskar.demo:2: Bad Time (start: ticks run from 0 to 959 (1/960 beat)) : b1.1+960\n"},
      {"// tempo 120\nFLASH b1+5 0 0 0 0 0\n",
       "veskar.demo:2: Bad Time (start: a bar time is bBAR[.BEAT[+TICKS]]) : b1+5\n"},
      {"FLASH 0 1:75 0 0 0 0\n", "veskar.demo:1: Bad Time (end: a clock time is m:ss.mmm) : 1:75\n"},
      {"// tempo 120\nFLASH 0 b1000000 0 0 0 0\n",
       "veskar.demo:2: Bad Time (end: lies outside the samples a script holds, 0 to 4294967295) : b1000000\n"},
      {"FLASH 0 12x 0 0 0 0\n", "veskar.demo:1: Bad Number (end, 0 to 4294967295) : 12x\n"},
      {"// end b20\n", "veskar.demo:1: Bad Time (show end: a bar time needs the script's \"// tempo BPM\" line) : b20\n"},
      {"// end 4:61\n", "veskar.demo:1: Bad Time (show end: a clock time is m:ss.mmm) : 4:61\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(problemsOf(documentOf(c.script)), c.message) << c.script;

  // The end line in bars reads on the grid, the tempo line before or after it.
  ScriptDocument doc = documentOf("// end b3\n// tempo 126\n");
  EXPECT_EQ(problemsOf(doc), "");
  EXPECT_TRUE(doc.endGood);
  EXPECT_EQ(doc.endSamples, 168000u);
  EXPECT_EQ(scriptInSamples(doc), "// end 168000\n// tempo 126\n");
  // "// end of the bridge" stays a comment.
  EXPECT_EQ(documentOf("// end bridge\n").endLine, 0);

  // Markers take every time form too, and convert writes them in samples;
  // "// marker bridge" stays a comment.
  doc = documentOf("// marker b3 drop\n// marker 0:01.000 intro\n// marker bridge\n// tempo 126\n");
  EXPECT_EQ(problemsOf(doc), "");
  EXPECT_EQ(doc.statements[0].kind, StatementKind::Marker);
  EXPECT_EQ(doc.statements[0].samples[0], 168000u);
  EXPECT_EQ(doc.statements[2].kind, StatementKind::Comment);
  EXPECT_EQ(scriptInSamples(doc), "// marker 168000 drop\n// marker 44100 intro\n// marker bridge\n// tempo 126\n");
}

// Every ms a clock time names starts at the sample it reads to.
TEST(ScriptTime, ClockTimesStartInTheirMillisecond) {
  for (uint32_t ms = 0; ms < 300000; ms += 7) {
    const uint64_t sample = clockSample(ms);
    ASSERT_EQ(samplesToMs(uint32_t(sample)), ms);
    if (ms > 0) {
      ASSERT_LT(samplesToMs(uint32_t(sample - 1)), ms);
    }
  }
}

// The label the panel and the overlay show for a sample, the sample a script
// line written bBAR.BEAT starts at, and the command line's bBAR.BEAT agree at
// every beat, on a tempo whose beats are not whole samples.
TEST(ScriptTime, LabelsAgreeWithTheCommandLine) {
  const TempoGrid grid = gridOf("136.951 4/4 22825");
  const TempoGrid wasTempo = gPlaying.show.tempo;
  const uint32_t wasEnd = gPlaying.show.endMs;
  gPlaying.show.tempo = grid;
  gPlaying.show.endMs = 600000;
  for (int bar = 1; bar <= 20; ++bar)
    for (int beat = 1; beat <= 4; ++beat) {
      const std::string text = "b" + std::to_string(bar) + "." + std::to_string(beat);
      const std::string label = std::to_string(bar) + "." + std::to_string(beat);
      SCOPED_TRACE(text);
      uint32_t sample = 0, ms = 0;
      std::string error;
      ASSERT_TRUE(readScriptTime(text, grid, &sample, &error)) << error;
      EXPECT_EQ(barBeatText(grid, sample), label);
      EXPECT_NE(barBeatText(grid, sample - 1), label);
      GridTime at;
      ASSERT_TRUE(parseTime(text.c_str(), &ms, &at));
      ASSERT_TRUE(resolveGridTime("test", "--at", at, &ms));
      // The command line lands in the ms the script's line starts in, and
      // that ms's last sample reads as the same beat.
      EXPECT_EQ(ms, samplesToMs(sample));
      EXPECT_EQ(barBeatText(grid, (ms + 1) * 44.1 - 1e-6), label);
    }
  gPlaying.show.tempo = wasTempo;
  gPlaying.show.endMs = wasEnd;
}

TEST(ScriptTime, TypedTimesInAnyForm) {
  const TempoGrid grid = gridOf("126");
  const uint32_t samples[4] = {0, 168000, 0, 168000};
  const struct {
    const char* typed;
    int field;
    uint32_t value;
    const char* error;
  } cases[] = {
      {"b2", 1, 84000, ""},
      {" b1.3+480 ", 1, 52500, ""},
      {"0:03", 1, 132300, ""},
      {"b1.5", 1, 0, "the end \"b1.5\" does not read: bars count from 1, beats from 1 to 4"},
      {"b3.2", 0, 0, "the start 189000 would lie after the end 168000"},
  };
  for (const auto& c : cases) {
    uint32_t out[4];
    std::string error;
    bool ok = typedTime(samples, c.field, c.typed, true, out, &error, grid);
    EXPECT_EQ(ok, *c.error == 0) << c.typed << ": " << error;
    if (ok) {
      EXPECT_EQ(out[c.field], c.value) << c.typed;
    } else {
      EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
    }
  }
}

// The command, on a folder: every other byte as it was, errors name the line.
TEST(ScriptTime, ConvertCommand) {
  const std::string dir = makeTempDir();
  const std::string script =
      "\xef\xbb\xbf/* times */\r\nFLASH b2 b3.1+480 0:01 +0 0 0 // beat\r\n// end b5\r\n// tempo 126 4/4 1000\r\n";
  writeFile(dir + "/veskar.demo", script);
  RunResult run = runOrvelle({"convert", "--samples", "--pak", dir});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "\xef\xbb\xbf/* times */\r\nFLASH 85000 179500 44100 +0 0 0 // beat\r\n// end 337000\r\n"
            "// tempo 126 4/4 1000\r\n");
  writeFile(dir + "/veskar.demo", "FLASH 0 100 0 0 0 0\nFLASH b2 0 0 0 0 0\n");
  run = runOrvelle({"convert", "--samples", "--pak", dir});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("veskar.demo:2: Bad Time (start: a bar time needs"), std::string::npos) << run.err;
  EXPECT_EQ(runOrvelle({"convert", "--pak", dir}).exitCode, 2);
  EXPECT_EQ(runOrvelle({"convert", "--samples", "--pak", dir + "/none"}).exitCode, 1);
}
