// The script as a document: every byte comes back when it is written out,
// each statement's span and fields pick out exactly their text, edits keep
// every byte they do not change, and reading needs no window, GL or archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenes/scenes.h"
#include "tests/support/test_support.h"
#include "timeline/document.h"
#include "timeline/script.h"
#include "workbench/workbench.h"

namespace {

ScriptDocument parse(const std::string& text) { return parseDocument(text, kSceneTable, kSceneCount); }

// The spans follow one another from the byte order mark to the end.
void expectSpansTile(const ScriptDocument& doc) {
  uint64_t at = doc.start;
  for (const ScriptStatement& st : doc.statements) {
    EXPECT_EQ(st.span.offset, at) << "statement on line " << st.line;
    EXPECT_GT(st.span.length, 0u) << "statement on line " << st.line;
    for (const ScriptSpan& f : st.fields) {
      EXPECT_GE(f.offset, st.span.offset);
      EXPECT_LE(uint64_t{f.offset} + f.length, uint64_t{st.span.offset} + st.span.length);
    }
    at = uint64_t{st.span.offset} + st.span.length;
  }
  EXPECT_EQ(at, doc.text.size());
}

struct Expected {
  StatementKind kind;
  int line;
  std::string text;                  // the whole statement, ending included
  std::vector<std::string> fields;   // its fields' text
};

}  // namespace

TEST(Document, EveryByteComesBackAndEachStatementPicksOutItsText) {
  const std::string comment = "// l\xc3\xa4uft \xe2\x80\x94 Ende";  // UTF-8 past ASCII
  const struct {
    const char* what;
    std::string text;
    std::vector<Expected> statements;
  } cases[] = {
      {"line feeds, a last line without one",
       "texture a.jpg pic\n\nFLASH 0 44100 0 44100 0 0",
       {{StatementKind::Texture, 1, "texture a.jpg pic\n", {"texture", "a.jpg", "pic"}},
        {StatementKind::Blank, 2, "\n", {}},
        {StatementKind::Scene, 3, "FLASH 0 44100 0 44100 0 0", {"FLASH", "0", "44100", "0", "44100", "0", "0"}}}},
      {"CRLF, tabs, trailing blanks and a comment past ASCII",
       "\tFLASH\t0 44100\t0 44100 0 0   \r\n" + comment + "\r\n   \t\r\n// tempo 120\r\n// end 441000\r\n",
       {{StatementKind::Scene, 1, "\tFLASH\t0 44100\t0 44100 0 0   \r\n",
         {"FLASH", "0", "44100", "0", "44100", "0", "0"}},
        {StatementKind::Comment, 2, comment + "\r\n", {"//"}},
        {StatementKind::Blank, 3, "   \t\r\n", {}},
        {StatementKind::Tempo, 4, "// tempo 120\r\n", {"//", "tempo", "120"}},
        {StatementKind::End, 5, "// end 441000\r\n", {"//", "end", "441000"}}}},
      {"block comments, one over lines with text after its end",
       "/* one */\n/* two\nFLASH 0 1 0 1 0 0\n*/ trailing words\nloadobj ship.obj ship  \n  ",
       {{StatementKind::BlockComment, 1, "/* one */\n", {"/*"}},
        {StatementKind::BlockComment, 2, "/* two\nFLASH 0 1 0 1 0 0\n*/ trailing words\n", {"/*"}},
        {StatementKind::LoadObj, 5, "loadobj ship.obj ship  \n", {"loadobj", "ship.obj", "ship"}},
        {StatementKind::Blank, 6, "  ", {}}}},
      {"a byte order mark and a bad line",
       "\xef\xbb\xbfNOSUCH 1 2\r\nFLASH 0 x",
       {{StatementKind::Scene, 1, "NOSUCH 1 2\r\n", {"NOSUCH"}},
        {StatementKind::Scene, 2, "FLASH 0 x", {"FLASH", "0"}}}},
  };
  const std::string dir = makeTempDir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScriptDocument doc = parse(c.text);
    EXPECT_EQ(doc.text, c.text);
    expectSpansTile(doc);
    ASSERT_EQ(doc.statements.size(), c.statements.size());
    for (size_t i = 0; i < c.statements.size(); ++i) {
      const ScriptStatement& st = doc.statements[i];
      const Expected& want = c.statements[i];
      SCOPED_TRACE("statement " + std::to_string(i));
      EXPECT_EQ(st.kind, want.kind);
      EXPECT_EQ(st.line, want.line);
      EXPECT_EQ(spanText(doc, st.span), want.text);
      std::vector<std::string> fields;
      for (const ScriptSpan& f : st.fields) fields.emplace_back(spanText(doc, f));
      EXPECT_EQ(fields, want.fields);
    }
    // Written back through the editor's own save: the same bytes on disk.
    const std::string path = dir + "/veskar.demo";
    std::string error;
    ASSERT_TRUE(saveScriptAtomically(path, doc.text, &error)) << error;
    EXPECT_EQ(readFile(path), c.text);
  }
}

