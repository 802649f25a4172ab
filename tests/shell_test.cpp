// Shell: gamma ramp, letterbox, farewell text, the command line and the fatal
// paths of a run, in subprocesses where the process ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "commands/commands.h"
#include "player/player.h"
#include "workbench/workbench.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "tests/support/test_support.h"
#include "timeline/timeline.h"

namespace {

TEST(Shell, GammaRampIsTruncatedNotRounded) {
  uint16_t ramp[3][256];
  buildGammaRamp(1.0, ramp);
  EXPECT_EQ(ramp[0][0], 0);
  // The level is cut to a whole number and then moved to the high byte: 33 becomes 32.99..., is
  // cut to 32, and 32 x 256 is 8192. Rounding would give 33 x 256, or 8448, so this entry is the
  // one that tells the two apart.
  EXPECT_EQ(ramp[0][33], 8192) << "255 x 33/255 is 32.99999999999999 in doubles";
  EXPECT_EQ(ramp[0][255], 65280);
  EXPECT_EQ(ramp[0][128], 128 * 256);
  // The three channels must share one curve; a difference between them would tint the picture.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(ramp[1][i], ramp[0][i]);
    EXPECT_EQ(ramp[2][i], ramp[0][i]);
  }
}

TEST(Shell, LetterboxViewportAndProjection) {
  useHeadlessContext();
  // A viewport that is plainly wrong, so that the values read back below can only come from
  // setViewport.
  glViewport(0, 0, 10, 10);
  setViewport(gView);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 0);
  // The picture is twice as wide as it is high: 640 / 2 gives 320 rows, and centring them in 480
  // leaves (480 - 320) / 2 = 80 above and below.
  EXPECT_EQ(vp[1], 80);
  EXPECT_EQ(vp[2], 640);
  EXPECT_EQ(vp[3], 320);
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  // The projection is set in its own matrix mode; were that mode left on, the next scene's matrix
  // calls would change the projection instead of the model view.
  EXPECT_EQ(mode, GL_MODELVIEW);
  GLfloat p[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  // gluPerspective(80, 2, 0.1, 170): f = cot(40 degrees).
  EXPECT_NEAR(p[5], 1.0 / std::tan(40.0 * M_PI / 180.0), 1e-5);
  // The horizontal scale is the vertical one divided by the aspect, 640 / 320 = 2.
  EXPECT_NEAR(p[0], p[5] / 2.0, 1e-5);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  GLint depthFunc = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
  // GL starts out with GL_LESS, which drops a fragment at the same depth as the one already drawn;
  // GL_LEQUAL lets a later pass over the same geometry show.
  EXPECT_EQ(depthFunc, GL_LEQUAL);
  EXPECT_NE(glActiveTextureARB, nullptr);
}

TEST(Shell, FarewellText) {
  // Frames come first, then milliseconds: 2539 frames in 253.9 seconds are 10.00 a second.
  EXPECT_EQ(farewellText(2539, 253900, true), "thanks for watching\naverage 10.00 fps");
  // 3 frames in 0.5 seconds are 6.00; cutting the time to whole seconds first would divide by
  // zero.
  EXPECT_EQ(farewellText(3, 500, true), "thanks for watching\naverage 6.00 fps")
      << "short runs divide by the exact time";
  // With no time there is nothing to divide by, so a sentence takes the place of the average.
  EXPECT_EQ(farewellText(0, 0, true), "thanks for watching\nno music time passed");
  // Finding the text at position 0 makes this a prefix test: with the last argument false only the
  // first line is fixed, and what follows is left open.
  EXPECT_EQ(farewellText(0, 0, false).rfind("thanks for watching\n", 0), 0u);
}

// Writes a small archive with the given script and returns its path. Each call takes a temporary
// directory of its own, so archives made in one test do not overwrite each other. Without
// withLoading the archive lacks loading.jpg, which a run treats as fatal.
std::string loadingPak(const std::string& script, bool withLoading = true) {
  std::string path = makeTempDir() + "/show.pak";
  std::vector<std::pair<std::string, std::string>> members;
  if (withLoading) members.push_back({"loading.jpg", solidJpeg(64, 32, 200, 100, 50)});
  members.push_back({"veskar.demo", script});
  writeTestPak(path, members);
  return path;
}

