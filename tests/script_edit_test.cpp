// Script write-back: in-place edits of a line's times, moves and snaps on the
// beat grid, and the saved history with undo, redo and the on-disk check.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "player/player.h"
#include "workbench/workbench.h"
#include "output/video.h"
#include "tests/support/test_support.h"
#include "timeline/tempo.h"

namespace {

// A scene line's four time spans, found as its second to fifth tokens.
struct LineTimes {
  // Offsets count from the start of the whole text, not of the line, so a span fits only the exact
  // text it was measured on. The order is the written one: start, end, fade-in end, fade-out
  // start.
  ScriptSpan spans[4];
  uint32_t samples[4];
};

// Finds the first place where lineStart occurs, then walks five tokens: the scene's name, which is
// passed over, and the four times. For PICTURE in kScript the first time, "00", stands at offset
// 18 (10 bytes of comment line, 8 of name and tab), and "441000" at 22 with length 6. The search
// is not tied to the start of a line, so the same word in a comment further up would be found
// instead.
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
    // std::stoul takes a leading plus sign and leading zeros and reads decimal here: "00" gives 0
    // and "+84000" gives 84000.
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
  // When false, the third and fourth numbers are switches and are not held against the start and
  // end: 1 and 0 are taken beside 441000 and 882000.
  bool fades;
  const char* expected;  // null: refused
};

TEST(ScriptEdit, RewritesOnlyTheChangedNumbers) {
  // Spans belong to the old text while the new numbers may be longer or shorter: in the second
  // case 441000 becomes 1000000, one byte more, and 44100 becomes 8, four bytes less, and the
  // later numbers must still land in place. Leading zeros count as width, so 7 over "00" gives
  // "07". With fades, both fade times must lie within start and end, the ends included: 440999 and
  // 882001 are each one sample outside 441000 to 882000.
  const EditCase cases[] = {
      {"one number", "PICTURE", {0, 882000, 44100, 396900}, true,
       "// intro\r\nPICTURE\t00  882000 44100\t396900 0 1 logo // the logo\r\n\r\n"
       "FLASH 441000 882000 441000 882000 0 0\n"},
      {"all four, other lengths; a leading zero stays", "PICTURE", {7, 1000000, 8, 999999}, true,
       "// intro\r\nPICTURE\t07  1000000 8\t999999 0 1 logo // the logo\r\n\r\n"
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
    // A marker: the refused cases check that it is still there, so a refusal must not leave a
    // half-made text behind.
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

// Spans are measured first and used later, and the script may change in between; the old values
// passed along reveal it. Three changes are tried: another value in place, everything moved on by
// the 18 bytes of a new first line, and a text cut off two digits into the fourth number.
TEST(ScriptEdit, RefusesWhenTheTextChangedUnderIt) {
  LineTimes line = timesOfLine(kScript, "PICTURE");
  const uint32_t newSamples[4] = {0, 500000, 44100, 396900};
  std::string out, error;

  // Another number where the span points.
  std::string edited = kScript;
  // The replacement is as long as the number it covers, so the offsets stay right and the value
  // alone, 441001 against the measured 441000, gives the change away.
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

// Each case starts from 1000, 5000, 2000, 4000. With fades the four move together, without them
// the last two stay. The move is refused as a whole if a moved time would leave 0 to 4294967295:
// -1000 brings the start to 0 and -1001 would make it -1; 4294962295 brings the end to the largest
// value and one more is too far.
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
    // The array is changed in place, so for refused moves this shows that even the numbers which
    // would have stayed in range were left alone.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(samples[i], c.expected[i]) << i;
  }
}

// The last argument is the number of grid points per beat, counted from firstSample. 12000 lies
// 11000 samples after it, less than half of 22050, and goes back to 1000, while 13000 goes on to
// 23050. With four points per beat, 12000 lies 1.995 steps in and goes to 1000 + 2 x 5512.5 =
// 12025.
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
  // By distance the nearest point would be one beat before 20000, at -2050, which an unsigned
  // sample time cannot hold.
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

  // The first edit turned 441000 into 0, five bytes shorter, so the spans after it no longer fit
  // and the line is measured again in the text the history now holds.
  line = timesOfLine(history.text, "FLASH");
  const uint32_t second[4] = {0, 100, 0, 100};
  std::string edit2;
  ASSERT_TRUE(editLineTimes(history.text, line.spans, line.samples, second, true, &edit2, &error)) << error;
  ASSERT_TRUE(historySave(&history, edit2, &error)) << error;

  ASSERT_TRUE(historyUndo(&history, &error)) << error;
  EXPECT_EQ(readFile(path), edit1);
  ASSERT_TRUE(historyUndo(&history, &error)) << error;
  EXPECT_EQ(readFile(path), kScript);
  // With nothing left to undo the call fails, but it keeps the undone steps: the redo further down
  // still needs one.
  EXPECT_FALSE(historyUndo(&history, &error));
  EXPECT_EQ(readFile(path), kScript);

  ASSERT_TRUE(historyRedo(&history, &error)) << error;
  EXPECT_EQ(readFile(path), edit1);
  // A new edit after an undo: what could be redone is gone.
  ASSERT_TRUE(historySave(&history, kScript + "// more\n", &error)) << error;
  EXPECT_FALSE(historyRedo(&history, &error));
  // This leads back to edit1, the text that stood when the new save was made, and not to the
  // original.
  ASSERT_TRUE(historyUndo(&history, &error)) << error;
  EXPECT_EQ(readFile(path), edit1);

  // No temporary file is left beside the script.
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"veskar.demo"});
}

