// The checkpoint cache on a small show folder that carries state from frame
// to frame (a capture shown later, fades, the TIMEMLT offset a blob object
// reads, sprites that follow a tunnel): jumps from checkpoints read from the
// file draw the frames a replay from 0 draws; a file that is cut, changed,
// foreign or for other bytes is ignored with a note and written anew; an edit
// leaves in the new show's file only the checkpoints before it, and the old
// show's file as it was; the program's --no-cache and ORVELLE_NO_CACHE.
// The cache lives in a temporary folder (XDG_CACHE_HOME), never the user's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "player/player.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"
#include "timeline/timeline.h"

namespace {

namespace fs = std::filesystem;

std::string samples(int ms) { return std::to_string(ms * 441 / 10); }

std::string line(const char* scene, int start, int end, int fadeInEnd, int fadeOutStart, const std::string& rest) {
  return std::string(scene) + " " + samples(start) + " " + samples(end) + " " + samples(fadeInEnd) + " " +
         samples(fadeOutStart) + " " + rest + "\n";
}

std::string patternJpeg(int seed) {
  std::vector<uint8_t> px(64 * 64 * 3);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &px[(size_t(y) * 64 + x) * 3];
      p[0] = uint8_t(((x / 8 + y / 8 + seed) & 1) ? 230 : 30);
      p[1] = uint8_t(x * 4);
      p[2] = uint8_t(255 - y * 4 * seed % 256);
    }
  return encodeJpeg(px.data(), 64, 64, 3);
}

// `flash` is the last line's parameter, so an edit changes the show from 5 s on.
std::string showScript(int flash = 200) {
  std::string s =
      "texture pattern.jpg pat\n"
      "texture tube.jpg tube\n"
      "texture tint.jpg tint\n"
      "loadblobobj orb.blob orb\n"
      "// end " + samples(10000) + "\n";
  s += line("TUNNEL", 0, 2000, 600, 1500, "0 2 tint tube");
  s += line("SQUISHY", 500, 1500, 900, 1100, "200 0");
  s += line("GETSCREEN", 1200, 1400, 1200, 1400, "0 0");
  s += line("PICTURE", 3000, 9000, 3300, 8700, "1 1 screen");
  s += line("TIMEMLT", 1000, 8000, 2000, 7000, "6 0");
  s += line("LOADIDENTITY", 1000, 9000, 0, 0, "0 0");
  s += line("BLOBMODE", 1000, 9000, 0, 0, "10 0");
  s += line("BLOBOBJ", 1000, 9000, 1500, 8500, "orb 2 tint pat");
  s += line("FLYINSCR", 2500, 10000, 3000, 9500, "0 2 pat tube");
  // After the orb and the sprites, so the capture the picture shows from 3 s
  // on holds them, and only the checkpoints from 4 s on carry it.
  s += line("GETSCREEN", 2600, 2700, 2600, 2700, "0 0");
  s += line("FLASH", 5000, 5300, 5000, 5100, std::to_string(flash) + " 0");
  return s;
}

// Frame k of the 60 fps grid.
uint32_t gridMs(int k) { return uint32_t(k * 1000 / 60); }

const std::vector<uint32_t> kAllCheckpoints = {2000, 4000, 6000, 8000};

// The show folder and the cache folder, made and started once a process.
struct Fixture {
  std::string show, cache;
};
const Fixture& startCachedShow() {
  static Fixture f;
  if (!f.show.empty()) return f;
  f.show = makeTempDir();
  f.cache = makeTempDir();
  setenv("XDG_CACHE_HOME", f.cache.c_str(), 1);
  unsetenv("ORVELLE_NO_CACHE");
  writeFile(f.show + "/loading.jpg", solidJpeg(64, 32, 0, 0, 0));
  writeFile(f.show + "/pattern.jpg", patternJpeg(1));
  writeFile(f.show + "/tube.jpg", patternJpeg(2));
  writeFile(f.show + "/tint.jpg", solidJpeg(16, 16, 180, 220, 255));
  writeFile(f.show + "/orb.blob", readFile(std::string(ORVELLE_SOURCE_DIR) + "/content/blobs/orb.blob"));
  writeFile(f.show + "/veskar.demo", showScript());
  std::atexit([] {
    fs::remove_all(f.show);
    fs::remove_all(f.cache);
  });
  gPakPath = f.show;
  gPlatformOptions.backend = BackendKind::Headless;
  checkpointCacheUse(true);
  startShow();
  return f;
}

std::string cacheFile() { return checkpointFilePath(checkpointFileKey(kJumpFps, 1)); }

