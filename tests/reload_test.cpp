// Live reload from a folder: a changed picture or script replaces what plays,
// a script with errors changes nothing and says why, and the folder watcher
// sees each way an editor saves exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "commands/commands.h"
#include "player/player.h"
#include "workbench/workbench.h"
#include "archive/archive.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "tests/support/test_support.h"
#include "timeline/document.h"
#include "timeline/timeline.h"

namespace {

const char kPictureScript[] =
    "texture a.jpg pic\n"
    "texture b.jpg other\n"
    "PICTURE 0 11196416 0 11196416 0 1 pic\n";

Rgb centre(uint32_t now) {
  const std::vector<SceneEntry>& entries = gPlaying.show.entries;
  timelineFrame(entries.data(), uint32_t(entries.size()), gPlaying.state, now);
  return pixelAt(readFrame(), 320, 240);
}

bool near(Rgb c, int r, int g, int b) {
  return std::abs(c.r - r) < 24 && std::abs(c.g - g) < 24 && std::abs(c.b - b) < 24;
}

// True when the watcher reports a change within two seconds.
bool changeSeen() {
  for (int i = 0; i < 200; ++i) {
    if (platformFolderChanged()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A show folder: a red picture on the whole view, a blue one unused; started
// headless. The show starts once a process: a later test gets the same folder
// written afresh and reloaded, as a start-up does not undo an earlier one.
std::string startPictureShow() {
  static std::string dir;
  const bool started = !dir.empty();
  if (!started) dir = makeTempDir();
  writeFile(dir + "/loading.jpg", solidJpeg(64, 64, 0, 0, 0));
  writeFile(dir + "/a.jpg", solidJpeg(64, 64, 255, 0, 0));
  writeFile(dir + "/b.jpg", solidJpeg(64, 64, 0, 0, 255));
  writeFile(dir + "/veskar.demo", kPictureScript);
  if (started) {
    EXPECT_TRUE(reloadShow(0).ok);
    return dir;
  }
  gPakPath = dir;
  gPlatformOptions.backend = BackendKind::Headless;
  startShow();
  return dir;
}

}  // namespace

TEST(Reload, PicturesAndScriptFollowAndABrokenScriptLeavesTheShowPlaying) {
  std::string dir = startPictureShow();
  ASSERT_TRUE(near(centre(1000), 255, 0, 0));

  writeFile(dir + "/a.jpg", solidJpeg(64, 64, 0, 255, 0));
  ReloadReport picture = reloadShow(1000);
  EXPECT_TRUE(picture.ok);
  EXPECT_TRUE(near(centre(1000), 0, 255, 0)) << "the changed picture shows";

  writeFile(dir + "/veskar.demo", std::string(kPictureScript) + "BOGUS 0 1 0 1 0 0\n// end 44100\n");
  ReloadReport broken = reloadShow(1000);
  EXPECT_FALSE(broken.ok);
  ASSERT_FALSE(broken.messages.empty());
  EXPECT_EQ(broken.messages[0], "veskar.demo:4: Unknown Scene Name : BOGUS");
  EXPECT_TRUE(near(centre(1000), 0, 255, 0)) << "the last good script plays on";
  EXPECT_EQ(showEndMs(), kShowEndMs) << "and so does its end";

  writeFile(dir + "/veskar.demo", std::string(kPictureScript) + "// end 441000\n");
  EXPECT_TRUE(reloadShow(1000).ok);
  EXPECT_EQ(showEndMs(), 10000u);

  writeFile(dir + "/veskar.demo",
            "texture a.jpg pic\ntexture b.jpg other\nPICTURE 0 11196416 0 11196416 0 1 other\n");
  EXPECT_TRUE(reloadShow(1000).ok);
  EXPECT_TRUE(near(centre(1000), 0, 0, 255)) << "the new script plays";
  EXPECT_EQ(showEndMs(), kShowEndMs) << "a script without an end line has the default";
}

// After an edit the show is built from the edited document in memory: what
// plays is the document's, whatever the file says, and a document with
// errors changes nothing.
TEST(Reload, AnEditedDocumentIsBuiltWithoutReadingTheFile) {
  std::string dir = startPictureShow();
  ASSERT_TRUE(near(centre(1000), 255, 0, 0));
  const std::string blue = "texture a.jpg pic\ntexture b.jpg other\nPICTURE 0 11196416 0 11196416 0 1 other\n";
  auto document = std::make_shared<const ScriptDocument>(parseDocument(blue, kSceneTable, kSceneCount));
  ReloadReport edited = reloadShow(1000, document);
  EXPECT_TRUE(edited.ok);
  EXPECT_TRUE(near(centre(1000), 0, 0, 255)) << "the document plays, not the file";
  EXPECT_EQ(gPlaying.show.document, document) << "the show keeps the document it was built from";

  auto broken = std::make_shared<const ScriptDocument>(parseDocument(blue + "PICTURE 0 1 0 1 0 1 nosuch\n", kSceneTable, kSceneCount));
  ReloadReport refused = reloadShow(1000, broken);
  EXPECT_FALSE(refused.ok);
  ASSERT_FALSE(refused.messages.empty());
  EXPECT_EQ(refused.messages[0], "veskar.demo:4: Unknown Texture Alias : nosuch");
  EXPECT_TRUE(near(centre(1000), 0, 0, 255)) << "the last good show plays on";

  // A reload without a document (the folder's watch) reads the file again.
  EXPECT_TRUE(reloadShow(1000).ok);
  EXPECT_TRUE(near(centre(1000), 255, 0, 0));
}

// The frame loop draws the new show on the frame after a reload.
TEST(Reload, TheFrameLoopPlaysTheReloadedShow) {
  std::string dir = startPictureShow();
  static std::string gDir;
  static std::vector<Rgb> gCentres;
  gDir = dir;
  gCentres.clear();
  auto control = [](Clock* clock, void*) {
    if (clock->frame == 2) {
      // More entries than before: the loop must not keep the old working copy.
      writeFile(gDir + "/veskar.demo", std::string(kPictureScript) +
                                           "FLASH 0 11196416 0 11196416 0 0\n"
                                           "PICTURE 0 11196416 0 11196416 0 1 other\n");
      EXPECT_TRUE(reloadShow(uint32_t(clockNow(clock))).ok);
    }
    return LoopStep::Draw;
  };
  auto output = [](uint32_t, void*) {
    gCentres.push_back(pixelAt(readFrame(), 320, 240));
    return true;
  };
  Clock clock;
  clock.source = ClockSource::FixedStep;
  clock.fromMs = 1000;
  clock.fpsNum = 10;
  clockStart(&clock);
  runFrameLoop(&gPlaying, &clock, 1400, output, nullptr, control);
  ASSERT_EQ(gCentres.size(), 5u);
  EXPECT_TRUE(near(gCentres[1], 255, 0, 0));
  EXPECT_TRUE(near(gCentres[2], 0, 0, 255));
  EXPECT_TRUE(near(gCentres[4], 0, 0, 255));
}

// A picture saved again while a reload runs: whatever the folder holds after
// the reload read a member, the reload decides on and builds from the bytes
// it read, and never ends the player.
TEST(Reload, APictureSavedDuringTheReloadCannotSlipIn) {
  std::string dir = startPictureShow();
  static std::string gDir;
  static int gReads;
  gDir = dir;
  struct Case {
    const char* what;
    void (*afterRead)(const char* name);
  };
  const Case cases[] = {
      {"half written after the read",
       [](const char* name) {
         if (std::strcmp(name, "a.jpg") == 0 && ++gReads == 1)
           writeFile(gDir + "/a.jpg", solidJpeg(64, 64, 0, 0, 255).substr(0, 30));
       }},
      {"deleted after the read",
       [](const char* name) {
         if (std::strcmp(name, "a.jpg") == 0 && ++gReads == 1) std::remove((gDir + "/a.jpg").c_str());
       }},
      {"empty after the read",
       [](const char* name) {
         if (std::strcmp(name, "a.jpg") == 0 && ++gReads == 1) writeFile(gDir + "/a.jpg", "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir + "/a.jpg", solidJpeg(64, 64, 0, 255, 0));
    gReads = 0;
    gArchive.afterRead = c.afterRead;
    ReloadReport report = reloadShow(1000);
    gArchive.afterRead = nullptr;
    EXPECT_EQ(gReads, 1) << "the picture is read once";
    EXPECT_TRUE(report.ok);
    EXPECT_TRUE(near(centre(1000), 0, 255, 0)) << "the picture as read shows";
    writeFile(dir + "/a.jpg", solidJpeg(64, 64, 255, 0, 0));
    ASSERT_TRUE(reloadShow(1000).ok);
  }
  // The script itself, changed between the check and the build.
  gArchive.afterRead = [](const char* name) {
    if (std::strcmp(name, "veskar.demo") == 0)
      writeFile(gDir + "/veskar.demo", "PICTURE 0 11196416 0 11196416 0 1 nothere\n");
  };
  ReloadReport report = reloadShow(1000);
  gArchive.afterRead = nullptr;
  EXPECT_TRUE(report.ok);
  EXPECT_TRUE(near(centre(1000), 255, 0, 0)) << "the script as read plays";
  EXPECT_EQ(gPlaying.show.entries.size(), 1u);
}

namespace {

// Resident memory of this process in kB.
long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A picture that does not compress: its member is about as large as it can be.
std::string noiseJpeg(int side, unsigned seed) {
  std::vector<uint8_t> pixels(size_t(side) * side * 3);
  std::mt19937 random(seed);
  for (uint8_t& p : pixels) p = uint8_t(random());
  return encodeJpeg(pixels.data(), side, side, 3, 98);
}

// A mesh of many triangles, so its compiled list is large.
std::string gridObj(int side) {
  std::string obj = "vt 0 0\nvn 0 0 1\n";
  for (int y = 0; y <= side; ++y)
    for (int x = 0; x <= side; ++x) obj += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      int a = y * (side + 1) + x + 1, b = a + 1, c = a + side + 1, d = c + 1;
      obj += "f " + std::to_string(a) + "/1/1 " + std::to_string(b) + "/1/1 " + std::to_string(d) + "/1/1\n";
      obj += "f " + std::to_string(a) + "/1/1 " + std::to_string(d) + "/1/1 " + std::to_string(c) + "/1/1\n";
    }
  return obj;
}

}  // namespace

// Each reload lets go of what it read: saving the script over and over (and
// a picture that changes each time) leaves the memory where it was.
TEST(Reload, ManyReloadsKeepTheMemoryTheyStartedWith) {
  std::string dir = startPictureShow();
  // A large unchanged picture is read on every reload; the changing one is
  // decoded and uploaded each time.
  writeFile(dir + "/b.jpg", noiseJpeg(768, 1));
  writeFile(dir + "/grid.obj", gridObj(60));
  const std::string changing[2] = {noiseJpeg(256, 2), noiseJpeg(256, 3)};
  auto reloadOnce = [&](int i) {
    writeFile(dir + "/a.jpg", changing[i % 2]);
    writeFile(dir + "/veskar.demo", std::string(kPictureScript) + "loadobj grid.obj grid\n// save " +
                                         std::to_string(i) + "\n");
    return reloadShow(0).ok;
  };
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(reloadOnce(i));
  const size_t blocks = gArchive.blockCount();
  const long before = residentKb();
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(reloadOnce(i));
  const long after = residentKb();
  std::printf("resident memory over 200 reloads: %ld kB to %ld kB\n", before, after);
  EXPECT_EQ(gArchive.blockCount(), blocks) << "member blocks left over";
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizer holds freed memory back for a while; its builds count blocks only.
  EXPECT_LT(after - before, 4096) << "kB grown over 200 reloads";
#endif
}

TEST(Reload, EachWayOfSavingIsOneChange) {
  std::string dir = makeTempDir();
  writeFile(dir + "/veskar.demo", "// one\n");
  ASSERT_TRUE(platformWatchFolder(dir.c_str()));
  EXPECT_FALSE(changeSeen()) << "nothing changed yet";

  writeFile(dir + "/veskar.demo", "// written in place\n");
  EXPECT_TRUE(changeSeen());
  EXPECT_FALSE(platformFolderChanged());

  writeFile(dir + "/.veskar.demo.swp", "// a temporary, renamed over\n");
  ASSERT_EQ(std::rename((dir + "/.veskar.demo.swp").c_str(), (dir + "/veskar.demo").c_str()), 0);
  EXPECT_TRUE(changeSeen());
  EXPECT_FALSE(changeSeen()) << "one save, one change";

  ASSERT_EQ(std::remove((dir + "/veskar.demo").c_str()), 0);
  writeFile(dir + "/veskar.demo", "// deleted and made again\n");
  EXPECT_TRUE(changeSeen());
  EXPECT_FALSE(changeSeen());

  // Folders made while watching are watched too, however deep.
  ASSERT_TRUE(std::filesystem::create_directories(dir + "/pics/new"));
  EXPECT_TRUE(changeSeen());
  writeFile(dir + "/pics/new/a.jpg", "saved into a new folder");
  EXPECT_TRUE(changeSeen()) << "a save in a folder made after the start";
  std::string moved = makeTempDir();
  std::filesystem::create_directories(moved + "/inner");
  ASSERT_EQ(std::rename(moved.c_str(), (dir + "/moved").c_str()), 0);
  EXPECT_TRUE(changeSeen());
  writeFile(dir + "/moved/inner/b.jpg", "saved into a folder moved in");
  EXPECT_TRUE(changeSeen()) << "a save in a folder moved in";
}

namespace {

// After a reload, the jump checkpoints before the first changed line's start
// are kept and the later ones dropped; a changed picture drops them all.
TEST(Reload, KeepsTheCheckpointsBeforeTheFirstChange) {
  std::string dir = startPictureShow();
  const std::string base = std::string(kPictureScript) +
                           "FLASH 132300 154350 132300 132300 200 0\n"   // 3 to 3.5 s
                           "FLASH 308700 330750 308700 308700 200 0\n";  // 7 to 7.5 s
  struct Case {
    const char* what;
    std::string script;
    std::vector<uint32_t> kept;
  } cases[] = {
      {"the 7 s line changed", std::string(kPictureScript) +
                                   "FLASH 132300 154350 132300 132300 200 0\n"
                                   "FLASH 308700 330750 308700 308700 100 0\n",
       {2000, 4000, 6000}},
      {"a 5 s line put first", "FLASH 220500 231525 220500 220500 50 0\n" + base, {2000, 4000}},
      {"the 3 s line removed", std::string(kPictureScript) + "FLASH 308700 330750 308700 308700 200 0\n",
       {2000}},
      {"nothing changed", base, {2000, 4000, 6000, 8000}},
  };
  for (const Case& c : cases) {
    writeFile(dir + "/veskar.demo", base);
    ASSERT_TRUE(reloadShow(0).ok);
    jumpTo(9000, kJumpFps, 1);
    ASSERT_EQ(checkpointStats().times, (std::vector<uint32_t>{2000, 4000, 6000, 8000}));
    writeFile(dir + "/veskar.demo", c.script);
    ASSERT_TRUE(reloadShow(0).ok) << c.what;
    EXPECT_EQ(checkpointStats().times, c.kept) << c.what;
  }
  writeFile(dir + "/b.jpg", solidJpeg(64, 64, 0, 255, 0));
  ASSERT_TRUE(reloadShow(0).ok);
  EXPECT_TRUE(checkpointStats().times.empty()) << "a changed picture";
}

}  // namespace
