// The profiler: the timeline's per-entry hook, the parser's line records and
// `orvelle profile` naming the heavy line of a small show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "player/player.h"
#include "workbench/workbench.h"
#include "scenes/scenes.h"
#include "tests/support/process_support.h"
#include "tests/support/test_support.h"
#include "timeline/script.h"
#include "timeline/timeline.h"

namespace {

namespace fs = std::filesystem;

// The hook test and the line record test run inside this process, while the Profile tests run the
// program itself on a small archive in a temporary folder and read back its report, table and
// plots. These two vectors are shared by the recording functions and the hook test: the hook and
// the handlers append to one list, so their order against each other can be checked.
std::vector<std::pair<uint32_t, bool>> gHookCalls;
std::vector<uint32_t> gHandlerCalls;

void recordHook(uint32_t index, bool before) { gHookCalls.push_back({index, before}); }

void recordHandler(const FrameContext& ctx) {
  // The start time stands for the entry here, so the test's entries need different starts.
  gHandlerCalls.push_back(ctx.entry.start);
  gHookCalls.push_back({9999, true});  // marks where the handler ran between the hook calls
}

TEST(EntryTimer, WrapsEachActiveEntryOnly) {
  useHeadlessContext();
  SceneEntry entries[] = {
      {.handler = recordHandler, .start = 0, .end = 100},
      {.handler = recordHandler, .start = 50, .end = 60},  // not active at 10
      {.handler = recordHandler, .start = 5, .end = 20},
  };
  ShowState state;
  gEntryTimer = recordHook;
  timelineFrame(entries, 3, state, 10);
  // The hook is a global, so it is cleared before any other frame is drawn in this process.
  gEntryTimer = nullptr;
  // At time 10 the entries starting at 0 and 5 are active. The hook is given the place in the
  // table, so the second active entry reports 2 and not 1.
  EXPECT_EQ(gHandlerCalls, (std::vector<uint32_t>{0, 5}));
  EXPECT_EQ(gHookCalls, (std::vector<std::pair<uint32_t, bool>>{
                            {0, true}, {9999, true}, {0, false}, {2, true}, {9999, true}, {2, false}}));
  // Unset, the frame runs the handlers alone.
  gHookCalls.clear();
  timelineFrame(entries, 3, state, 10);
  // What remains is one 9999 mark from each of the two handlers; with the hook still set there
  // would be six records.
  EXPECT_EQ(gHookCalls.size(), 2u);
}

TEST(SceneLines, EachEntryKnowsItsLineAndRow) {
  useHeadlessContext();
  const std::string script =
      "// a show\n"
      "\n"
      "ROTATEZ 0 44100 0 0 10 0\n"
      "/* two\n"
      "   lines */\n"
      "BLACK 0 44100 0 44100 128 0 // dim\n"
      "LOADIDENTITY 0 1 0 0 0 0\n";
  const Show show = parseScriptText(script.data(), script.size(), kSceneTable, kSceneCount);
  ASSERT_EQ(show.lines.size(), 3u);
  // Rows are looked up by name, so reordering the scene table does not break the test.
  const int rows[] = {findSceneRow(kSceneTable, kSceneCount, "ROTATEZ"),
                      findSceneRow(kSceneTable, kSceneCount, "BLACK"),
                      findSceneRow(kSceneTable, kSceneCount, "LOADIDENTITY")};
  const int lines[] = {3, 6, 7};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(show.lines[i].line, lines[i]) << i;
    EXPECT_EQ(show.lines[i].row, rows[i]) << i;
  }
}

class Profile : public ::testing::Test {
 protected:
  void SetUp() override { dir = makeTempDir(); }
  // Runs after a failed ASSERT too, so whatever a test wrote into the folder goes with it.
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

// The rows of the "heaviest lines" table: line number and scene name.
std::vector<std::pair<int, std::string>> heaviestLines(const std::string& report) {
  std::vector<std::pair<int, std::string>> rows;
  size_t at = report.find("heaviest lines");
  // A report without the table gives no rows, and the caller's size check then fails with the
  // report printed.
  if (at == std::string::npos) return rows;
  std::istringstream in(report.substr(at));
  std::string line;
  std::getline(in, line);  // title
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int number = 0;
    std::string scene;
    // Lines of another shape are skipped and do not end the scan, so any later line opening with a
    // number and then text would count as a row too.
    if (fields >> number >> scene) rows.push_back({number, scene});
  }
  return rows;
}

