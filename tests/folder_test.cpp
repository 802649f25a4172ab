// A folder in place of an archive: members are the files under it by relative
// path, with the same limits as an archive; links are never followed; editor
// leftovers are neither members nor changes; a folder made again at its path
// is read and watched; a load reads the file as it is now; and a show renders the same from its folder as from the archive packed
// from it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "platform/platform.h"
#include "tests/support/process_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

void put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  writeFile(path, bytes);
}

// The member's bytes, or "<missing>".
std::string member(WorldArchive& archive, const char* name) {
  uint32_t size = 0;
  const uint8_t* data = archive.loadMember(name, &size);
  return data ? std::string(reinterpret_cast<const char*>(data), size) : "<missing>";
}

TEST(Folder, MembersAreTheFilesUnderIt) {
  std::string dir = makeTempDir();
  put(dir + "/a.txt", "alpha");
  put(dir + "/sub/deeper/b.bin", std::string("be\0ta", 5));
  put(dir + "/empty", "");
  WorldArchive archive;
  ASSERT_TRUE(archive.open(dir.c_str()));
  EXPECT_TRUE(archive.isFolder());
  EXPECT_EQ(member(archive, "a.txt"), "alpha");
  EXPECT_EQ(archive.memberSize("sub/deeper/b.bin"), 5u);
  EXPECT_EQ(member(archive, "sub/deeper/b.bin"), std::string("be\0ta", 5));
  EXPECT_EQ(archive.memberSize("empty"), 0u);
  EXPECT_NE(archive.loadMember("empty"), nullptr) << "an empty member is a valid empty block";

  // Names that are no member are missing, silently, as in an archive.
  testing::internal::CaptureStderr();
  for (const char* name : {"missing", "A.TXT", "sub", "sub/", "sub/deeper", "/a.txt", "./a.txt",
                           "sub/../a.txt", "sub//deeper/b.bin", "", "a.txt/x"}) {
    EXPECT_EQ(archive.memberSize(name), 0u) << name;
    EXPECT_EQ(archive.loadMember(name), nullptr) << name;
  }
  std::string parent = "../" + fs::path(dir).filename().string() + "/a.txt";
  EXPECT_EQ(archive.loadMember(parent.c_str()), nullptr) << "a name leading out and back in";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(archive.damaged());

  // Opening an archive file afterwards leaves folder mode.
  std::string pak = makeTempDir() + "/x.pak";
  writeTestPak(pak, {{"a.txt", "packed"}});
  ASSERT_TRUE(archive.open(pak.c_str()));
  EXPECT_FALSE(archive.isFolder());
  EXPECT_EQ(member(archive, "a.txt"), "packed");
}

TEST(Folder, LinksAreNeverFollowed) {
  std::string root = makeTempDir();
  std::string show = root + "/show";
  put(root + "/outside/secret.txt", "secret");
  put(show + "/a.txt", "alpha");
  fs::create_symlink(root + "/outside/secret.txt", show + "/secret.txt");
  fs::create_directory_symlink(root + "/outside", show + "/out");
  fs::create_symlink("a.txt", show + "/inner.txt");  // stays inside, refused all the same
  fs::create_directories(show + "/deep");
  fs::create_symlink("../../outside/secret.txt", show + "/deep/er.txt");
  WorldArchive archive;
  ASSERT_TRUE(archive.open(show.c_str()));
  const struct {
    const char* name;
    const char* link;
  } cases[] = {{"secret.txt", "secret.txt"},
               {"out/secret.txt", "out"},
               {"inner.txt", "inner.txt"},
               {"deep/er.txt", "deep/er.txt"}};
  for (const auto& c : cases) {
    EXPECT_EQ(archive.memberSize(c.name), 0u) << c.name;
    testing::internal::CaptureStderr();
    EXPECT_EQ(archive.loadMember(c.name), nullptr) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              show + ": member \"" + c.name + "\" is refused: " + c.link + " is a symbolic link\n");
  }
  EXPECT_EQ(member(archive, "a.txt"), "alpha") << "the folder stays usable";

  // The folder itself may be reached through a link: that is the user's path.
  fs::create_directory_symlink(show, root + "/showlink");
  WorldArchive linked;
  ASSERT_TRUE(linked.open((root + "/showlink/").c_str()));
  EXPECT_EQ(member(linked, "a.txt"), "alpha");

  // `pak create` leaves links out too, so the packed show matches its folder.
  std::string pak = root + "/show.pak";
  RunResult create = runOrvelle({"pak", "create", pak, show});
  EXPECT_EQ(create.exitCode, 0) << create.err;
  EXPECT_NE(create.err.find("leaving out " + show + "/secret.txt: a symbolic link"), std::string::npos)
      << create.err;
  RunResult list = runOrvelle({"pak", "list", pak});
  EXPECT_EQ(list.out, "a.txt\t5\t18\n");
}

