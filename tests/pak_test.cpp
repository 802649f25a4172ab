// Archive tool: create, list and extract round-trip a folder; damaged archives
// and unsafe member names are refused; writes go through fresh temporaries;
// usage errors exit with 2.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "player/player.h"
#include "workbench/workbench.h"
#include "archive/archive.h"
#include "support/process_support.h"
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

// The same in a forked child as an unprivileged user (root reads any folder,
// so a folder it cannot read needs someone else).
PakRun pakAsNobody(std::vector<std::string> args, const std::string& logDir) {
  args.insert(args.begin(), "pak");
  const std::string outPath = logDir + "/out", errPath = logDir + "/err";
  pid_t pid = fork();
  if (pid == 0) {
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(99);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(98);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    int code = runPakCommand(static_cast<int>(argv.size()), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }
  int code = waitExit(pid);
  return {code, readFile(outPath), readFile(errPath)};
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

// What stands at the old temporary name, a link or another run's file in the
// making, is never written through, renamed or removed.
TEST(PakTool, CreateWritesItsOwnFreshTemporary) {
  std::string root = makeTempDir();
  fs::create_directories(root + "/src");
  writeFile(root + "/src/a.txt", "alpha");
  writeTestPak(root + "/expected.pak", {{"a.txt", "alpha"}});
  writeFile(root + "/victim", "not to be overwritten");
  fs::create_symlink(root + "/victim", root + "/linked.pak.part");
  writeFile(root + "/busy.pak.part", "another run's archive in the making");
  for (const std::string name : {"linked.pak", "busy.pak"}) {
    PakRun run = pak({"create", root + "/" + name, root + "/src"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::is_symlink(root + "/" + name)) << name;
    EXPECT_EQ(readFile(root + "/" + name), readFile(root + "/expected.pak")) << name;
  }
  EXPECT_EQ(readFile(root + "/victim"), "not to be overwritten");
  EXPECT_TRUE(fs::is_symlink(root + "/linked.pak.part"));
  EXPECT_EQ(readFile(root + "/busy.pak.part"), "another run's archive in the making");
  EXPECT_EQ(namesIn(root), (std::vector<std::string>{"busy.pak", "busy.pak.part", "expected.pak",
                                                     "linked.pak", "linked.pak.part", "src", "victim"}))
      << "a temporary was left behind";
}

// Whatever extract would refuse is refused when packing, before anything is
// written: a file over the member limit and a name over the table's limit.
TEST(PakTool, CreateRefusesWhatCannotBeExtracted) {
  std::string root = makeTempDir();
  std::string src = root + "/src";
  writeFile(root + "/old.pak", "an archive from before");
  fs::create_directories(src);
  writeFile(src + "/fine.txt", "fine");
  writeFile(src + "/big.bin", "");
  fs::resize_file(src + "/big.bin", uint64_t(kMaxMemberSize) + 1);  // sparse
  const std::string longFolder(200, 'f'), longFile(60, 'n');
  fs::create_directories(src + "/" + longFolder);
  writeFile(src + "/" + longFolder + "/" + longFile, "x");
  PakRun run = pak({"create", root + "/old.pak", src});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("pak: " + src + "/big.bin is 268435457 bytes, more than the 268435456 a "
                         "member may hold"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("is 261 bytes, longer than the 255 an archive allows"), std::string::npos)
      << run.err;
  EXPECT_EQ(readFile(root + "/old.pak"), "an archive from before");
  EXPECT_EQ(namesIn(root), (std::vector<std::string>{"old.pak", "src"}));

  // Just at the limits, both pack.
  fs::resize_file(src + "/big.bin", 1000);
  fs::rename(src + "/" + longFolder + "/" + longFile, src + "/" + longFolder + "/" + longFile.substr(6));
  run = pak({"create", root + "/new.pak", src});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<PakMember> members;
  std::string error;
  ASSERT_TRUE(readPakTable((root + "/new.pak").c_str(), &members, &error)) << error;
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[1].name.size(), 255u);
}

// A line "NAME:   N kB" of /proc/self/status, in bytes; 0 when missing.
uint64_t statusBytes(const std::string& name) {
  std::string status = readFile("/proc/self/status");
  size_t at = status.find("\n" + name + ":");
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + name.size() + 2)) * 1024;
}

// Members are copied from their files piece by piece: packing a large file
// takes far less memory than the file.
TEST(PakTool, CreateStreamsMembersFromDisk) {
  std::string root = makeTempDir();
  fs::create_directories(root + "/src");
  writeFile(root + "/src/big.bin", "");
  const uint64_t size = 64u << 20;
  fs::resize_file(root + "/src/big.bin", size);  // sparse: reads cost no memory
  // "5" sets the peak resident size back to the present one.
  FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  if (!clear || std::fputs("5", clear) < 0 || std::fclose(clear) != 0)
    GTEST_SKIP() << "the peak resident size cannot be reset here";
  const uint64_t before = statusBytes("VmRSS");
  PakRun run = pak({"create", root + "/big.pak", root + "/src"});
  const uint64_t peak = statusBytes("VmHWM");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(fs::file_size(root + "/big.pak"), 4 + std::string("big.bin").size() + 1 + 8 + size);
  ASSERT_GT(before, 0u);
  EXPECT_LT(peak - before, size / 4) << "bytes grown while packing";
}