TEST(Document, ReadingTouchesNothingAndGivesItsProblemsAsValues) {
  // No window, GL context or archive was ever started in this program: a
  // reader that reached for any of them, or for the process, would fail here.
  const std::string text =
      "texture nowhere.jpg pic\n"
      "NOSUCH 0 1 0 1 0 0\n"
      "FLASH 0 1 0 1 zero 0\n"
      "// tempo 0\n"
      "/* never closed\n";
  testing::internal::CaptureStderr();
  const ScriptDocument doc = parse(text);
  const std::vector<ScriptProblem> problems = documentProblems(doc);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "reading prints nothing";
  std::vector<std::string> said;
  for (const ScriptProblem& p : problems) said.push_back(scriptMessage(p));
  ASSERT_EQ(said.size(), 4u);
  EXPECT_EQ(said[0], "veskar.demo:2: Unknown Scene Name : NOSUCH");
  EXPECT_EQ(said[1], "veskar.demo:3: Bad Number (param, -2147483648 to 2147483647) : zero");
  EXPECT_EQ(said[2].rfind("veskar.demo:4: Bad Tempo Line : ", 0), 0u) << said[2];
  EXPECT_EQ(said[3], "veskar.demo:5: Unclosed Comment : /*");
  EXPECT_EQ(playMessage(problems[0]), "Demo.txt:Unknown Scene Name : NOSUCH") << "said without its line";
  EXPECT_EQ(playMessage(problems[1]), "Demo.txt:Bad Number (param, -2147483648 to 2147483647) : zero (line 3)");
}

TEST(Document, SceneLinesKeepTheRowTheyNamed) {
  // Two rows with one handler: the row is the one the line named, which no
  // search by handler could tell apart.
  SceneDescriptor table[2] = {kSceneTable[0], kSceneTable[0]};
  std::snprintf(table[1].name, sizeof table[1].name, "%s", "OTHERNAME");
  const std::string text = "OTHERNAME 0 44100 0 44100 0 0\n" + std::string(table[0].name) + " 0 44100 0 44100 0 0\n";
  const ScriptDocument doc = parseDocument(text, table, 2);
  ASSERT_EQ(doc.statements.size(), 2u);
  EXPECT_EQ(doc.statements[0].row, 1);
  EXPECT_EQ(doc.statements[1].row, 0);
}

TEST(Document, EditsKeepEveryOtherByteAndSpansFollow) {
  const std::string text =
      "// intro\r\n"
      "FLASH 0 44100 0 44100 0 0\r\n"
      "texture a.jpg pic\r\n"
      "PICTURE 100 200 100 200 0 1 pic";
  ScriptDocument doc = parse(text);
  ASSERT_EQ(doc.statements.size(), 4u);

  // A field replaced by something longer: the later statements move with it.
  const ScriptSpan end = doc.statements[1].fields[2];
  ASSERT_EQ(spanText(doc, end), "44100");
  ASSERT_TRUE(replaceSpan(&doc, end, "4410000"));
  std::string want = text;
  want.replace(end.offset, end.length, "4410000");
  EXPECT_EQ(doc.text, want);
  expectSpansTile(doc);
  EXPECT_EQ(doc.statements[1].samples[1], 4410000u);
  EXPECT_EQ(spanText(doc, doc.statements[3].fields[7]), "pic");
  EXPECT_EQ(spanText(doc, doc.statements[3].span), "PICTURE 100 200 100 200 0 1 pic");

  // Inserted: before a statement and after a last line without an ending,
  // each ended as the script ends its lines.
  ASSERT_TRUE(insertStatement(&doc, 1, "// moved"));
  ASSERT_TRUE(insertStatement(&doc, doc.statements.size(), "// last"));
  want.insert(text.find("FLASH"), "// moved\r\n");
  want += "\r\n// last";
  EXPECT_EQ(doc.text, want);
  expectSpansTile(doc);
  ASSERT_EQ(doc.statements.size(), 6u);
  EXPECT_EQ(spanText(doc, doc.statements[1].span), "// moved\r\n");
  EXPECT_EQ(doc.statements[2].line, 3) << "lines are counted anew";

  // Deleted: exactly its bytes go.
  const std::string flash(spanText(doc, doc.statements[2].span));
  ASSERT_TRUE(deleteStatement(&doc, 2));
  want.erase(want.find(flash), flash.size());
  EXPECT_EQ(doc.text, want);
  expectSpansTile(doc);
  EXPECT_EQ(doc.statements[2].kind, StatementKind::Texture);
  EXPECT_EQ(statementAtOffset(doc, want.find("pic")), 2);

  // Refused, changing nothing.
  EXPECT_FALSE(replaceSpan(&doc, {uint32_t(want.size()), 1}, "x"));
  EXPECT_FALSE(insertStatement(&doc, doc.statements.size() + 1, "// x"));
  EXPECT_FALSE(insertStatement(&doc, 0, "two\nlines"));
  EXPECT_FALSE(deleteStatement(&doc, doc.statements.size()));
  EXPECT_EQ(doc.text, want);
}