std::vector<uint8_t> frameAfterJump(uint32_t t) {
  jumpTo(t, kJumpFps, 1);
  timelineFrame(gPlaying.show.entries.data(), uint32_t(gPlaying.show.entries.size()), gPlaying.state, t);
  return readFrame();
}

// Checkpoints over the whole show, written to its file; none left in memory,
// so the next jump reads the file.
void writeWholeShow() {
  dropCheckpointsFrom(0);
  jumpTo(9900, kJumpFps, 1);
  ASSERT_EQ(checkpointStats().times, kAllCheckpoints);
  saveCheckpointCache();
  ASSERT_TRUE(fs::exists(cacheFile()));
  dropCheckpointsFrom(0);
}

// The checkpoints a jump to the first frames finds: only those read from the file.
std::vector<uint32_t> readBack() {
  jumpTo(gridMs(3), kJumpFps, 1);
  return checkpointStats().times;
}

}  // namespace

TEST(CheckpointCache, JumpsFromTheFileDrawTheFramesOfAReplayFromZero) {
  const Fixture& f = startCachedShow();
  ASSERT_FALSE(gQuit);
  fs::remove_all(f.cache + "/orvelle");
  // After entry starts, after the capture, under the captured picture, late.
  const std::vector<int> frames = {61, 95, 181, 300, 481, 590};
  std::map<int, std::vector<uint8_t>> fromZero;
  for (int k : frames) {
    fs::remove_all(f.cache + "/orvelle");
    dropCheckpointsFrom(0);
    fromZero[k] = frameAfterJump(gridMs(k));
  }
  writeWholeShow();
  struct stat st;
  ASSERT_EQ(stat(cacheFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(f.cache.c_str(), &st), 0);
  ASSERT_EQ(stat((f.cache + "/orvelle").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const auto& item : fs::directory_iterator(f.cache + "/orvelle"))
    EXPECT_EQ(item.path().extension(), ".ckpt") << "left behind: " << item.path();

  EXPECT_EQ(readBack(), kAllCheckpoints);
  for (int k : frames) {
    dropCheckpointsFrom(0);  // each jump starts from the file
    std::vector<uint8_t> jumped = frameAfterJump(gridMs(k));
    ASSERT_EQ(jumped.size(), fromZero[k].size());
    EXPECT_TRUE(jumped == fromZero[k]) << "at " << gridMs(k) << " ms";
  }
}

TEST(CheckpointCache, ABadFileIsIgnoredWithANoteAndWrittenAnew) {
  startCachedShow();
  ASSERT_FALSE(gQuit);
  struct Case {
    const char* what;
    void (*spoil)(std::string* bytes);
    const char* note;
  } cases[] = {
      {"cut", [](std::string* b) { b->resize(b->size() / 2); }, "cut short"},
      {"a byte changed", [](std::string* b) { (*b)[b->size() / 2] ^= 0x10; }, "changed"},
      {"a byte added", [](std::string* b) { b->push_back('x'); }, "changed"},
      {"foreign", [](std::string* b) { *b = "not a cache at all\n"; }, "not a checkpoint file"},
      {"another version", [](std::string* b) { (*b)[8] = 9; }, "another version"},
      {"other bytes",
       [](std::string* b) {
         // Whole and sealed, but made for another show.
         CheckpointFile other;
         other.key = "another show\n";
         other.spacingMs = 2000;
         *b = encodeCheckpointFile(other);
       },
       "other bytes"},
  };
  for (const Case& c : cases) {
    writeWholeShow();
    std::string bytes = readFile(cacheFile());
    c.spoil(&bytes);
    writeFile(cacheFile(), bytes);
    testing::internal::CaptureStderr();
    const std::vector<uint32_t> read = readBack();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(read.empty()) << c.what;
    EXPECT_NE(err.find("checkpoint cache " + cacheFile() + ": "), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find(c.note), std::string::npos) << c.what << ": " << err;
    EXPECT_FALSE(fs::exists(cacheFile())) << c.what;
    // The next save writes it whole again, and it is read.
    jumpTo(9900, kJumpFps, 1);
    saveCheckpointCache();
    dropCheckpointsFrom(0);
    EXPECT_EQ(readBack(), kAllCheckpoints) << c.what;
  }
}

// Every cut and every changed byte of a small file is refused, never read
// past its end (the fuzz target searches further).
TEST(CheckpointCache, EveryCutAndEveryChangedByteIsRefused) {
  CheckpointFileShape shape;
  shape.key = "k";
  shape.entries = 2;
  shape.targets[0].name = 3, shape.targets[0].width = 2, shape.targets[0].height = 2;
  shape.targets[1].name = 4, shape.targets[1].width = 1, shape.targets[1].height = 1;
  CheckpointFile file;
  file.key = "k";
  file.spacingMs = 2000;
  for (const GlTexturePixels& t : shape.targets) {
    auto p = std::make_shared<GlTexturePixels>(t);
    p->rgba.assign(size_t(t.width * t.height * 4), 0x33);
    file.pictures.push_back(p);
  }
  CheckpointRecord r;
  r.frame = 120, r.ms = 2000, r.carried.firstTime = {16, 0}, r.gl.units = 2, r.targets[1] = 1;
  file.records = {r, r};
  file.records[1].frame = 240, file.records[1].ms = 4000;
  const std::string bytes = encodeCheckpointFile(file);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  CheckpointFile read;
  std::string why;
  ASSERT_TRUE(decodeCheckpointFile(data, bytes.size(), shape, &read, &why)) << why;
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[1].frame, 240u);
  EXPECT_EQ(read.records[1].carried.firstTime, r.carried.firstTime);
  EXPECT_EQ(read.pictures[1]->rgba, file.pictures[1]->rgba);
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(data, data + n);  // its own block, so a read past it shows
    EXPECT_FALSE(decodeCheckpointFile(cut.data(), n, shape, &read, &why)) << "cut to " << n;
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string changed = bytes;
    changed[i] ^= 0x01;
    EXPECT_FALSE(decodeCheckpointFile(reinterpret_cast<const uint8_t*>(changed.data()), changed.size(), shape, &read,
                                      &why))
        << "byte " << i;
  }
  // Sealed right but for another entry count or render target size.
  CheckpointFileShape other = shape;
  other.entries = 3;
  EXPECT_FALSE(decodeCheckpointFile(data, bytes.size(), other, &read, &why));
  other = shape;
  other.targets[0].width = 4;
  EXPECT_FALSE(decodeCheckpointFile(data, bytes.size(), other, &read, &why));
}

