// Archive tool: create, list and extract round-trip a folder; damaged archives
// and unsafe member names are refused; usage errors exit with 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct PakRun {
  int exitCode;
  std::string out;
  std::string err;
};

PakRun pak(std::vector<std::string> args) {
  args.insert(args.begin(), "pak");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int code = runPakCommand(static_cast<int>(argv.size()), argv.data());
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  return {code, out, err};
}

std::vector<std::string> filesUnder(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PakTool, CreateListExtractRoundTrip) {
  std::string root = makeTempDir();
  std::string src = root + "/src";
  std::string binary;
  for (int i = 0; i < 512; ++i) binary.push_back(static_cast<char>(i & 0xff));
  const std::vector<std::pair<std::string, std::string>> files = {
      {"b.txt", "second\n"},
      {"B.txt", "upper case sorts first\n"},
      {"sub/deeper/c.bin", binary},
      {"empty", ""},
      {"a.jpg", solidJpeg(8, 8, 1, 2, 3)},
  };
  for (const auto& [name, bytes] : files) {
    fs::create_directories(fs::path(src + "/" + name).parent_path());
    writeFile(src + "/" + name, bytes);
  }
  std::string archive = root + "/out.pak";
  PakRun create = pak({"create", archive, src});
  ASSERT_EQ(create.exitCode, 0) << create.err;

  PakRun list = pak({"list", archive});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // Bytewise order; the table comes first, then the members back to back.
  const std::vector<std::string> order = {"B.txt", "a.jpg", "b.txt", "empty", "sub/deeper/c.bin"};
  uint32_t offset = 4;
  for (const std::string& name : order) offset += name.size() + 1 + 8;
  std::string expected;
  for (const std::string& name : order) {
    uint32_t size = 0;
    for (const auto& f : files)
      if (f.first == name) size = f.second.size();
    expected += name + "\t" + std::to_string(size) + "\t" + std::to_string(offset) + "\n";
    offset += size;
  }
  EXPECT_EQ(list.out, expected);
  EXPECT_EQ(fs::file_size(archive), offset);

  std::string dest = root + "/dest";
  PakRun extract = pak({"extract", archive, dest});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(filesUnder(dest), order);
  for (const auto& [name, bytes] : files) EXPECT_EQ(readFile(dest + "/" + name), bytes) << name;

  // Writing the archive into the folder it packs leaves it out.
  std::string inside = src + "/self.pak";
  ASSERT_EQ(pak({"create", inside, src}).exitCode, 0);
  ASSERT_EQ(pak({"create", inside, src}).exitCode, 0);
  EXPECT_EQ(readFile(inside), readFile(archive));

  // Named members only.
  std::string some = root + "/some";
  ASSERT_EQ(pak({"extract", archive, some, "sub/deeper/c.bin"}).exitCode, 0);
  EXPECT_EQ(filesUnder(some), std::vector<std::string>{"sub/deeper/c.bin"});
  PakRun missing = pak({"extract", archive, root + "/none", "nothere"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("nothere"), std::string::npos);
}

TEST(PakTool, UnsafeMemberNamesExtractNothingOutside) {
  std::string root = makeTempDir();
  std::string archive = root + "/evil.pak";
  writeTestPak(archive, {{"../x", "escaped"},
                         {"ok/../../y", "escaped"},
                         {"/tmp/orvelle-pak-abs", "escaped"},
                         {"", "nameless"},
                         {"..", "dots"},
                         {"fine/z", "kept"}});
  std::string target = root + "/inner/target";
  PakRun run = pak({"extract", archive, target});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("\"../x\""), std::string::npos) << run.err;
  EXPECT_EQ(filesUnder(root), (std::vector<std::string>{"evil.pak", "inner/target/fine/z"}));
  EXPECT_FALSE(fs::exists("/tmp/orvelle-pak-abs"));

  // A link planted in the folder does not carry a write outside it.
  fs::create_directory_symlink(root, target + "/link");
  writeTestPak(archive, {{"link/w", "escaped"}});
  EXPECT_EQ(pak({"extract", archive, target}).exitCode, 1);
  EXPECT_FALSE(fs::exists(root + "/w"));
}