TEST(Document, TheCheckerSaysWhatTheReadingFound) {
  // Problems the reading alone finds are what a check of the same script prints.
  const std::string text =
      "FLASH 0 44100 0 44100 0 1\n"
      "FLASH 0 44100 0 44100 0 0 extra\n"
      "loadobj ship.obj a-name-far-longer-than-the-thirty-one-allowed\n"
      "// end 1\n"
      "// end 2\n";
  const ScriptDocument doc = parse(text);
  std::vector<std::string> read;
  for (const ScriptProblem& p : documentProblems(doc)) read.push_back(scriptMessage(p));
  testing::internal::CaptureStderr();
  const Show show = parseScriptText(text.data(), text.size(), kSceneTable, kSceneCount, {.check = true, .dryRun = true});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(show.messages, read);
  EXPECT_EQ(show.errors, 3);
}

TEST(Document, MarkersReadAsNamedTimesAndABadOneOnlyWarns) {
  const std::string text =
      "FLASH 0 441000 0 441000 0 0\n"
      "  // marker 264600   the drop  \r\n"
      "// marker 44100 intro\n"
      "// marker of the chorus\n"  // no time: a comment, as it always was
      "// marker 12x bad\n"
      "// marker 88200\n"
      "/* // marker 1 hidden */\n";
  const ScriptDocument doc = parse(text);
  expectSpansTile(doc);
  ASSERT_EQ(doc.statements.size(), 7u);
  const ScriptStatement& drop = doc.statements[1];
  ASSERT_EQ(drop.kind, StatementKind::Marker);
  ASSERT_EQ(drop.fields.size(), 4u);
  EXPECT_EQ(spanText(doc, drop.fields[2]), "264600");
  EXPECT_EQ(markerName(doc, drop), "the drop");
  EXPECT_EQ(drop.samples[0], 264600u);
  EXPECT_EQ(doc.statements[3].kind, StatementKind::Comment);
  EXPECT_EQ(doc.statements[4].kind, StatementKind::Marker);
  EXPECT_FALSE(doc.statements[4].complete);
  EXPECT_EQ(markerName(doc, doc.statements[5]), "");
  EXPECT_EQ(doc.statements[6].kind, StatementKind::BlockComment);

  // Built: by time, with the statement each came from; the bad one is a
  // warning in a check, nothing at all in a play run.
  testing::internal::CaptureStderr();
  const Show checked = parseScriptText(text.data(), text.size(), kSceneTable, kSceneCount, {.check = true, .dryRun = true});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(checked.errors, 0);
  EXPECT_EQ(checked.warnings, 1);
  ASSERT_EQ(checked.messages.size(), 1u);
  EXPECT_EQ(checked.messages[0], "veskar.demo:5: warning: marker time does not read (samples are 0 to 4294967295) : 12x");
  const Show played = parseScriptText(text.data(), text.size(), kSceneTable, kSceneCount, {.dryRun = true});
  EXPECT_TRUE(played.failure.empty()) << played.failure;
  ASSERT_EQ(played.markers.size(), 3u);
  const std::string names[] = {"intro", "", "the drop"};
  const uint32_t ms[] = {1000, 2000, 6000};
  const int statements[] = {2, 5, 1};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(played.markers[i].name, names[i]);
    EXPECT_EQ(played.markers[i].ms, ms[i]);
    EXPECT_EQ(played.markers[i].statement, statements[i]);
  }
  EXPECT_EQ(played.entries.size(), 1u) << "markers are no entries";
}
