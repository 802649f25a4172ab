// Script write-back: in-place edits of a line's times, moves and snaps on the
// beat grid, and the saved history with undo, redo and the on-disk check.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "tests/support/test_support.h"
#include "timeline/tempo.h"

namespace {

// A scene line's four time spans, found as its second to fifth tokens.
struct LineTimes {
  ScriptSpan spans[4];
  uint32_t samples[4];
};

LineTimes timesOfLine(const std::string& text, const std::string& lineStart) {
  LineTimes times{};
  size_t at = text.find(lineStart);
  EXPECT_NE(at, std::string::npos);
  for (int token = 0; token < 5; ++token) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    size_t begin = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (token == 0) continue;
    times.spans[token - 1] = {uint32_t(begin), uint32_t(at - begin)};
    times.samples[token - 1] = uint32_t(std::stoul(text.substr(begin, at - begin)));
  }
  return times;
}

// Tabs, CRLF, a comment line, a blank line, a trailing comment and a number
// written with a leading zero.
const std::string kScript =
    "// intro\r\n"
    "PICTURE\t00  441000 44100\t396900 0 1 logo // the logo\r\n"
    "\r\n"
    "FLASH 441000 882000 441000 882000 0 0\n";

struct EditCase {
  const char* name;
  const char* line;
  uint32_t newSamples[4];
  bool fades;
  const char* expected;  // null: refused
};

TEST(ScriptEdit, RewritesOnlyTheChangedNumbers) {
  const EditCase cases[] = {
      {"one number", "PICTURE", {0, 882000, 44100, 396900}, true,
       "// intro\r\nPICTURE\t00  882000 44100\t396900 0 1 logo // the logo\r\n\r\n"
       "FLASH 441000 882000 441000 882000 0 0\n"},
      {"all four, other lengths", "PICTURE", {7, 1000000, 8, 999999}, true,
       "// intro\r\nPICTURE\t7  1000000 8\t999999 0 1 logo // the logo\r\n\r\n"
       "FLASH 441000 882000 441000 882000 0 0\n"},
      {"last line, no trailing text", "FLASH", {441000, 4294967295u, 441000, 4294967295u}, true,
       "// intro\r\nPICTURE\t00  441000 44100\t396900 0 1 logo // the logo\r\n\r\n"
       "FLASH 441000 4294967295 441000 4294967295 0 0\n"},
      {"start equals end", "FLASH", {500, 500, 500, 500}, true,
       "// intro\r\nPICTURE\t00  441000 44100\t396900 0 1 logo // the logo\r\n\r\n"
       "FLASH 500 500 500 500 0 0\n"},
      {"fade switches of a scene without fades", "FLASH", {441000, 882000, 1, 0}, false,
       "// intro\r\nPICTURE\t00  441000 44100\t396900 0 1 logo // the logo\r\n\r\n"
       "FLASH 441000 882000 1 0 0 0\n"},
      {"ends before it starts", "PICTURE", {441001, 441000, 441000, 441000}, true, nullptr},
      {"ends before it starts, no fades", "PICTURE", {441001, 441000, 0, 0}, false, nullptr},
      {"fade-in end before start", "FLASH", {441000, 882000, 440999, 882000}, true, nullptr},
      {"fade-out start past end", "FLASH", {441000, 882000, 441000, 882001}, true, nullptr},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    LineTimes line = timesOfLine(kScript, c.line);
    std::string out = "untouched", error;
    bool ok = editLineTimes(kScript, line.spans, line.samples, c.newSamples, c.fades, &out, &error);
    if (c.expected) {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(out, c.expected);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(out, "untouched");
    }
  }
}

TEST(ScriptEdit, RefusesWhenTheTextChangedUnderIt) {
  LineTimes line = timesOfLine(kScript, "PICTURE");
  const uint32_t newSamples[4] = {0, 500000, 44100, 396900};
  std::string out, error;

  // Another number where the span points.
  std::string edited = kScript;
  edited.replace(line.spans[1].offset, 6, "441001");
  EXPECT_FALSE(editLineTimes(edited, line.spans, line.samples, newSamples, true, &out, &error));
  EXPECT_NE(error.find("end"), std::string::npos) << error;

  // The line moved: its spans now land on other bytes.
  EXPECT_FALSE(editLineTimes("// new first line\n" + kScript, line.spans, line.samples, newSamples, true,
                             &out, &error));

  // The text is shorter than the spans reach.
  EXPECT_FALSE(editLineTimes(kScript.substr(0, line.spans[3].offset + 2), line.spans, line.samples,
                             newSamples, true, &out, &error));
}