// A full-view rippling picture against a rotation that draws nothing.
std::string writeRipplingShow(const std::string& dir, const std::string& tempoLine = "") {
  std::string pak = dir + "/show.pak";
  writeTestPak(pak, {{"loading.jpg", solidJpeg(64, 32, 0, 0, 0)},
                     {"pic.jpg", solidJpeg(256, 256, 200, 120, 40)},
                     {"veskar.demo",
                      "// profile fixture\n" + tempoLine +
                      "texture pic.jpg pic\n"
                      "ROTATEZ 0 441000 0 0 10 0\n"
                      "LIQUIFY01 0 441000 0 441000 0 1 pic\n"}});
  return pak;
}

TEST_F(Profile, NamesTheHeavyLineFirst) {
  std::string pak = writeRipplingShow(dir);
  std::string csv = dir + "/frames.csv";
  // Ten frames a second from 0 to 1000 ms, both ends drawn, makes 11 frames.
  RunResult r = runOrvelle({"profile", "--pak", pak, "--fps", "10", "--to", "1000", "--csv", csv});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("11 frames drawn"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("frame time: mean"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("worst moments"), std::string::npos) << r.out;
  auto rows = heaviestLines(r.out);
  ASSERT_EQ(rows.size(), 2u) << r.out;
  EXPECT_EQ(rows[0], (std::pair<int, std::string>{4, "LIQUIFY01"})) << r.out;
  EXPECT_EQ(rows[1], (std::pair<int, std::string>{3, "ROTATEZ"})) << r.out;

  std::istringstream in(readFile(csv));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "frame,music_ms,frame_ms,heaviest_line,heaviest_scene,heaviest_ms,active_lines");
  int frames = 0;
  while (std::getline(in, line)) {
    SCOPED_TRACE(line);
    // Frame 3, for example, must begin with "3,300,".
    std::string prefix = std::to_string(frames) + "," + std::to_string(frames * 100) + ",";
    EXPECT_EQ(line.rfind(prefix, 0), 0u);
    // The commas on both sides keep a line number such as 14 from passing as 4.
    EXPECT_NE(line.find(",4,LIQUIFY01,"), std::string::npos);
    EXPECT_EQ(line.substr(line.size() - 4), ",3 4");
    ++frames;
  }
  EXPECT_EQ(frames, 11);
}