TEST(ScriptEdit, ChangeOnDiskDropsTheHistoryAndIsKept) {
  std::string dir = makeTempDir();
  std::string path = dir + "/veskar.demo";
  const std::string edited = kScript + "// one\n";
  // Both texts add a line at the very end of kScript, so the outside change stands just where the
  // saved step wrote its bytes. Such a step cannot be carried over, and the history is dropped; a
  // change elsewhere in the text would leave the steps usable.
  const std::string theirs = kScript + "// someone else's\n";
  enum Op { Save, Undo, Redo };
  for (Op op : {Save, Undo, Redo}) {
    SCOPED_TRACE(op);
    writeFile(path, kScript);
    ScriptHistory history;
    std::string error;
    ASSERT_TRUE(historyOpen(&history, path, &error)) << error;
    ASSERT_TRUE(historySave(&history, edited, &error)) << error;
    // Redo needs a step that was undone first; save and undo start with one that is done.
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
    // The refused call has already taken over the bytes on disk, so no new historyOpen is needed
    // before this save.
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

// Times the parser takes with a sign or with more leading zeros than a 64-bit
// number has digits are edited, keeping that form.
TEST(ScriptEdit, SignedAndZeroPaddedTimesKeepTheirForm) {
  const std::string zeros = "0000000000000000000084000";  // 25 digits
  const std::string text = "FLASH +84000 " + zeros + " +84000 168000 0 0\n";
  LineTimes line = timesOfLine(text, "FLASH");
  const uint32_t newSamples[4] = {88200, 172200, 88200, 168000};
  std::string out, error;
  ASSERT_TRUE(editLineTimes(text, line.spans, line.samples, newSamples, true, &out, &error)) << error;
  EXPECT_EQ(out, "FLASH +88200 0000000000000000000172200 +88200 168000 0 0\n");
  // A number that outgrows its padding keeps its sign and loses no digit.
  const uint32_t longer[4] = {4294967295u, 4294967295u, 4294967295u, 4294967295u};
  // The arrays returned by timesOfLine live until the whole statement is over, so the pointers
  // into them hold during the call. Padding is a least width, not a limit: "007" is three wide and
  // gives way to ten digits.
  ASSERT_TRUE(editLineTimes("FLASH +1 007 +1 007 0 0\n", timesOfLine("FLASH +1 007 +1 007 0 0\n", "FLASH").spans,
                            timesOfLine("FLASH +1 007 +1 007 0 0\n", "FLASH").samples, longer, true, &out, &error))
      << error;
  EXPECT_EQ(out, "FLASH +4294967295 4294967295 +4294967295 4294967295 0 0\n");
}

// One field is typed and four times come back. A fade time equal to the start or end it belongs to
// goes along with it: with 500000 typed as the start of flash, the fade-in end moves from 441000
// too, where it would otherwise lie before the start. In faded the fades stand apart, so an end of
// 900 leaves them alone, and 600 is refused because it lies before 700.
TEST(ScriptEdit, TypedTimes) {
  const uint32_t flash[4] = {441000, 882000, 441000, 882000};  // fades at its ends
  const uint32_t faded[4] = {100, 1000, 300, 700};
  const uint32_t switches[4] = {100, 1000, 1, 0};
  const struct {
    const char* name;
    const uint32_t* samples;
    int field;
    const char* typed;
    bool fades;
    uint32_t expected[4];
    const char* refusal;  // null: taken; else the start of the reason
  } cases[] = {
      {"start carries the fade that equalled it", flash, 0, "500000", true, {500000, 882000, 500000, 882000}, nullptr},
      {"end carries the fade that equalled it", flash, 1, "800000", true, {441000, 800000, 441000, 800000}, nullptr},
      {"the largest time", flash, 1, "4294967295", true, {441000, 4294967295u, 441000, 4294967295u}, nullptr},
      {"spaces around", faded, 1, " 900 ", true, {100, 900, 300, 700}, nullptr},
      {"switches are no times", switches, 0, "500", false, {500, 1000, 1, 0}, nullptr},
      {"past 32 bits", flash, 1, "99999999999", true, {}, "the end must be a whole number of samples, 0 to 4294967295"},
      {"negative", flash, 1, "-5", true, {}, "the end must be a whole number of samples, 0 to 4294967295"},
      {"not a number", faded, 2, "3OO", true, {}, "the fade-in end must be a whole number"},
      {"empty", faded, 3, "", true, {}, "the fade-out start must be a whole number"},
      {"end before a fade", faded, 1, "600", true, {}, "the end 600 would lie before the fade-out start 700"},
      {"end before the start", switches, 1, "99", false, {}, "the end 99 would lie before the start 100"},
      {"start after a fade", faded, 0, "400", true, {}, "the start 400 would lie after the fade-in end 300"},
      {"start after the end", flash, 0, "882001", true, {}, "the start 882001 would lie after the end 882000"},
      {"fade outside", faded, 2, "1001", true, {}, "the fade-in end 1001 would lie outside the entry's span"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t out[4] = {7, 7, 7, 7};
    std::string error;
    bool ok = typedTime(c.samples, c.field, c.typed, c.fades, out, &error);
    if (!c.refusal) {
      ASSERT_TRUE(ok) << error;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error.rfind(c.refusal, 0), 0u) << error;
      EXPECT_NE(error.find(c.typed), std::string::npos) << error;
    }
  }
}

// A script of `lines` FLASH lines, each a number apart.
std::string flashScript(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "FLASH " + std::to_string(1000 + i) + " 900000 1000 2000 0 0\n";
  return text;
}

TEST(ScriptHistory, KeepsEditsNotCopiesWithinItsBounds) {
  std::string dir = makeTempDir();
  std::string path = dir + "/veskar.demo";
  const std::string original = flashScript(400);  // about 12 KB
  writeFile(path, original);
  ScriptHistory history;
  std::string error;
  ASSERT_TRUE(historyOpen(&history, path, &error)) << error;
  // Twenty more than the limit, so the twenty oldest steps fall out, and undoing as far as
  // possible ends at the text after the twentieth save, i == 19, not at the original.
  const int saves = int(kMaxHistorySteps) + 20;
  std::string afterTwenty;
  for (int i = 0; i < saves; ++i) {
    LineTimes line = timesOfLine(history.text, "FLASH");
    // Adds one sample to the first line's start. The first such step already takes it past the
    // fade-in end of 1000, so the edit is made with fades false.
    uint32_t samples[4] = {line.samples[0] + 1, line.samples[1], line.samples[2], line.samples[3]};
    std::string after;
    ASSERT_TRUE(editLineTimes(history.text, line.spans, line.samples, samples, false, &after, &error)) << error;
    ASSERT_TRUE(historySave(&history, after, &error)) << error;
    if (i == 19) afterTwenty = after;
  }
  EXPECT_EQ(history.done.size(), kMaxHistorySteps);
  // Each step holds the few bytes it changed, not the script.
  EXPECT_LT(history.bytes, kMaxHistorySteps * 16);
  for (size_t i = 0; i < kMaxHistorySteps; ++i) ASSERT_TRUE(historyUndo(&history, &error)) << i << ": " << error;
  EXPECT_EQ(readFile(path), afterTwenty);
  EXPECT_FALSE(historyUndo(&history, &error));
  EXPECT_EQ(error, "nothing to undo");

  // Large steps: the oldest go once their bytes pass the bound.
  for (int i = 0; i < 6; ++i) {
    const std::string text = std::string(size_t(1) << 20, char('a' + i)) + "\n" + original;
    ASSERT_TRUE(historySave(&history, text, &error)) << error;
  }
  EXPECT_LE(history.bytes, kMaxHistoryBytes);
  EXPECT_GE(history.done.size(), 1u);
  // The last text began with a run of 'f', so one undo must bring back the run of 'e'.
  ASSERT_TRUE(historyUndo(&history, &error)) << error;
  EXPECT_EQ(readFile(path), std::string(size_t(1) << 20, 'e') + "\n" + original);
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A save puts a new file in the script's place, so the old mode and owner do not carry over by
// themselves and must be given to the replacement.
TEST(ScriptHistory, SavesKeepModeAndOwnerAndRefuseAReadOnlyScript) {
  std::string dir = makeTempDir();
  std::string path = dir + "/veskar.demo";
  for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664)}) {
    SCOPED_TRACE(mode);
    writeFile(path, kScript);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ScriptHistory history;
    std::string error;
    ASSERT_TRUE(historyOpen(&history, path, &error)) << error;
    ASSERT_TRUE(historySave(&history, kScript + "// more\n", &error)) << error;
    EXPECT_EQ(modeOf(path), mode);
    ASSERT_TRUE(historyUndo(&history, &error)) << error;
    EXPECT_EQ(modeOf(path), mode);
  }
  if (geteuid() == 0) {  // only root can give a file away
    ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
    ScriptHistory history;
    std::string error;
    ASSERT_TRUE(historyOpen(&history, path, &error)) << error;
    ASSERT_TRUE(historySave(&history, kScript + "// owned\n", &error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
  writeFile(path, kScript);
  // Replacing a file by rename asks for write permission on the folder, not on the file, and root
  // passes such checks anyway. The refusal must therefore come from looking at the script's mode.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ScriptHistory history;
  std::string error;
  ASSERT_TRUE(historyOpen(&history, path, &error)) << error;
  EXPECT_FALSE(historySave(&history, kScript + "// more\n", &error));
  EXPECT_NE(error.find("read-only"), std::string::npos) << error;
  EXPECT_EQ(readFile(path), kScript);
  EXPECT_EQ(modeOf(path), mode_t(0444));
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"veskar.demo"});
}

TEST(ScriptHistory, ASymlinkedScriptIsNeitherReadNorReplaced) {
  std::string dir = makeTempDir();
  std::string path = dir + "/veskar.demo";
  writeFile(dir + "/elsewhere.demo", kScript);
  std::filesystem::create_symlink("elsewhere.demo", path);
  ScriptHistory history;
  std::string error;
  EXPECT_FALSE(historyOpen(&history, path, &error));
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  EXPECT_FALSE(saveScriptAtomically(path, kScript + "// more\n", &error));
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  // A rename onto the path would replace the link itself and leave the old text in elsewhere.demo,
  // while a write through the link would change that file. Hence both are checked.
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(readFile(dir + "/elsewhere.demo"), kScript);
}

// A save cut short leaves its temporary behind: a hidden name, which neither
// a folder show nor `pak create` takes for a member.
TEST(ScriptHistory, TemporariesAreHiddenNames) {
  std::string dir = makeTempDir();
  std::string temporary;
  int fd = createTemporary(dir + "/veskar.demo", ".tmp", &temporary);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string name = std::filesystem::path(temporary).filename().string();
  // The same folder means the same file system, without which a rename onto the script would fail.
  EXPECT_EQ(std::filesystem::path(temporary).parent_path(), std::filesystem::path(dir));
  EXPECT_EQ(name.rfind(".veskar.demo.", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
}

// The history holds one done and one undone step when the file gains a 20-byte line at its top.
// Neither step touches those bytes, so both move on by 20 and still work. The save that noticed
// the change is refused all the same, with another message than when the history is dropped.
TEST(ScriptHistory, RebaseKeepsStepsTheOutsideChangeLeftAlone) {
  std::string dir = makeTempDir();
  std::string path = dir + "/veskar.demo";
  const std::string original = flashScript(3);
  writeFile(path, original);
  ScriptHistory history;
  std::string error;
  ASSERT_TRUE(historyOpen(&history, path, &error)) << error;
  auto edit = [&](const char* from, const char* to) {
    std::string after = history.text;
    after.replace(after.find(from), std::strlen(from), to);
    ASSERT_TRUE(historySave(&history, after, &error)) << error;
  };
  edit("FLASH 1001 ", "FLASH 5001 ");   // line 2
  edit("FLASH 1002 ", "FLASH 99002 ");  // line 3, longer
  ASSERT_TRUE(historyUndo(&history, &error)) << error;

  // Someone inserts a line above: both steps are kept.
  const std::string mine = history.text;
  std::string theirs = "BLACK 0 10 0 10 0 0\n" + mine;
  writeFile(path, theirs);
  EXPECT_FALSE(historySave(&history, mine + "// x\n", &error));
  EXPECT_EQ(error, "the script changed on disk; nothing written");
  EXPECT_EQ(history.text, theirs);
  EXPECT_EQ(readFile(path), theirs);
  ASSERT_TRUE(historyUndo(&history, &error)) << error;
  EXPECT_EQ(readFile(path), "BLACK 0 10 0 10 0 0\n" + original);
  ASSERT_TRUE(historyRedo(&history, &error)) << error;
  ASSERT_TRUE(historyRedo(&history, &error)) << error;
  EXPECT_EQ(readFile(path), "BLACK 0 10 0 10 0 0\nFLASH 1000 900000 1000 2000 0 0\nFLASH 5001 900000 1000 2000 0 0\n"
                            "FLASH 99002 900000 1000 2000 0 0\n");

  // A change to bytes a step wrote: the history cannot follow it.
  std::string touched = readFile(path);
  // The second step wrote these digits. With others in their place it can no longer be undone, so
  // both lists are emptied, yet the new text is still taken over.
  touched.replace(touched.find("99002"), 5, "77777");
  EXPECT_FALSE(historyRebase(&history, touched));
  EXPECT_TRUE(history.done.empty());
  EXPECT_TRUE(history.undone.empty());
  EXPECT_EQ(history.text, touched);
}

// Script lines as the parser would give them: a FLASH or BLACK statement per
// line, comments and blank lines skipped.
std::vector<ShowLine> statementsOf(const std::string& text) {
  std::vector<ShowLine> lines;
  size_t begin = 0;
  for (int number = 1; begin < text.size(); ++number) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(begin, text.find(' ', begin) - begin);
    if (word == "FLASH" || word == "BLACK") {
      ShowLine l;
      l.line = number;
      // The two rows serve to tell a FLASH statement from a BLACK one; their values have no other
      // use here.
      l.row = word == "FLASH" ? 1 : 2;
      l.text = {uint32_t(begin), uint32_t(end - begin)};
      lines.push_back(l);
    }
    begin = end + 1;
  }
  return lines;
}

TEST(ScriptHistory, SameStatementAfterAChange) {
  const std::string before =
      "// show\n"
      "FLASH 1 2 1 2 0 0\n"
      "BLACK 1 2 1 2 0 0\n"
      "FLASH 5 6 5 6 0 0\n"
      "FLASH 5 6 5 6 0 0\n";  // the same text twice
  const std::vector<ShowLine> old = statementsOf(before);
  const struct {
    const char* name;
    std::string after;
    int selected;  // index into old
    int expectedLine;  // 0: none
  } cases[] = {
      {"a line inserted above", "// show\nBLACK 84000 168000 105000 147000 0 0\n" + before.substr(8), 3, 6},
      {"the second of two alike", "// new\n" + before, 3, 6},
      {"the first of two alike", "// new\n" + before, 2, 5},
      {"a line removed above", "// show\nBLACK 1 2 1 2 0 0\nFLASH 5 6 5 6 0 0\nFLASH 5 6 5 6 0 0\n", 1, 2},
      {"its own numbers changed", "// show\nFLASH 1 2 1 2 0 0\nBLACK 1 2 1 2 0 0\nFLASH 7 6 7 6 0 0\nFLASH 5 6 5 6 0 0\n", 2, 4},
      {"retyped with a line above: found by its text",
       "// show\n// note\nFLASH 1 2 1 2 0 0\nBLACK 1 2 1 2 0 0\nFLASH 5 6 5 6 0 0\nFLASH 5 6 5 6 0 0 // end\n", 0, 3},
      {"its scene gone", "// show\nFLASH 1 2 1 2 0 0\nFLASH 5 6 5 6 0 0\n", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ShowLine> now = statementsOf(c.after);
    const ShowLine& s = old[size_t(c.selected)];
    int index = sameStatement(before, s.text, s.line, s.row, c.after, now);
    EXPECT_EQ(index < 0 ? 0 : now[size_t(index)].line, c.expectedLine);
  }
}

}  // namespace