// An edit at 5 s: the new show's file holds the checkpoints up to it, and
// the old show's file is still there for the old script.
TEST(CheckpointCache, AnEditLeavesOnlyTheCheckpointsBeforeItInTheNewFile) {
  const Fixture& f = startCachedShow();
  ASSERT_FALSE(gQuit);
  fs::remove_all(f.cache + "/orvelle");
  writeWholeShow();
  ASSERT_EQ(readBack(), kAllCheckpoints);
  const std::string oldFile = cacheFile();
  writeFile(f.show + "/veskar.demo", showScript(100));
  ASSERT_TRUE(reloadShow(0).ok);
  EXPECT_EQ(checkpointStats().times, (std::vector<uint32_t>{2000, 4000}));
  saveCheckpointCache();
  ASSERT_NE(cacheFile(), oldFile);
  dropCheckpointsFrom(0);
  EXPECT_EQ(readBack(), (std::vector<uint32_t>{2000, 4000}));

  writeFile(f.show + "/veskar.demo", showScript());
  ASSERT_TRUE(reloadShow(0).ok);
  EXPECT_EQ(cacheFile(), oldFile);
  dropCheckpointsFrom(0);
  EXPECT_EQ(readBack(), kAllCheckpoints);
}

// The program writes the cache unless told not to, and jumps from it.
TEST(CheckpointCache, TheProgramUsesItUnlessToldNot) {
  const Fixture& f = startCachedShow();
  const std::string cache = makeTempDir();
  const std::string out = makeTempDir();
  // The program takes the first XDG_CACHE_HOME it finds: this process's.
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  std::vector<fs::path> written;
  auto files = [&cache, &written] {
    written.clear();
    std::error_code error;
    for (const auto& item : fs::directory_iterator(cache + "/orvelle", error))
      if (item.path().extension() == ".ckpt") written.push_back(item.path());
    return written.size();
  };
  auto inode = [](const fs::path& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
  };
  const std::vector<std::string> render = {"render", "--pak", f.show, "--out", out, "--at", "8500"};
  std::vector<std::string> noCache = render;
  noCache.push_back("--no-cache");
  RunResult r = runOrvelle(noCache);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(files(), 0u);
  r = runOrvelle(render, "", {"ORVELLE_NO_CACHE=1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(files(), 0u);
  r = runOrvelle(render);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(files(), 1u);
  const auto before = inode(written[0]);
  const std::string first = readFile(out + "/t8500.png");
  // Read, found whole and wanting nothing: not written again.
  r = runOrvelle(render);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("checkpoint cache"), std::string::npos) << r.err;
  EXPECT_EQ(inode(written[0]), before);
  EXPECT_EQ(readFile(out + "/t8500.png"), first);
  setenv("XDG_CACHE_HOME", f.cache.c_str(), 1);
  fs::remove_all(cache);
  fs::remove_all(out);
}