TEST_F(Profile, RefusesARangePastTheShowsEnd) {
  std::string pak = writeRipplingShow(dir);
  // The largest 32-bit value, where arithmetic that wraps round would show. The script has no end
  // line, so the end is the default one and not the 10 s at which its entries stop.
  RunResult r = runOrvelle({"profile", "--pak", pak, "--to", "4294967295"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("orvelle profile: --to 4294967295 lies past the show's end at 253887 ms (4:13.887)"),
            std::string::npos)
      << r.err;
  r = runOrvelle({"profile", "--pak", pak, "--from", "300000"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--from 300000 lies past the show's end at 253887 ms"), std::string::npos) << r.err;
  r = runOrvelle({"profile", "--fps", "0"});
  EXPECT_EQ(r.exitCode, 2);
}

TEST_F(Profile, DrawsAtTheAskedSize) {
  std::string pak = writeRipplingShow(dir);
  // The frame drawn is the asked size times the supersampling.
  RunResult r = runOrvelle({"profile", "--pak", pak, "--fps", "10", "--to", "300", "--size", "320x180", "--ssaa", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("at 10/1 fps, 960 x 540 (--ssaa 3): 4 frames drawn"), std::string::npos) << r.out;
  // 4096 alone is under the limit; it is 4096 times 3, or 12288, that goes over it.
  r = runOrvelle({"profile", "--pak", pak, "--size", "4096x4096", "--ssaa", "3"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("draws frames of more than 8192 pixels on a side"), std::string::npos) << r.err;
}

TEST_F(Profile, PlotsTheFrameTimesAsPngOrSvg) {
  std::string pak = writeRipplingShow(dir);
  RunResult r = runOrvelle({"profile", "--pak", pak, "--fps", "10", "--to", "2500", "--plot", dir + "/plot.png"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb = readPng(dir + "/plot.png", &w, &h);
  ASSERT_EQ(w, kPlotWidth);
  ASSERT_EQ(h, kPlotHeight);
  // The curve (blue) and the frame budget lines (orange) are drawn.
  size_t curve = 0, budget = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    // This r is the red channel and hides the RunResult of the same name until the loop ends.
    int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
    // Each comparison adds 0 or 1. The colour ranges are loose, so the checks below ask for a
    // minimum and not an exact count.
    curve += b > 140 && r < 80 && g < 120;
    budget += r > 190 && g > 60 && g < 120 && b < 60;
  }
  EXPECT_GT(curve, 100u);
  EXPECT_GT(budget, 500u);
  // The show's bars as pale green lines, only when its script has a tempo: at
  // 240 BPM a bar is a second, so 1 s and 2 s of the 2.5 s get one each.
  auto barPixels = [](const std::vector<uint8_t>& png) {
    size_t n = 0;
    // Green must lead both red and blue, which leaves out white and grey, whose channels are
    // equal.
    for (size_t i = 0; i + 2 < png.size(); i += 3)
      n += png[i + 1] > 190 && png[i + 1] > png[i] + 15 && png[i + 1] > png[i + 2] + 10;
    return n;
  };
  EXPECT_EQ(barPixels(rgb), 0u);
  fs::create_directory(dir + "/tempo");
  std::string tempoPak = writeRipplingShow(dir + "/tempo", "// tempo 240 4/4 0\n");
  r = runOrvelle({"profile", "--pak", tempoPak, "--fps", "10", "--to", "2500", "--plot", dir + "/tempo/bars.png"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<uint8_t> bars = readPng(dir + "/tempo/bars.png", &w, &h);
  EXPECT_GT(barPixels(bars), 2u * 500);
  // Removed now because the folder listing at the end of the test expects just three names.
  fs::remove_all(dir + "/tempo");

  r = runOrvelle({"profile", "--pak", pak, "--fps", "10", "--to", "1000", "--plot", dir + "/plot.svg"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string svg = readFile(dir + "/plot.svg");
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  // The closing quote is left out, so a unit or decimals may follow the number.
  EXPECT_NE(svg.find("width=\"" + std::to_string(kPlotWidth)), std::string::npos) << svg.substr(0, 300);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);

  r = runOrvelle({"profile", "--pak", pak, "--plot", dir + "/plot.jpg"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--plot needs a file ending in .png or .svg"), std::string::npos) << r.err;
  // Also shows that the refused plot.jpg was never created.
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"plot.png", "plot.svg", "show.pak"}));
}

// A write that fails leaves the table from before whole and no cut file, and
// says why: a file size limit, and a full disk (a 16 KB tmpfs, where mounting
// is allowed).
TEST_F(Profile, FailedCsvKeepsTheOldTable) {
  std::string pak = writeRipplingShow(dir);
  fs::create_directory(dir + "/out");
  std::string small = dir + "/small";
  fs::create_directory(small);
  // Mounting usually needs privileges; a non-zero status just drops the full disk case.
  bool mounted = std::system(("mount -t tmpfs -o size=16k tmpfs '" + small + "' 2>/dev/null").c_str()) == 0;
  struct Case {
    // The limit is shell text put in front of the script, so it carries its own "; " or is empty.
    std::string folder, limit, why;
  };
  std::vector<Case> cases = {{dir + "/out", "ulimit -f 8; ", "File too large"}};
  if (mounted) cases.push_back({small, "", "No space left on device"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string csv = c.folder + "/frames.csv";
    writeFile(csv, "the table from before\n");
    // Going over the size limit raises SIGXFSZ, which would kill the program. An ignored signal
    // stays ignored across exec, so the write fails with an error instead. Because exec replaces
    // the shell, the pid and exit code are the program's own. The paths arrive as $0, $1 and $2,
    // so they need no quoting inside the script.
    std::string script = c.limit + "trap '' XFSZ; exec \"$0\" profile --pak \"$1\" --fps 200 --to 3000 --csv \"$2\"";
    // The output files go into the outer folder, away from the full disk and from the folder
    // listed below.
    pid_t pid = spawnProcess({"/bin/sh", "-c", script, ORVELLE_BIN, pak, csv}, {}, dir + "/stdout", dir + "/stderr");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitExit(pid, std::chrono::seconds(120)), 1);
    std::string err = readFile(dir + "/stderr");
    EXPECT_NE(err.find("orvelle profile: cannot write " + csv + ": " + c.why), std::string::npos) << err;
    EXPECT_EQ(readFile(csv), "the table from before\n");
    // A temporary file left behind by the failed write would show up here.
    EXPECT_EQ(namesIn(c.folder), std::vector<std::string>{"frames.csv"});
  }
  if (mounted) {
    // Unmounted before TearDown, since a folder that is still a mount point cannot be removed.
    EXPECT_EQ(std::system(("umount '" + small + "'").c_str()), 0);
  } else {
    std::printf("note: no tmpfs could be mounted; the full disk case was left out\n");
  }
}

}  // namespace