TEST(ScriptEdit, MoveLineBy) {
  const struct {
    int64_t delta;
    bool fades;
    bool ok;
    uint32_t expected[4];
  } cases[] = {
      {1000, true, true, {2000, 6000, 3000, 5000}},
      {-1000, true, true, {0, 4000, 1000, 3000}},  // down to 0 exactly
      {-1001, true, false, {1000, 5000, 2000, 4000}},
      {1000, false, true, {2000, 6000, 2000, 4000}},  // switches stay
      {-1001, false, false, {1000, 5000, 2000, 4000}},
      {4294967295ll - 5000, true, true, {4294967295u - 4000, 4294967295u, 4294967295u - 3000, 4294967295u - 1000}},
      {4294967295ll - 4999, true, false, {1000, 5000, 2000, 4000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delta);
    uint32_t samples[4] = {1000, 5000, 2000, 4000};
    std::string error;
    EXPECT_EQ(moveLineBy(samples, c.delta, c.fades, &error), c.ok) << error;
    EXPECT_EQ(error.empty(), c.ok);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(samples[i], c.expected[i]) << i;
  }
}

TEST(ScriptEdit, SnapToGrid) {
  TempoGrid grid;
  grid.bpm = 120;  // a beat is 22050 samples, a quarter beat 5512.5
  grid.firstSample = 1000;
  EXPECT_EQ(snapToGrid(grid, 12000, 1), 1000u);
  EXPECT_EQ(snapToGrid(grid, 13000, 1), 23050u);
  EXPECT_EQ(snapToGrid(grid, 12000, 4), 12025u);
  EXPECT_EQ(snapToGrid(grid, 6500, 4), 6513u);  // half-sample points round to whole samples
  // The nearest beat before the music does not exist: the first after it does.
  grid.firstSample = 20000;
  EXPECT_EQ(snapToGrid(grid, 100, 1), 20000u);
  EXPECT_EQ(snapToGrid(TempoGrid{}, 12345, 4), 12345u);
}

TEST(ScriptEdit, HistorySavesUndoesAndRedoes) {
  std::string dir = makeTempDir();
  std::string path = dir + "/veskar.demo";
  writeFile(path, kScript);
  ScriptHistory history;
  std::string error;
  ASSERT_TRUE(historyOpen(&history, path, &error)) << error;

  LineTimes line = timesOfLine(history.text, "FLASH");
  const uint32_t first[4] = {0, 882000, 441000, 882000};
  std::string edit1;
  ASSERT_TRUE(editLineTimes(history.text, line.spans, line.samples, first, true, &edit1, &error)) << error;
  ASSERT_TRUE(historySave(&history, edit1, &error)) << error;
  EXPECT_EQ(readFile(path), edit1);

  line = timesOfLine(history.text, "FLASH");
  const uint32_t second[4] = {0, 100, 0, 100};
  std::string edit2;
  ASSERT_TRUE(editLineTimes(history.text, line.spans, line.samples, second, true, &edit2, &error)) << error;
  ASSERT_TRUE(historySave(&history, edit2, &error)) << error;

  ASSERT_TRUE(historyUndo(&history, &error)) << error;
  EXPECT_EQ(readFile(path), edit1);
  ASSERT_TRUE(historyUndo(&history, &error)) << error;
  EXPECT_EQ(readFile(path), kScript);
  EXPECT_FALSE(historyUndo(&history, &error));
  EXPECT_EQ(readFile(path), kScript);

  ASSERT_TRUE(historyRedo(&history, &error)) << error;
  EXPECT_EQ(readFile(path), edit1);
  // A new edit after an undo: what could be redone is gone.
  ASSERT_TRUE(historySave(&history, kScript + "// more\n", &error)) << error;
  EXPECT_FALSE(historyRedo(&history, &error));
  ASSERT_TRUE(historyUndo(&history, &error)) << error;
  EXPECT_EQ(readFile(path), edit1);

  // No temporary file is left beside the script.
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"veskar.demo"});
}

TEST(ScriptEdit, ChangeOnDiskDropsTheHistoryAndIsKept) {
  std::string dir = makeTempDir();
  std::string path = dir + "/veskar.demo";
  const std::string edited = kScript + "// one\n";
  const std::string theirs = kScript + "// someone else's\n";
  enum Op { Save, Undo, Redo };
  for (Op op : {Save, Undo, Redo}) {
    SCOPED_TRACE(op);
    writeFile(path, kScript);
    ScriptHistory history;
    std::string error;
    ASSERT_TRUE(historyOpen(&history, path, &error)) << error;
    ASSERT_TRUE(historySave(&history, edited, &error)) << error;
    if (op == Redo) {
      ASSERT_TRUE(historyUndo(&history, &error)) << error;
    }

    writeFile(path, theirs);
    bool ok = op == Save ? historySave(&history, edited + "// two\n", &error)
              : op == Undo ? historyUndo(&history, &error)
                           : historyRedo(&history, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "the script changed on disk; the edit history was dropped");
    EXPECT_EQ(readFile(path), theirs);
    EXPECT_TRUE(history.done.empty());
    EXPECT_TRUE(history.undone.empty());

    // From the file's new bytes on, editing works again.
    EXPECT_EQ(history.text, theirs);
    ASSERT_TRUE(historySave(&history, theirs + "// mine\n", &error)) << error;
    ASSERT_TRUE(historyUndo(&history, &error)) << error;
    EXPECT_EQ(readFile(path), theirs);
  }

  // A file that went away is not made again.
  ScriptHistory history;
  std::string error;
  ASSERT_TRUE(historyOpen(&history, path, &error)) << error;
  std::remove(path.c_str());
  EXPECT_FALSE(historySave(&history, kScript, &error));
  EXPECT_TRUE(namesIn(dir).empty());
}

TEST(ScriptEdit, SaveFailsIntoAMissingFolder) {
  std::string dir = makeTempDir();
  std::string error;
  EXPECT_FALSE(saveScriptAtomically(dir + "/none/veskar.demo", kScript, &error));
  EXPECT_NE(error.find("none/veskar.demo"), std::string::npos) << error;
}

}  // namespace