// Links already in the target folder are refused wherever they sit in a
// member's path, and nothing is made or written through them.
TEST(PakTool, LinksInTheTargetFolderAreNeverFollowed) {
  std::string root = makeTempDir();
  std::string target = root + "/target", outside = root + "/outside";
  fs::create_directories(target + "/kept");
  fs::create_directories(outside);
  fs::create_symlink(outside + "/planted", target + "/dangling");
  fs::create_directory_symlink(outside, target + "/link");
  fs::create_directory_symlink(outside, target + "/kept/inner");
  writeFile(target + "/kept/y", "an older and longer text");
  std::string archive = root + "/links.pak";
  writeTestPak(archive, {{"dangling", "escaped"},
                         {"link/sub/deeper/x", "escaped"},
                         {"kept/inner", "escaped"},
                         {"kept/y", "new"},
                         {"fresh/z", "made"}});
  PakRun run = pak({"extract", archive, target});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("refusing \"dangling\": dangling is a symbolic link"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("refusing \"link/sub/deeper/x\": link is a symbolic link"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("refusing \"kept/inner\""), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(outside)) << "written or made through a link";
  EXPECT_TRUE(fs::is_symlink(target + "/dangling"));
  // The others are extracted, an existing file replaced whole.
  EXPECT_EQ(readFile(target + "/kept/y"), "new");
  EXPECT_EQ(readFile(target + "/fresh/z"), "made");
}

TEST(PakTool, MembersTooLargeToHoldAreRefused) {
  auto le32 = [](uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char((v >> (8 * i)) & 0xff);
    return s;
  };
  // "ok" holds 2 bytes at 28; "big\x1b" claims 4 GiB - 1 at 30 of a sparse file.
  std::string root = makeTempDir();
  std::string archive = root + "/big.pak";
  writeFile(archive, le32(2) + "ok" + std::string(1, '\0') + le32(2) + le32(28) + "big\x1b" +
                         std::string(1, '\0') + le32(0xffffffffu) + le32(30) + "hi");
  fs::resize_file(archive, 30 + uint64_t(0xffffffffu));

  PakRun list = pak({"list", archive});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out, "ok\t2\t28\nbig\\x1b\t4294967295\t30\n");

  PakRun run = pak({"extract", archive, root + "/out"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("refusing \"big\\x1b\": 4294967295 bytes, more than"), std::string::npos)
      << run.err;
  EXPECT_EQ(filesUnder(root + "/out"), std::vector<std::string>{"ok"});
  EXPECT_EQ(readFile(root + "/out/ok"), "hi");
}

TEST(PakTool, DamagedArchivesAndUsageErrors) {
  std::string root = makeTempDir();
  std::string archive = root + "/cut.pak";
  writeTestPak(archive, {{"a", "0123456789"}});
  std::string bytes = readFile(archive);
  writeFile(archive, bytes.substr(0, bytes.size() - 3));  // member past the end
  std::string table = root + "/table.pak";
  writeFile(table, std::string("\x05\x00\x00\x00name", 8));  // table past the end
  for (const std::string& path : {archive, table, root + "/absent.pak"}) {
    EXPECT_EQ(pak({"list", path}).exitCode, 1) << path;
    EXPECT_EQ(pak({"extract", path, root + "/x"}).exitCode, 1) << path;
  }
  EXPECT_EQ(pak({"create", root + "/new.pak", root + "/no-such-folder"}).exitCode, 1);

  const std::vector<std::vector<std::string>> usage = {
      {}, {"bogus"}, {"list"}, {"list", "a", "b"}, {"create", "a"}, {"extract", "a"}};
  for (const auto& args : usage) {
    PakRun run = pak(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("usage: orvelle pak"), std::string::npos);
  }
}

}  // namespace