TEST(Folder, SameLimitsAsAnArchive) {
  std::string dir = makeTempDir();
  put(dir + "/ok", "hi");
  writeFile(dir + "/big", "");
  fs::resize_file(dir + "/big", uint64_t(kMaxMemberSize) + 1);  // sparse
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
  WorldArchive archive;
  ASSERT_TRUE(archive.open(dir.c_str()));
  EXPECT_EQ(archive.memberSize("big"), 0u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(archive.loadMember("big"), nullptr);
  EXPECT_EQ(archive.loadMember("pipe"), nullptr) << "a pipe is no member (and must not hang)";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            dir + ": member \"big\" is 268435457 bytes, more than the 268435456 a member may hold\n");
  EXPECT_EQ(member(archive, "ok"), "hi");
}

// The player reloads a folder's members when they change on disk.
TEST(Folder, LoadsReadTheFileAsItIsNow) {
  std::string dir = makeTempDir();
  put(dir + "/a.txt", "one");
  WorldArchive archive;
  ASSERT_TRUE(archive.open(dir.c_str()));
  const uint8_t* first = archive.loadMember("a.txt");
  ASSERT_NE(first, nullptr);
  put(dir + "/a.txt", "second");
  EXPECT_EQ(archive.memberSize("a.txt"), 6u);
  EXPECT_EQ(member(archive, "a.txt"), "second");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), 3), "one") << "older blocks stay";
  fs::remove(dir + "/a.txt");
  EXPECT_EQ(member(archive, "a.txt"), "<missing>");
}

// An open editor's swap file, backup or probe is no member and no change:
// a show reads and reloads the same whether the editor is open or not.
TEST(Folder, EditorLeftoversAreNoMembersAndNoChanges) {
  std::string dir = makeTempDir();
  put(dir + "/veskar.demo", "// script\n");
  put(dir + "/pics/a.jpg", "picture");
  const std::vector<std::string> leftovers = {
      ".veskar.demo.swp", "veskar.demo~", "pics/a.jpg.swx", "#veskar.demo#", ".#veskar.demo",
      "4913", ".git/config", "pics/.cache/a.jpg"};
  for (const std::string& name : leftovers) put(dir + "/" + name, "leftover");

  WorldArchive archive;
  ASSERT_TRUE(archive.open(dir.c_str()));
  testing::internal::CaptureStderr();
  for (const std::string& name : leftovers) {
    EXPECT_EQ(archive.memberSize(name.c_str()), 0u) << name;
    EXPECT_EQ(archive.loadMember(name.c_str()), nullptr) << name;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "missing, silently";
  EXPECT_EQ(member(archive, "pics/a.jpg"), "picture");

  ASSERT_TRUE(platformWatchFolder(dir.c_str()));
  auto changeSeen = [] {
    return pollUntil(std::chrono::milliseconds(600), [] { return platformFolderChanged(); });
  };
  // Vim's save: the probe file made and removed, a swap file written.
  put(dir + "/4913", "");
  fs::remove(dir + "/4913");
  put(dir + "/.veskar.demo.swp", "swap");
  put(dir + "/pics/a.jpg~", "backup");
  put(dir + "/.git/config", "changed");
  fs::create_directories(dir + "/.newhidden");
  put(dir + "/.newhidden/x.jpg", "inside a new hidden folder");
  EXPECT_FALSE(changeSeen()) << "leftovers alone are no change";
  put(dir + "/veskar.demo", "// saved\n");
  EXPECT_TRUE(changeSeen());
}

// A show folder deleted and extracted again: the watcher says it is gone,
// then watches the new folder at the same path, and the archive reads from it.
TEST(Folder, AFolderMadeAgainAtItsPathIsReadAndWatched) {
  std::string dir = makeTempDir() + "/show";
  put(dir + "/veskar.demo", "// first\n");
  WorldArchive archive;
  ASSERT_TRUE(archive.open(dir.c_str()));
  ASSERT_TRUE(platformWatchFolder(dir.c_str()));
  auto changeSeen = [] {
    return pollUntil(std::chrono::milliseconds(600), [] { return platformFolderChanged(); });
  };
  EXPECT_FALSE(archive.reopenReplacedFolder()) << "the same folder";
  fs::remove_all(dir);
  changeSeen();  // the files' deletion
  EXPECT_TRUE(platformFolderGone());
  EXPECT_EQ(member(archive, "veskar.demo"), "<missing>");

  put(dir + "/veskar.demo", "// extracted again\n");
  EXPECT_TRUE(changeSeen());
  EXPECT_FALSE(platformFolderGone());
  EXPECT_TRUE(archive.reopenReplacedFolder());
  EXPECT_EQ(member(archive, "veskar.demo"), "// extracted again\n");
  // Saves in the new folder are seen.
  put(dir + "/veskar.demo", "// saved\n");
  EXPECT_TRUE(changeSeen());
  EXPECT_EQ(member(archive, "veskar.demo"), "// saved\n");
}

// 64 x 32: red rising left to right, blue rising top to bottom.
std::string gradientJpeg() {
  std::vector<uint8_t> px(64 * 32 * 3);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &px[(y * 64 + x) * 3];
      p[0] = uint8_t(x * 4), p[1] = 60, p[2] = uint8_t(y * 8);
    }
  return encodeJpeg(px.data(), 64, 32, 3);
}