// One byte missing at the end damages the last member only: the table is
// listed with it marked, the others are extracted, and it is refused by name.
TEST(PakTool, CutArchiveKeepsItsIntactMembers) {
  std::string root = makeTempDir();
  std::string archive = root + "/cut.pak";
  writeTestPak(archive, {{"a", "alpha"}, {"b/c", "gamma"}, {"z", "zulu"}});
  std::string bytes = readFile(archive);
  writeFile(archive, bytes.substr(0, bytes.size() - 1));
  const uint32_t at = 4 + 10 + 12 + 10;

  PakRun list = pak({"list", archive});
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_EQ(list.out, "a\t5\t" + std::to_string(at) + "\nb/c\t5\t" + std::to_string(at + 5) +
                          "\nz\t4\t" + std::to_string(at + 10) + "\tdamaged\n");
  EXPECT_EQ(list.err, "pak: " + archive + ": damaged archive: member \"z\" (4 bytes at offset " +
                          std::to_string(at + 10) + ") runs past the end of the file (" +
                          std::to_string(at + 13) + " bytes)\n");

  PakRun extract = pak({"extract", archive, root + "/out"});
  EXPECT_EQ(extract.exitCode, 1);
  EXPECT_NE(extract.err.find("pak: refusing \"z\": damaged archive: member \"z\""), std::string::npos)
      << extract.err;
  EXPECT_EQ(filesUnder(root + "/out"), (std::vector<std::string>{"a", "b/c"}));
  EXPECT_EQ(readFile(root + "/out/b/c"), "gamma");

  PakRun intactOnly = pak({"extract", archive, root + "/some", "a"});
  EXPECT_EQ(intactOnly.exitCode, 0) << intactOnly.err;
  EXPECT_EQ(readFile(root + "/some/a"), "alpha");
}

// Failures say why and where: a full disk, a folder that cannot be read.
TEST(PakTool, CreateErrorsSayWhyAndWhere) {
  std::string root = makeTempDir();
  fs::create_directories(root + "/src/unr/inner");
  writeFile(root + "/src/a.txt", std::string(256 << 10, 'a'));
  writeFile(root + "/src/unr/inner/b.txt", "b");

  const std::string small = root + "/small";
  fs::create_directories(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "a small tmpfs for a full disk cannot be mounted here: " << std::strerror(errno);
  }
  PakRun full = pak({"create", small + "/out.pak", root + "/src"});
  std::vector<std::string> leftInSmall = namesIn(small);
  umount2(small.c_str(), MNT_DETACH);
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_EQ(full.err, "pak: cannot write " + small + "/out.pak: No space left on device\n");
  EXPECT_TRUE(leftInSmall.empty()) << "a temporary was left behind";

  fs::permissions(root, fs::perms::all);
  fs::permissions(root + "/src/unr", fs::perms::none);
  PakRun unreadable = pakAsNobody({"create", root + "/out.pak", root + "/src"}, root);
  fs::permissions(root + "/src/unr", fs::perms::owner_all);
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_EQ(unreadable.err, "pak: cannot walk " + root + "/src/unr: Permission denied\n");
  EXPECT_FALSE(fs::exists(root + "/out.pak"));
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
      {}, {"bogus"}, {"list"}, {"list", "a", "b"}, {"create", "a"}, {"extract", "a"},
      {"create", "--bogus", "a", "b"}, {"create", "--all", "a"}};
  for (const auto& args : usage) {
    PakRun run = pak(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("usage: orvelle pak"), std::string::npos);
  }
  // Asked for, the usage goes to standard output and is no error.
  const std::vector<std::vector<std::string>> help = {
      {"--help"}, {"-h"}, {"create", "--help"}, {"list", "--help"}, {"extract", "a.pak", "-h"}};
  for (const auto& args : help) {
    PakRun run = pak(args);
    EXPECT_EQ(run.exitCode, 0) << args[0];
    EXPECT_EQ(run.out.rfind("usage: orvelle pak create [--all] ARCHIVE DIR\n", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// Editor leftovers are no members unless --all asks for everything; names
// that only look like them are packed.
TEST(PakTool, CreateLeavesOutEditorLeftovers) {
  std::string root = makeTempDir();
  std::string src = root + "/src";
  const std::vector<std::string> leftovers = {
      ".veskar.demo.swp", "veskar.demo~", "a.jpg.swx", "pics/b.jpg.swp", "#veskar.demo#",
      ".#veskar.demo", "4913", ".hidden", ".git/config", "pics/.cache/c.jpg"};
  const std::vector<std::string> members = {
      "#note", "4913.jpg", "a.swp.txt", "mid~dle", "pics/b.jpg", "swp", "veskar.demo"};
  for (const auto& list : {leftovers, members})
    for (const std::string& name : list) {
      fs::create_directories(fs::path(src + "/" + name).parent_path());
      writeFile(src + "/" + name, name);
    }
  auto listed = [&](const std::vector<std::string>& options) {
    std::vector<std::string> args = {"create"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(root + "/out.pak");
    args.push_back(src);
    PakRun run = pak(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<PakMember> table;
    std::string error;
    EXPECT_TRUE(readPakTable((root + "/out.pak").c_str(), &table, &error)) << error;
    std::vector<std::string> names;
    for (const PakMember& m : table) names.push_back(m.name);
    return names;
  };
  EXPECT_EQ(listed({}), members);
  std::vector<std::string> all = leftovers;
  all.insert(all.end(), members.begin(), members.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(listed({"--all"}), all);
}

}  // namespace
