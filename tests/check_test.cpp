// Script checker: a good archive passes, every bad line and bad asset is
// listed with its line, late entries warn, and a missing archive is fatal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "assets/texture.h"
#include "support/test_support.h"

namespace {

const char kTriangleObj[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n";

// A silent track a little longer than the show; 8 kHz mono keeps it small.
const std::string& showTrack() {
  static const std::string track = encodeMp3(std::vector<int16_t>(8000 * 255), 8000, 1);
  return track;
}

// A picture whose last third is missing: its header is whole, its scan is not.
std::string cutJpeg() {
  std::string jpeg = solidJpeg(256, 256, 10, 200, 30);
  return jpeg.substr(0, jpeg.size() * 2 / 3);
}

std::string writeArchive(const std::string& dir, const std::string& script) {
  std::string path = dir + "/show.pak";
  writeTestPak(path, {{"loading.jpg", solidJpeg(32, 16, 9, 9, 9)},
                      {"veskar.demo", script},
                      {"quorrin.mp3", showTrack()},
                      {"pic.jpg", solidJpeg(8, 8, 200, 100, 50)},
                      {"broken.jpg", "not a picture at all"},
                      {"cut.jpg", cutJpeg()},
                      {"tri.obj", kTriangleObj},
                      {"noface.obj", "v 0 0 0\nv 1 0 0\n"},
                      {"ball.blob", "0 0 0 9 0 1 2 3 0 0 0\n0 0 0 10 1\n"}});
  return path;
}

// The "veskar.demo:LINE: ..." lines of a run's error output, warnings included.
std::vector<std::string> reported(const std::string& err) {
  std::vector<std::string> lines;
  std::regex located("^veskar\\.demo:[0-9]+: .*$");
  size_t begin = 0;
  while (begin < err.size()) {
    size_t end = err.find('\n', begin);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(begin, end - begin);
    if (std::regex_match(line, located)) lines.push_back(line);
    begin = end + 1;
  }
  return lines;
}

TEST(CheckCommand, GoodScriptPasses) {
  std::string dir = makeTempDir();
  std::string pak = writeArchive(dir,
                                 "texture pic.jpg logo\n"
                                 "loadobj tri.obj box\n"
                                 "loadblobobj ball.blob ball\n"
                                 "PICTURE 0 441000 44100 396900 0 1 logo\n"
                                 "SHOWOBJ 0 44100 0 44100 box 2 logo screen\n"
                                 "BLOBOBJ 0 44100 0 44100 ball 1 screen4\n"
                                 "FLASH 11196460 11200000 11196460 11200000 256 0 // ends the show\n");
  RunResult run = runOrvelle({"check", "--pak", pak});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(reported(run.err).empty()) << run.err;
}

TEST(CheckCommand, EveryBadLineAndAssetIsListed) {
  std::string dir = makeTempDir();
  std::string pak = writeArchive(dir,
                                 "texture broken.jpg bad\n"
                                 "texture pic.jpg logo\n"
                                 "loadobj noface.obj box\n"
                                 "PICTURE 0 44100 0 44100 0 1 nothere\n"
                                 "FLASH 0 1 0 1 0 0\n"
                                 "NOSUCH 0 1 0 1 0 0\n"
                                 "PICTURE 0 44100 0 44100 0 1 bad\n"
                                 "SHOWOBJ 0 44100 0 44100 box 1 logo\n"
                                 "texture missing.jpg gone\n");
  RunResult run = runOrvelle({"check", "--pak", pak});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  std::vector<std::string> lines = reported(run.err);
  // A bad asset is reported once: the lines that use it are not.
  ASSERT_EQ(lines.size(), 5u) << run.err;
  EXPECT_EQ(lines[0].rfind("veskar.demo:1: Bad Texture File : broken.jpg", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("veskar.demo:3: Bad Object File : noface.obj", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "veskar.demo:4: Unknown Texture Alias : nothere");
  EXPECT_EQ(lines[3], "veskar.demo:6: Unknown Scene Name : NOSUCH");
  EXPECT_EQ(lines[4], "veskar.demo:9: Missing Texture File : missing.jpg");
}

TEST(CheckCommand, PicturesClaimingHugeSizesAreNamed) {
  const std::string huge = claimingSize(solidJpeg(8, 8, 1, 2, 3), 23852, 23371);
  std::string dir = makeTempDir();
  std::string pak = dir + "/huge.pak";
  writeTestPak(pak, {{"loading.jpg", solidJpeg(32, 16, 9, 9, 9)},
                     {"veskar.demo", "texture huge.jpg big\nFLASH 0 1 0 1 0 0\n"},
                     {"huge.jpg", huge}});
  RunResult run = runOrvelle({"check", "--pak", pak});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  std::vector<std::string> lines = reported(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_EQ(lines[0], "veskar.demo:1: Bad Texture File : huge.jpg (picture of 23852 x 23371 pixels "
                      "is larger than the largest texture (8192 x 8192))");
  // As the loading picture it comes before the script and ends the run.
  std::string asLoading = dir + "/loading.pak";
  writeTestPak(asLoading, {{"loading.jpg", huge}, {"veskar.demo", ""}});
  run = runOrvelle({"check", "--pak", asLoading});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("loading.jpg: picture of 23852 x 23371 pixels"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Data File Corrupted!"), std::string::npos) << run.err;
}

TEST(CheckCommand, EntriesAfterTheEndWarn) {
  std::string dir = makeTempDir();
  // 11196460 samples are 253887 ms, the last shown time; 11196461 are 253888.
  std::string pak = writeArchive(dir,
                                 "FLASH 11196460 11300000 11196460 11300000 256 0\n"
                                 "BLACK 11196461 11300000 11196461 11300000 256 0\n");
  RunResult run = runOrvelle({"check", "--pak", pak});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(reported(run.err),
            std::vector<std::string>{"veskar.demo:2: warning: entry starts at 11196461 (253.888 s), "
                                     "after the show ends at 11196460 (253.887 s), and is never "
                                     "shown"})
      << run.err;
}

// "// end SAMPLES" sets the show's own end, wherever it stands; the checks
// that compare with the end use it, and a bad or second one is an error.
TEST(CheckCommand, TheScriptCanEndTheShow) {
  const std::string flash = "FLASH 0 441000 0 441000 256 0\n";
  const std::string late = "BLACK 441100 882000 441100 882000 256 0\n";
  const std::string blackTail =
      "veskar.demo: note: the last entry ends at 441000 (10.000 s), more than 10 s before the "
      "show ends at 11196460 (253.887 s); the screen stays black until then (a \"// end "
      "SAMPLES\" line ends the show sooner)\n";
  struct Case {
    const char* what;
    std::string script;
    std::vector<std::string> expected;
    int exitCode;
    bool note;
  };
  const Case cases[] = {
      {"an end after the entries", flash + "// end 441000\n" + late,
       {"veskar.demo:3: warning: entry starts at 441100 (10.002 s), after the show ends at 441000 "
        "(10.000 s), and is never shown"},
       0, false},
      {"an end before the entries", "// end 441000 the cut for the party\n" + flash + late,
       {"veskar.demo:3: warning: entry starts at 441100 (10.002 s), after the show ends at 441000 "
        "(10.000 s), and is never shown"},
       0, false},
      {"plain comments", "// end of the intro\n//end 5\n// end\n" + flash, {}, 0, true},
      {"a bad number", flash + "// end 44100x\n",
       {"veskar.demo:2: Bad Number (show end, 0 to 4294967295) : 44100x"}, 1, false},
      {"a number too large", flash + "// end 4294967296\n",
       {"veskar.demo:2: Bad Number (show end, 0 to 4294967295) : 4294967296"}, 1, false},
      {"two ends", "// end 441000\n" + flash + "// end 882000\n",
       {"veskar.demo:3: Show End Given Twice (first on line 1) : 882000"}, 1, false},
      {"an end inside a block comment", "/*\n// end 5\n*/\n" + flash, {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult run = runOrvelle({"check", "--pak", writeArchive(makeTempDir(), c.script)});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(reported(run.err), c.expected) << run.err;
    EXPECT_EQ(run.err.find(blackTail) != std::string::npos, c.note) << run.err;
  }
  // The music is measured against the script's end.
  std::string pak = makeTempDir() + "/short.pak";
  writeTestPak(pak, {{"loading.jpg", solidJpeg(32, 16, 9, 9, 9)},
                     {"veskar.demo", "// end 3087000\nFLASH 0 3087000 0 3087000 256 0\n"},
                     {"quorrin.mp3", encodeMp3(std::vector<int16_t>(8000 * 72), 8000, 1)}});
  RunResult run = runOrvelle({"check", "--pak", pak});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("veskar.demo: 0 error(s), 0 warning(s), 1 entries"), std::string::npos)
      << run.err;
}

// Decoded pictures cost memory whatever their size in the archive: past the
// show's budget a picture is refused before it is decoded.
TEST(CheckCommand, PicturesPastTheBudgetAreRefused) {
  // Its header claims the largest side both ways; its scan is 8 x 8, so only
  // a decode would fail on it.
  const std::string big = claimingSize(solidJpeg(8, 8, 1, 2, 3), 8192, 8192);
  std::string dir = makeTempDir();
  std::string pak = dir + "/big.pak";
  writeTestPak(pak, {{"loading.jpg", solidJpeg(32, 16, 9, 9, 9)},
                     {"veskar.demo",
                      "texture pic.jpg small\ntexture big.jpg huge\ntexture pic.jpg again\n"
                      "FLASH 0 11196416 0 11196416 256 0\n"},
                     {"big.jpg", big},
                     {"pic.jpg", solidJpeg(8, 8, 200, 100, 50)}});
  // The loading picture's 512 pixels count, then 64 and 8192 x 8192; the
  // small one after still fits.
  const std::string refused = "Pictures Too Large : big.jpg (8192 x 8192 pixels would bring the "
                              "show's pictures to 67109440 pixels, more than the " +
                              std::to_string(kPicturePixelBudget) + " they may hold)";
  RunResult run = runOrvelle({"check", "--pak", pak});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(reported(run.err), std::vector<std::string>{"veskar.demo:2: " + refused}) << run.err;
  // Playing, it is fatal, with the same words.
  RunResult render = runOrvelle({"render", "--out", dir + "/frames", "--at", "0", "--pak", pak});
  EXPECT_EQ(render.exitCode, 1) << render.err;
  EXPECT_NE(render.err.find("Demo.txt:" + refused + " (line 2)"), std::string::npos) << render.err;
}

TEST(CheckCommand, MissingArchiveOrLoadingPictureIsFatal) {
  std::string dir = makeTempDir();
  EXPECT_EQ(runOrvelle({"check", "--pak", dir + "/absent.pak"}).exitCode, 1);
  std::string noLoading = dir + "/noloading.pak";
  writeTestPak(noLoading, {{"veskar.demo", "FLASH 0 1 0 1 0 0\n"}});
  EXPECT_EQ(runOrvelle({"check", "--pak", noLoading}).exitCode, 1);
  EXPECT_EQ(runOrvelle({"check", "--bogus"}).exitCode, 2);
}

// Lines that used to pass silently. Each script follows a texture line, so its
// own lines start at 2.
TEST(CheckCommand, SuspiciousLinesWarn) {
  struct Case {
    const char* what;
    std::string script;
    std::vector<std::string> expected;
    int exitCode;
  };
  const Case cases[] = {
      {"end before start", "PICTURE 441000 44100 441000 44100 0 1 logo\n",
       {"veskar.demo:2: warning: entry ends at 44100 (1.000 s), before it starts at 441000 "
        "(10.000 s), and is never shown"},
       0},
      {"fade-in before the start", "PICTURE 44100 88200 0 88200 0 1 logo\n",
       {"veskar.demo:2: warning: fade-in end 0 (0.000 s) lies outside the entry's span, 44100 to "
        "88200 (1.000 to 2.000 s)"},
       0},
      {"fades on both sides", "FLASH 44100 88200 0 132300 256 0\n",
       {"veskar.demo:2: warning: fade-in end 0 (0.000 s) lies outside the entry's span, 44100 to "
        "88200 (1.000 to 2.000 s)",
        "veskar.demo:2: warning: fade-out start 132300 (3.000 s) lies outside the entry's span, "
        "44100 to 88200 (1.000 to 2.000 s)"},
       0},
      // Seconds are the times the player reads: truncated to the ms.
      {"times as written", "PICTURE 970 1984 4983 1984 0 1 logo\n",
       {"veskar.demo:2: warning: fade-in end 4983 (0.112 s) lies outside the entry's span, 970 "
        "to 1984 (0.021 to 0.044 s)"},
       0},
      {"fade fields read as numbers", "ROTATEX 44100 88200 441 0 90 0\nLOOKAT 0 44100 45158 45158 200 0\n",
       {},
       0},
      {"an alias past the count", "PICTURE 0 44100 0 44100 0 1 logo screen\n",
       {"veskar.demo:2: warning: more texture aliases than the count of 1: screen is ignored"},
       0},
      {"free text past the count", "PICTURE 0 44100 0 44100 0 1 logo the title card\n", {}, 0},
      {"a comment end glued to a word",
       "/* intro*/\nPICTURE 0 44100 0 44100 0 1 logo\nFLASH 0 44100 0 44100 256 0\n/* bar 2 */\n",
       {"veskar.demo:2: warning: block comment swallows 2 lines that look like statements; is a "
        "\"*/\" missing?"},
       0},
      {"a comment opened inside a comment",
       "/* intro\ntexture pic.jpg other\n/* bar 2 */\nFLASH 0 44100 0 44100 256 0\n",
       {"veskar.demo:2: warning: block comment swallows 1 line that looks like a statement; is a "
        "\"*/\" missing?"},
       0},
      {"a comment never closed", "/* off\nPICTURE 0 44100 0 44100 0 1 logo\n",
       {"veskar.demo:2: warning: block comment swallows 1 line that looks like a statement; is a "
        "\"*/\" missing?",
        "veskar.demo:2: Unclosed Comment : /*"},
       1},
      {"lines commented out on purpose",
       "/*\nPICTURE 0 44100 0 44100 0 1 logo\nFLASH 0 44100 0 44100 256 0\n*/\n", {}, 0},
      {"a picture cut short", "texture cut.jpg part\n",
       {"veskar.demo:2: warning: texture file cut.jpg decodes only in part (Premature end of "
        "JPEG file)"},
       0},
  };
  for (const Case& c : cases) {
    std::string pak = writeArchive(makeTempDir(), "texture pic.jpg logo\n" + c.script);
    RunResult run = runOrvelle({"check", "--pak", pak});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.err;
    EXPECT_EQ(reported(run.err), c.expected) << c.what << "\n" << run.err;
    // libjpeg's own warning names no picture; only the named one is printed.
    EXPECT_EQ(run.err.find("\nPremature"), std::string::npos) << c.what << "\n" << run.err;
  }
}

TEST(CheckCommand, TheMusicMustGiveTheShowAClock) {
  const std::string noClock = "; the show has no clock";
  // An ID3v2 header holding 20 bytes of padding and no audio after it.
  const std::string tagOnly = std::string("ID3\x03\x00\x00\x00\x00\x00\x14", 10) + std::string(20, '\0');
  struct Case {
    const char* what;
    std::optional<std::string> track;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {"no track", std::nullopt, 1, "quorrin.mp3: Missing Music File" + noClock},
      {"an empty track", "", 1, "quorrin.mp3: Bad Music File (no MP3 audio decodes)" + noClock},
      {"garbage", std::string(5000, 'x'), 1,
       "quorrin.mp3: Bad Music File (no MP3 audio decodes)" + noClock},
      {"only a tag", tagOnly, 1, "quorrin.mp3: Bad Music File (no MP3 audio decodes)" + noClock},
      {"a short track", encodeMp3(std::vector<int16_t>(8000 * 72), 8000, 1), 0,
       "quorrin.mp3: warning: the track ends at 1:12, before the show ends at 4:13; the picture "
       "holds at its end until Esc"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> members = {
        {"loading.jpg", solidJpeg(32, 16, 9, 9, 9)}, {"veskar.demo", "FLASH 0 44100 0 44100 256 0\n"}};
    if (c.track) members.emplace_back("quorrin.mp3", *c.track);
    std::string pak = makeTempDir() + "/music.pak";
    writeTestPak(pak, members);
    RunResult run = runOrvelle({"check", "--pak", pak});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message + "\n"), std::string::npos) << c.what << "\n" << run.err;
  }
}

// Wherever an archive is cut past its loading picture, the check fails: the
// script and the music lie in the part that is gone.
TEST(CheckCommand, DamagedArchivesFail) {
  std::string dir = makeTempDir();
  std::string whole = dir + "/whole.pak";
  writeTestPak(whole, {{"loading.jpg", solidJpeg(32, 16, 9, 9, 9)},
                       {"pic.jpg", solidJpeg(8, 8, 200, 100, 50)},
                       {"quorrin.mp3", showTrack()},
                       {"veskar.demo", "texture pic.jpg logo\nPICTURE 0 44100 0 44100 0 1 logo\n"}});
  ASSERT_EQ(runOrvelle({"check", "--pak", whole}).exitCode, 0);
  const std::string bytes = readFile(whole);
  std::vector<size_t> cuts;
  for (size_t k = 1; k < 8; ++k) cuts.push_back(bytes.size() * k / 8);
  cuts.push_back(bytes.size() - 1);  // only the script runs past the end
  for (size_t cut : cuts) {
    std::string pak = dir + "/cut.pak";
    writeFile(pak, bytes.substr(0, cut));
    RunResult run = runOrvelle({"check", "--pak", pak});
    EXPECT_EQ(run.exitCode, 1) << cut << "\n" << run.err;
    EXPECT_NE(run.err.find(pak + ": damaged archive: member"), std::string::npos) << cut << "\n" << run.err;
    EXPECT_NE(run.err.find(pak + ": the archive is damaged"), std::string::npos) << cut << "\n" << run.err;
    EXPECT_NE(run.err.find("veskar.demo: 1 error(s)"), std::string::npos) << cut << "\n" << run.err;
  }
}

// An archive that cannot be used says why first (a file that is no archive in
// one line); the loading picture then fails.
TEST(CheckCommand, UnusableArchivesSayWhy) {
  std::string dir = makeTempDir();
  writeFile(dir + "/picture.jpg", solidJpeg(32, 16, 9, 9, 9));
  writeFile(dir + "/notes.txt", "texture pic.jpg logo\nPICTURE 0 44100 0 44100 0 1 logo\n");
  const struct {
    std::string pak, line;
  } cases[] = {
      {dir + "/absent.pak", "orvelle: cannot open " + dir +
                                "/absent.pak: No such file or directory\nloading.jpg: no such "
                                "member in the archive"},
      {dir + "/picture.jpg", dir + "/picture.jpg: not an archive (it does not start with a table of members)"},
      {dir + "/notes.txt", dir + "/notes.txt: not an archive (it does not start with a table of members)"},
  };
  for (const auto& c : cases) {
    RunResult run = runOrvelle({"check", "--pak", c.pak});
    EXPECT_EQ(run.exitCode, 1) << c.pak;
    EXPECT_EQ(run.err, c.line + "\nData File Corrupted!\n") << c.pak;
  }
  // Without its script the player shows nothing; the check fails.
  std::string noScript = dir + "/noscript.pak";
  writeTestPak(noScript, {{"loading.jpg", solidJpeg(32, 16, 9, 9, 9)}, {"quorrin.mp3", showTrack()}});
  RunResult run = runOrvelle({"check", "--pak", noScript});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "veskar.demo: not in the archive\nveskar.demo: 1 error(s), 0 warning(s), 0 entries\n");
  // A folder holding no show is an open archive that lacks its members.
  RunResult empty = runOrvelle({"check", "--pak", makeTempDir()});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(empty.err, "loading.jpg: no such member in the archive\nData File Corrupted!\n");
  // A loading picture that is there but cannot be used says why, once.
  std::string folder = makeTempDir();
  writeFile(folder + "/elsewhere.jpg", solidJpeg(32, 16, 9, 9, 9));
  std::filesystem::create_symlink(folder + "/elsewhere.jpg", folder + "/loading.jpg");
  RunResult linked = runOrvelle({"check", "--pak", folder});
  EXPECT_EQ(linked.exitCode, 1);
  EXPECT_EQ(linked.err, folder + ": member \"loading.jpg\" is refused: loading.jpg is a symbolic "
                                 "link\nData File Corrupted!\n");
  writeFile(folder + "/empty.jpg", "");
  std::filesystem::remove(folder + "/loading.jpg");
  std::filesystem::rename(folder + "/empty.jpg", folder + "/loading.jpg");
  RunResult empty0 = runOrvelle({"check", "--pak", folder});
  EXPECT_EQ(empty0.exitCode, 1);
  EXPECT_EQ(empty0.err, "loading.jpg: the file is empty\nData File Corrupted!\n");
  // Root reads whatever the mode says.
  if (geteuid() != 0) {
    std::filesystem::permissions(folder + "/loading.jpg", std::filesystem::perms::none);
    RunResult unreadable = runOrvelle({"check", "--pak", folder});
    EXPECT_EQ(unreadable.err, folder + ": cannot read member \"loading.jpg\": Permission "
                                       "denied\nData File Corrupted!\n");
  }
}

}  // namespace

// The tempo line: one at most, and one that reads; the line is named.
TEST(CheckCommand, TempoLineIsCheckedByLine) {
  std::string dir = makeTempDir();
  const struct {
    const char* script;
    const char* message;  // empty: the script passes
  } cases[] = {
      {"// tempo 126 4/4 0\nBLACK 0 44100 0 44100 0 0\n", ""},
      {"// tempo 90.5 3/4\n", ""},
      {"// tempo of the intro is slow\n", "veskar.demo:1: Bad Tempo Line : bad tempo \"of\" (beats a minute, 1 to 1000)"},
      {"// tempo 126\nBLACK 0 44100 0 44100 0 0\n// tempo 128\n",
       "veskar.demo:3: Tempo Given Twice (first on line 1)"},
      {"\n// tempo 126 4/3\n", "veskar.demo:2: Bad Tempo Line : bad time signature \"4/3\""},
      {"/*\n// tempo nonsense\n*/\n", ""},  // inside a block comment: no tempo line
  };
  for (const auto& c : cases) {
    std::string script = std::string(c.script) + "FLASH 11196460 11200000 11196460 11200000 256 0\n";
    RunResult run = runOrvelle({"check", "--pak", writeArchive(dir, script)});
    if (c.message[0] == '\0') {
      EXPECT_EQ(run.exitCode, 0) << c.script << run.err;
    } else {
      EXPECT_EQ(run.exitCode, 1) << c.script;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << c.script << run.err;
    }
  }
  // With a tempo the checker's times also name their bar and beat.
  RunResult run = runOrvelle({"check", "--pak", writeArchive(dir, "// tempo 126 4/4 0\nBLACK 84000 42000 84000 42000 0 0\n"
                                                                    "FLASH 11196460 11200000 11196460 11200000 256 0\n")});
  EXPECT_NE(run.err.find("entry ends at 42000 (0.952 s, bar.beat 1.3), before it starts at 84000 (1.904 s, "
                         "bar.beat 2.1), and is never shown"),
            std::string::npos)
      << run.err;
  // Times written as bars or a clock are said as written, with their sample;
  // a bar time off the beat by a few ticks is meant so, and --grid leaves it.
  run = runOrvelle({"check", "--grid", "--pak",
                    writeArchive(dir, "BLACK b3 0:01.904 b3 0:01.904 0 0\nBLACK b2.1+10 b3 b2.1+10 b3 0 0\n"
                                      "FLASH 11196460 11200000 11196460 11200000 256 0\n// tempo 126 4/4 0\n")});
  EXPECT_NE(run.err.find("veskar.demo:1: warning: entry ends at 0:01.904 (sample 83967, 1.904 s), before it "
                         "starts at b3 (sample 168000, 3.809 s), and is never shown"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("veskar.demo:2:"), std::string::npos) << run.err;
}

// --grid names the beat a line time lies near but not on; on a beat, on the
// beat's own millisecond, or far from every beat, a time is left alone.
TEST(CheckCommand, GridListsTimesNearABeat) {
  std::string dir = makeTempDir();
  const uint32_t bar17beat3 = 84000 * 16 + 21000 * 2;
  auto black = [](uint32_t start, uint32_t end) {
    std::string s = std::to_string(start), e = std::to_string(end);
    return "BLACK " + s + " " + e + " " + s + " " + e + " 0 0\n";
  };
  std::string script = "// tempo 126 4/4 0\n" + black(bar17beat3 + 37, bar17beat3 + 21000) +
                       black(84000, 168000 - 500) + black(168000 + 20, 168000 + 10500) +
                       "FLASH 11196460 11200000 11196460 11200000 256 0\n";
  RunResult run = runOrvelle({"check", "--grid", "--pak", writeArchive(dir, script)});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(reported(run.err), (std::vector<std::string>{
                                   "veskar.demo:2: start is 37 samples after bar 17 beat 3",
                                   "veskar.demo:3: end is 500 samples before bar 3 beat 1",
                               }))
      << run.err;
  EXPECT_NE(run.err.find("veskar.demo: 2 line time(s) near a beat but not on it"), std::string::npos);
  // Without --grid the same script says nothing of it.
  EXPECT_TRUE(reported(runOrvelle({"check", "--pak", writeArchive(dir, script)}).err).empty());
}

// --format gcc and json over a show folder with an error, a warning and a
// note: the files are the folder's, the column is the token's, and vim's
// quickfix list reads the gcc form.
TEST(CheckCommand, FormatsForEditors) {
  const std::string dir = makeTempDir() + "/show";
  std::filesystem::create_directory(dir);
  writeFile(dir + "/loading.jpg", solidJpeg(32, 16, 9, 9, 9));
  writeFile(dir + "/quorrin.mp3", showTrack());
  writeFile(dir + "/veskar.demo",
            "texture nope.jpg x\n"
            "FLASH 0 441000 0 441000 256 0\n"
            "\tBLACKk 0 441000 0 441000 256 0\n"
            "CBLUR 0 441000 0 441000 18 1 screen screen\n");
  const std::string script = dir + "/veskar.demo";
  RunResult gcc = runOrvelle({"check", "--pak", dir, "--format", "gcc"});
  EXPECT_EQ(gcc.exitCode, 1) << gcc.err;
  const std::string warning = "more texture aliases than the count of 1: screen is ignored";
  const std::string note =
      "the last entry ends at 441000 (10.000 s), more than 10 s before the show ends at 11196460 (253.887 s); "
      "the screen stays black until then (a \"// end SAMPLES\" line ends the show sooner)";
  EXPECT_EQ(gcc.out, script + ":1:9: error: Missing Texture File : nope.jpg\n" + script +
                         ":3:2: error: Unknown Scene Name : BLACKk (did you mean BLACK?)\n" + script +
                         ":4:1: warning: " + warning + "\n" + script + ":1:1: note: " + note + "\n");
  // The summary stays on standard error.
  EXPECT_NE(gcc.err.find("veskar.demo: 2 error(s), 1 warning(s)"), std::string::npos) << gcc.err;

  RunResult json = runOrvelle({"check", "--pak", dir + "/", "--format", "json"});
  EXPECT_EQ(json.exitCode, 1) << json.err;
  auto object = [&](int line, int column, const char* severity, const std::string& message) {
    return "{\"file\": \"" + script + "\", \"line\": " + std::to_string(line) + ", \"column\": " +
           std::to_string(column) + ", \"severity\": \"" + severity + "\", \"message\": \"" + message + "\"}";
  };
  std::string escapedNote = note;
  for (size_t at = 0; (at = escapedNote.find('"', at)) != std::string::npos; at += 2) escapedNote.insert(at, "\\");
  EXPECT_EQ(json.out, "[\n  " + object(1, 9, "error", "Missing Texture File : nope.jpg") + ",\n  " +
                          object(3, 2, "error", "Unknown Scene Name : BLACKk (did you mean BLACK?)") + ",\n  " +
                          object(4, 1, "warning", warning) + ",\n  " + object(1, 1, "note", escapedNote) + "\n]\n");
  RunResult clean = runOrvelle({"check", "--pak", writeArchive(makeTempDir(), "FLASH 0 1 0 1 0 0\n// end 1\n"),
                                "--format", "json"});
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_EQ(clean.out, "[]\n");
  EXPECT_EQ(runOrvelle({"check", "--format", "xml"}).exitCode, 2);

  // vim's quickfix list, with the errorformat the README gives.
  const std::string gccFile = dir + "/../check.txt", result = dir + "/../qf.txt";
  writeFile(gccFile, gcc.out);
  const std::string vim = "vim -es -N -u NONE -i NONE -c 'set errorformat=%f:%l:%c:\\ %t%*[^:]:\\ %m' -c 'cgetfile " +
                          gccFile +
                          "' -c 'call writefile(map(getqflist(), {_, e -> bufname(e.bufnr) . \" \" . e.lnum . \" \" "
                          ". e.col . \" \" . e.type}), \"" +
                          result + "\")' -c 'qa!' </dev/null";
  ASSERT_EQ(std::system(vim.c_str()), 0) << "vim is missing: scripts/install-deps.sh installs it";
  EXPECT_EQ(readFile(result),
            script + " 1 9 e\n" + script + " 3 2 e\n" + script + " 4 1 w\n" + script + " 1 1 n\n");
}