TEST(Folder, ShowRendersAndChecksAsItsPackedArchive) {
  std::string root = makeTempDir();
  std::string show = root + "/myshow";
  put(show + "/loading.jpg", solidJpeg(32, 16, 9, 9, 9));
  put(show + "/pics/gradient.jpg", gradientJpeg());
  put(show + "/pics/spot.jpg", solidJpeg(16, 16, 250, 250, 40));
  put(show + "/quorrin.mp3", encodeMp3(std::vector<int16_t>(8000), 8000, 1));
  put(show + "/veskar.demo",
      "texture pics/gradient.jpg grad\n"
      "texture pics/spot.jpg spot\n"
      "PICTURE 0 441000 0 441000 0 1 grad\n"
      "LIGHTSPHERE 44100 441000 88200 396900 0 1 spot\n");
  std::string pak = root + "/myshow.pak";
  RunResult create = runOrvelle({"pak", "create", pak, show});
  ASSERT_EQ(create.exitCode, 0) << create.err;

  const std::string fromFolder = root + "/folder-frames", fromPak = root + "/pak-frames";
  RunResult a = runOrvelle({"render", "--out", fromFolder, "--at", "500,2500", "--pak", show + "/"});
  RunResult b = runOrvelle({"render", "--out", fromPak, "--at", "500,2500", "--pak", pak});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  ASSERT_EQ(b.exitCode, 0) << b.err;
  for (const char* frame : {"/t500.png", "/t2500.png"}) {
    std::string png = readFile(fromFolder + frame);
    ASSERT_FALSE(png.empty()) << frame;
    EXPECT_EQ(png, readFile(fromPak + frame)) << frame;
  }
  // The frame shows the picture, so equal bytes mean equal members.
  int width = 0, height = 0;
  std::vector<uint8_t> rgb = readPng(fromFolder + "/t500.png", &width, &height);
  ASSERT_EQ(rgb.size(), size_t(640 * 480 * 3));
  const uint8_t* right = &rgb[(240 * 640 + 600) * 3];
  const uint8_t* left = &rgb[(240 * 640 + 40) * 3];
  EXPECT_GT(right[0], left[0] + 100) << "red rises to the right";

  // The checker says the same of both (its messages name members, not the file).
  RunResult checkFolder = runOrvelle({"check", "--pak", show});
  RunResult checkPak = runOrvelle({"check", "--pak", pak});
  EXPECT_EQ(checkFolder.exitCode, 0) << checkFolder.err;
  EXPECT_EQ(checkFolder.err, checkPak.err);
  EXPECT_NE(checkFolder.err.find("veskar.demo: 0 error(s), 1 warning(s), 2 entries"),
            std::string::npos)
      << checkFolder.err;
}

}  // namespace