TEST(Render, EmptyScriptGivesClearedFrames) {
  std::string out = makeTempDir();
  // The loading picture in this archive is not black, so the check for black frames also shows
  // that it does not leak into the rendered ones.
  RunResult r = runOrvelle({"render", "--out", out, "--at", "0,1500,99999", "--pak", loadingPak("")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("3 frames"), std::string::npos) << r.out;
  for (const char* name : {"/t0.png", "/t1500.png", "/t99999.png"}) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb = readPng(out + name, &w, &h);
    ASSERT_EQ(w, 640) << name;
    ASSERT_EQ(h, 480);
    size_t lit = 0;
    // Counts bytes rather than pixels, so a single channel that is off zero in one pixel is enough
    // to fail.
    for (uint8_t v : rgb) lit += v != 0;
    EXPECT_EQ(lit, 0u) << name;
  }
}

TEST(Render, FpsModeNamesFramesByIndex) {
  std::string out = makeTempDir();
  RunResult r = runOrvelle(
      {"render", "--out", out, "--fps", "3", "--from", "1000", "--to", "2000", "--pak", loadingPak("")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Times 1000, 1333, 1666, 2000: frames 3 to 6 of the show's 3 fps grid.
  struct stat st;
  // Frame 2 would lie at 666 ms and frame 7 at 2333 ms, both outside the range. Their absence
  // shows that the range is kept at both ends, while frame 6 at exactly 2000 shows that --to is
  // included.
  EXPECT_NE(stat((out + "/frame-000002.png").c_str(), &st), 0);
  EXPECT_EQ(stat((out + "/frame-000003.png").c_str(), &st), 0);
  EXPECT_EQ(stat((out + "/frame-000006.png").c_str(), &st), 0);
  EXPECT_NE(stat((out + "/frame-000007.png").c_str(), &st), 0);
  EXPECT_NE(r.out.find("4 frames"), std::string::npos) << r.out;
}

TEST(Render, MissingLoadingPictureOrArchiveIsFatal) {
  std::string out = makeTempDir();
  // One archive opens but lacks the picture, the other does not exist; both must end in the same
  // message. The second path is wrapped in std::string because a braced list in a range-for needs
  // elements of one type.
  for (const std::string& pak : {loadingPak("", false), std::string("/nonexistent.pak")}) {
    RunResult r = runOrvelle({"render", "--out", out, "--at", "0", "--pak", pak});
    EXPECT_EQ(r.exitCode, 1) << pak;
    EXPECT_NE(r.err.find("Data File Corrupted!"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("loading.jpg"), std::string::npos) << "says which member was missing";
  }
}

// A wrong call says what is wrong and where the help is, and nothing more:
// the message must not scroll away under the usage.
TEST(CommandLine, UsageErrorsSayWhatIsWrongAndPointToTheHelp) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the first line
    std::string help;     // where the second line points
  };
  const Case cases[] = {
      {{"--bogus"}, "orvelle: unknown option or missing value: \"--bogus\"", "orvelle --help"},
      {{"--pak"}, "orvelle: unknown option or missing value: \"--pak\"", "orvelle --help"},
      {{"--from", "1:75"}, "orvelle: --from needs a time (MS, M:SS.mmm or bBAR.BEAT): \"1:75\"", "orvelle --help"},
      {{"--size", "1920by1080"}, "orvelle: --size needs WxH, each from 16 to 8192: \"1920by1080\"", "orvelle --help"},
      {{"--desktop", "--size", "800x600"}, "orvelle: --desktop plays at the display's own size: give it without --size",
       "orvelle --help"},
      {{"--desktop", "--window"}, "orvelle: --desktop is full screen: give it without --window or --edit",
       "orvelle --help"},
      {{"render", "--out", "/tmp/x"}, "orvelle render: give either --at or --fps", "orvelle render --help"},
      {{"render", "--out", "/tmp/x", "--at", "12,abc"}, "orvelle render: bad time in --at: \"abc\"",
       "orvelle render --help"},
      {{"render", "--out", "/tmp/x", "--fps", "0"},
       "orvelle render: --fps needs N or N/M frames a second, more than 0 and at most 1000", "orvelle render --help"},
      {{"render", "--out", "/tmp/x", "--at", "1", "--fps", "2"}, "orvelle render: give either --at or --fps",
       "orvelle render --help"},
      {{"render", "--at", "5"}, "orvelle render: give either --out or --video", "orvelle render --help"},
      {{"profile", "--plot", "/tmp/x.gif"}, "orvelle profile: --plot needs a file ending in .png or .svg",
       "orvelle profile --help"},
      {{"profile", "--bogus"}, "orvelle profile: unknown option \"--bogus\"", "orvelle profile --help"},
      {{"check", "--bogus"}, "orvelle check: unknown option \"--bogus\"", "orvelle check --help"},
      {{"check", "--pak"}, "orvelle check: --pak needs a file", "orvelle check --help"},
      {{"beats", "--bogus"}, "orvelle beats: unknown option \"--bogus\"", "orvelle beats --help"},
  };
  for (const Case& c : cases) {
    RunResult r = runOrvelle(c.args);
    // Exit code 2 stands for a wrong call; a run that was called correctly and then failed gives
    // 1.
    EXPECT_EQ(r.exitCode, 2) << c.message << "\n" << r.err;
    // Compared whole rather than searched, so even one extra line on standard error fails.
    EXPECT_EQ(r.err, c.message + "\nsee \"" + c.help + "\" for the options\n");
    EXPECT_EQ(r.out, "");
  }
  RunResult help = runOrvelle({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("orvelle render --out DIR --fps N"), std::string::npos);
  RunResult version = runOrvelle({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_NE(version.out.find("orvelle "), std::string::npos);
}

// Each command's --help explains every option its usage lines show, on a
// line of its own that starts with the option (the manual page is made of
// these texts). Playing's options are those of the lines without a command.
TEST(CommandLine, EveryOptionOfEachUsageIsExplainedInItsHelp) {
  // Group 2 is the first word after the program's name, which tells whose usage line it is:
  // "render" for a command, or something like "[--pak" for playing.
  const std::regex usageLine(R"(^\s*(usage:)?\s*orvelle\s+(\S+).*)");
  const std::regex continuation(R"(^\s+\[-.*)");
  // Long options only; short ones such as -h are not looked for.
  const std::regex option(R"(--[a-z][a-z-]*)");
  for (const std::string command : {"", "render", "profile", "check", "beats", "pak"}) {
    SCOPED_TRACE("orvelle " + command);
    std::vector<std::string> args;
    if (!command.empty()) args.push_back(command);
    args.push_back("--help");
    RunResult r = runOrvelle(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> shown;
    std::vector<std::string> rest;  // the lines that are not usage lines
    // State carried from line to line: inUsage says that an indented "[-" line still continues a
    // usage line, and owned whether that usage belongs to the command under test.
    bool owned = false, inUsage = false;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (std::regex_match(line, m, usageLine)) {
        std::string first = m[2];
        // The general help also shows usage lines of commands, such as render's. For playing, only
        // lines whose first word opens an option or a bracket count; for a command the word must
        // be its name.
        owned = command.empty() ? first[0] == '[' || first[0] == '-' : first == command;
        inUsage = true;
      } else if (!(inUsage && std::regex_match(line, continuation))) {
        // Any other line closes the usage block, so a later line that happens to start with "[-"
        // is read as explanation.
        inUsage = false;
        rest.push_back(line);
        continue;
      }
      // Another command's usage line, with its continuations, is dropped altogether: its options
      // are not demanded here, nor can it pass for an explanation.
      if (!owned) continue;
      for (auto it = std::sregex_iterator(line.begin(), line.end(), option); it != std::sregex_iterator(); ++it)
        shown.insert((*it)[0]);
    }
    // Without this, a help text whose usage lines no longer match the patterns would pass with
    // nothing checked.
    EXPECT_FALSE(shown.empty()) << r.out;
    for (const std::string& name : shown) {
      // The name must be followed by a blank, a comma, an equals sign or the line's end, so a
      // longer option that begins with the same letters does not count. Names hold only letters
      // and hyphens and need no escaping.
      const std::regex explained("^\\s+" + name + "([ ,=]|$).*");
      bool found = false;
      for (const std::string& line : rest) found = found || std::regex_match(line, explained);
      EXPECT_TRUE(found) << name << " is not explained in:\n" << r.out;
    }
  }
}

TEST(CommandLine, EachCommandsHelpGoesToStandardOutput) {
  // The second case has a directory that does not exist and neither --at nor --fps: a request for
  // help wins over the checks of the other options.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"render", "--help"}, "usage: orvelle render --out DIR --at TIME"},
      {{"render", "--out", "/nonexistent/x", "-h"}, "usage: orvelle render --out DIR --at TIME"},
      {{"profile", "--help"}, "usage: orvelle profile [--fps N[/M]]"},
      {{"check", "--help"}, "usage: orvelle check [--pak FILE]"},
  };
  for (const auto& [args, usage] : cases) {
    RunResult r = runOrvelle(args);
    EXPECT_EQ(r.exitCode, 0) << args[0] << " " << r.err;
    EXPECT_NE(r.out.find(usage), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "") << args[0];
  }
}

// Once the script is read: --to defaults to the show's end, and neither end
// of the range may lie past it; a loop takes at least a frame.
TEST(CommandLine, PlayRangeIsCheckedAgainstTheShowsEnd) {
  struct Case {
    uint32_t from, to;
    // Kept apart from the value, because 0 is a time that can be given and so cannot also mean
    // that --to is missing.
    bool toGiven;
    int code;
    std::string message;
    bool loop = false;
  };
  // The messages below spell this end out as 253887, so a change in the show's length means
  // changing them too. The case from end - 5 leaves --to out: it becomes the end, and the 5 ms
  // left are too short to loop.
  const uint32_t end = showEndMs();
  const std::string help = "see \"orvelle --help\" for the options\n";
  const Case cases[] = {
      {0, 0, false, 0, ""},
      {1000, end, true, 0, ""},
      {300000, 0, false, 2, "orvelle: --from 300000 lies past the show's end at 253887 ms (4:13.887)\n"},
      {0, 300000, true, 2, "orvelle: --to 300000 lies past the show's end at 253887 ms (4:13.887)\n"},
      {2000, 1000, true, 2, "orvelle: --from lies after --to\n"},
      {2500, 2501, true, 2,
       "orvelle: --loop needs a range of a frame (17 ms) or more; --from 2500 --to 2501 is 1 ms\n" + help, true},
      {2500, 2500, true, 2,
       "orvelle: --loop needs a range of a frame (17 ms) or more; --from 2500 --to 2500 is 0 ms\n" + help, true},
      {end - 5, 0, false, 2,
       "orvelle: --loop needs a range of a frame (17 ms) or more; --from 253882 --to 253887 is 5 ms\n" + help, true},
      {2500, 2517, true, 0, "", true},
      {2500, 2501, true, 0, ""},  // a range that short plays once
  };
  for (const Case& c : cases) {
    // Fresh options for each case, since settlePlayRange writes the settled end back into them.
    PlayOptions options;
    options.from = c.from;
    options.to = c.to;
    options.toGiven = c.toGiven;
    options.loop = c.loop;
    // This runs in the test's own process, so standard error is captured here; the capture has to
    // be collected before the next round starts another.
    testing::internal::CaptureStderr();
    int code = settlePlayRange(&options);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code) << c.from << " " << c.to;
    EXPECT_EQ(err, c.message);
    if (code == 0) {
      EXPECT_EQ(options.to, c.toGiven ? c.to : end);
    }
  }
}

// README's key table names every key of the player's and no other: each
// row's keys ("Left / Right", "Ctrl+Page Up / Ctrl+Page Down"), with Shift
// told in the row of the key it changes, and Esc, which the platform takes.
TEST(CommandLine, ReadmeKeyTableIsThePlayersKeys) {
  const std::string readme = readFile(ORVELLE_SOURCE_DIR "/README.md");
  const size_t at = readme.find("Keys, in a window and full screen:");
  ASSERT_NE(at, std::string::npos);
  std::map<std::string, std::string> documented;  // a key as written -> its row
  std::istringstream in(readme.substr(at));
  std::string line;
  // Skips the text between the heading and the table, then ends the reading at the first line
  // after it, so later tables in the README are not taken in.
  bool inTable = false;
  while (std::getline(in, line)) {
    if (!line.starts_with("|")) {
      if (inTable) break;
      continue;
    }
    inTable = true;
    if (line.starts_with("| Key ") || line.starts_with("|---")) continue;
    // The first cell, between "| " and the next " | ". For "| Left / Right | ..." the bar is found
    // at 14, and 14 - 2 = 12 characters are "Left / Right". A cell padded with blanks would keep
    // them and match no key.
    const std::string keys = line.substr(2, line.find(" | ") - 2);
    for (size_t from = 0;;) {
      size_t slash = keys.find(" / ", from);
      // At the last key slash is npos, and the oversized count runs to the end of the cell.
      // emplace returns false for a key that is already there, so a key listed in two rows fails.
      EXPECT_TRUE(documented.emplace(keys.substr(from, slash - from), line).second) << line;
      if (slash == std::string::npos) break;
      from = slash + 3;
    }
  }
  const std::map<PlatformKey, std::string> written = {
      {PlatformKey::Space, "Space"},   {PlatformKey::Left, "Left"},         {PlatformKey::Right, "Right"},
      {PlatformKey::Home, "Home"},     {PlatformKey::PageUp, "Page Up"},   {PlatformKey::PageDown, "Page Down"},
      {PlatformKey::LeftBracket, "["}, {PlatformKey::RightBracket, "]"},  {PlatformKey::Backspace, "Backspace"},
      {PlatformKey::Tab, "Tab"},       {PlatformKey::F1, "F1"},             {PlatformKey::F5, "F5"},
      {PlatformKey::M, "M"},           {PlatformKey::T, "T"},
  };
  // Starts with the quit key, which has a line of its own outside kPlayerKeys.
  std::set<std::string> fromTable = {kQuitKeyLine.keys};
  for (size_t i = 0; i < kPlayerKeyCount; ++i) {
    const PlayerKey& row = kPlayerKeys[i];
    // at throws for a key that has no name above, so a key new to the player's table fails here
    // until it is added.
    const std::string name = written.at(row.key);
    if (row.modifiers & kShift) {
      auto plain = documented.find(name);
      ASSERT_NE(plain, documented.end()) << name;
      EXPECT_NE(plain->second.find("Shift"), std::string::npos) << "Shift+" << name << " untold in\n" << plain->second;
      // A Shift row adds no name of its own; it only demands that the plain key has a row and that
      // this row mentions Shift.
      continue;
    }
    fromTable.insert((row.modifiers & kCtrl ? "Ctrl+" : "") + name);
  }
  std::set<std::string> inReadme;
  for (const auto& [key, row] : documented) inReadme.insert(key);
  // Equal sets check both directions: a key the README leaves out and a key the player does not
  // have.
  EXPECT_EQ(inReadme, fromTable);
}

TEST(CommandLine, PlayingWithoutDisplaySaysSoAndFails) {
  // With no display SDL would fall back on its offscreen driver and play
  // unseen; a display that names no running server is no display either.
  // The error stays on the terminal: there is nowhere to show a box.
  struct Case {
    const char* display;
    const char* driver;
  };
  // The offscreen and dummy drivers are refused even when asked for by name, since they would
  // start without anything to see.
  for (Case c : {Case{"DISPLAY=", "SDL_VIDEODRIVER=x11"}, Case{"DISPLAY=", "SDL_VIDEODRIVER=offscreen"},
                 Case{"DISPLAY=", "SDL_VIDEODRIVER=dummy"}, Case{"DISPLAY=:97", "SDL_VIDEODRIVER="}}) {
    const std::string driver = std::string(c.display) + " " + c.driver;
    // WAYLAND_DISPLAY is emptied in every case, otherwise a Wayland session on the machine running
    // the tests could serve as the display.
    RunResult r = runOrvelle({"--pak", loadingPak(""), "--mute"}, "", {c.display, "WAYLAND_DISPLAY=", c.driver});
    EXPECT_EQ(r.exitCode, 1) << driver;
    EXPECT_NE(r.err.find("no display found"), std::string::npos) << driver << ": " << r.err;
    // The message also names the command that works without a display.
    EXPECT_NE(r.err.find("orvelle render"), std::string::npos) << driver;
    EXPECT_NE(r.err.find("Main:Video Mode not Found !"), std::string::npos) << driver;
    EXPECT_EQ(r.err.find("no message box"), std::string::npos) << driver << ": " << r.err;
  }
}

}  // namespace
