// Archive reader: lookups, empty and duplicate members, damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "archive/archive.h"
#include "tests/support/test_support.h"

namespace {

// Tests the archive reader against files built byte by byte, as well as the command-line renderer
// on archives cut short. le32 and pakPath put raw tables on disk, and sparsePak makes one with a
// huge member; the tests then look members up through WorldArchive or list them with readPakTable
// and compare blocks, sizes and messages. Opening a damaged file is expected to succeed, with the
// complaint coming on standard error at the lookup, so the tests capture that stream around the
// lookups.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = char((v >> (8 * i)) & 0xff);
  return s;
}

// Stores the bytes exactly as given, which lets a test write tables that are cut off or contradict
// themselves.
std::string pakPath(const std::string& bytes) {
  std::string path = makeTempDir() + "/t.pak";
  writeFile(path, bytes);
  return path;
}

TEST(Archive, FindsMembersAndHandsOutSeparateBlocks) {
  std::string path = makeTempDir() + "/a.pak";
  writeTestPak(path, {{"one", "first"}, {"two", "second!"}, {"one", "shadowed"}, {"empty", ""}});
  WorldArchive archive;
  EXPECT_EQ(archive.memberSize("two"), 0u) << "nothing is found before open";
  // Null stands for a member that cannot be had, while a size of 0 is ambiguous: the empty member
  // at the end of this test also reports 0 but loads as a non-null block.
  EXPECT_EQ(archive.loadMember("two"), nullptr);
  ASSERT_TRUE(archive.open(path.c_str()));

  EXPECT_EQ(archive.memberSize("one"), 5u) << "the earlier of two equal names wins";
  EXPECT_EQ(archive.memberSize("missing"), 0u);
  EXPECT_EQ(archive.loadMember("missing"), nullptr);
  EXPECT_EQ(archive.memberSize("ONE"), 0u) << "names are case-sensitive";

  const uint8_t* a = archive.loadMember("two");
  const uint8_t* b = archive.loadMember("two");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Two loads of one name must give two blocks, so that a caller can release its own without
  // touching the other.
  EXPECT_NE(a, b);
  EXPECT_EQ(std::memcmp(a, "second!", 7), 0);
  EXPECT_EQ(std::memcmp(b, "second!", 7), 0);

  EXPECT_EQ(archive.memberSize("empty"), 0u);
  EXPECT_NE(archive.loadMember("empty"), nullptr) << "an empty member is a valid empty block";
}

TEST(Archive, EmptyOrNegativeCountFindsNothing) {
  for (int32_t count : {0, -3}) {
    WorldArchive archive;
    // The bytes after the count spell a whole entry "x" of size 1 at offset 0, which lies inside
    // the file. A reader that ignored the count, or took -3 as the unsigned 4294967293, would find
    // it.
    ASSERT_TRUE(archive.open(pakPath(le32(uint32_t(count)) + "x" + std::string(1, '\0') + le32(1) + le32(0)).c_str()));
    EXPECT_EQ(archive.loadMember("x"), nullptr) << count;
  }
  WorldArchive closed;
  EXPECT_FALSE(closed.open("/nonexistent/orla.pak"));
}

TEST(Archive, DamagedFilesNeverHandOutPartialBlocks) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* lookup;
    const char* message;
  };
  const std::string longName(300, 'n');
  // An entry is a name, a zero byte, a 32-bit size and a 32-bit offset. In the first case the
  // table takes 4 + 1 + 1 + 4 + 4 = 14 bytes and the file 19, so 100 bytes from offset 13 cannot
  // fit. Looking up "zz" in the second gets past the intact entry "a" to the broken one. The last
  // case gives its length as 2 because a plain literal would end at its zero byte.
  const Case cases[] = {
      {"member past the end", le32(1) + "m" + std::string(1, '\0') + le32(100) + le32(13) + "short", "m",
       "member \"m\" (100 bytes at offset 13) runs past the end"},
      {"table past the end", le32(2) + "a" + std::string(1, '\0') + le32(0) + le32(0) + "b", "zz",
       "table runs past the end of the file in entry 2"},
      {"name without zero", le32(1) + longName, "n", "has no zero byte within 256 bytes"},
      {"cut inside the count", std::string("\x01\x00", 2), "m", "ends inside the entry count"},
  };
  for (const Case& c : cases) {
    WorldArchive archive;
    ASSERT_TRUE(archive.open(pakPath(c.bytes).c_str()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(archive.loadMember(c.lookup), nullptr) << c.what;
    EXPECT_EQ(archive.memberSize(c.lookup), 0u) << c.what;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
  }
}

TEST(Archive, DamageAfterAGoodMemberStillFindsTheGoodOne) {
  // The table's first entry is intact; the second runs past the end.
  std::string bytes = le32(2) + "ok" + std::string(1, '\0') + le32(2) + le32(30) + "bad";
  // The bytes so far come to 18, so 12 zeros bring "hi" to offset 30, where the entry "ok" points.
  bytes += std::string(30 - bytes.size(), '\0') + "hi";
  WorldArchive archive;
  ASSERT_TRUE(archive.open(pakPath(bytes).c_str()));
  const uint8_t* ok = archive.loadMember("ok");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(std::memcmp(ok, "hi", 2), 0);
}

// A sparse file is enough to hold a member of 4 GiB - 1 bytes.
std::string sparsePak(const std::string& bigName) {
  // Both offsets are written as 0 at first, because they depend on the length of the finished
  // table, and are patched in below.
  std::string table = le32(2) + "ok" + std::string(1, '\0') + le32(2) + le32(0) + bigName +
                      std::string(1, '\0') + le32(0xffffffffu) + le32(0);
  const uint32_t okAt = uint32_t(table.size()), bigAt = okAt + 2;
  // The offset of "ok" sits after the count (4 bytes), "ok" with its zero (3) and its size (4), at
  // byte 11; the big member's offset is the table's last 4 bytes. With the name "big" the table is
  // 27 bytes long, so "hi" starts at 27 and the big member at 29.
  table.replace(4 + 3 + 4, 4, le32(okAt));
  table.replace(table.size() - 4, 4, le32(bigAt));
  std::string path = pakPath(table + "hi");
  // The file really is as long as the table claims, so the big member does not run past the end
  // and its size alone is the reason to refuse it.
  std::filesystem::resize_file(path, uint64_t(bigAt) + 0xffffffffu);
  return path;
}

TEST(Archive, MemberTooLargeToHoldIsRefusedAndNamed) {
  std::string path = sparsePak("big");
  WorldArchive archive;
  ASSERT_TRUE(archive.open(path.c_str()));
  testing::internal::CaptureStderr();
  EXPECT_EQ(archive.memberSize("big"), 0u);
  EXPECT_EQ(archive.loadMember("big"), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  // The limit in the message, 268435456 bytes, is 256 MiB.
  EXPECT_NE(err.find("member \"big\" is 4294967295 bytes, more than the 268435456"),
            std::string::npos)
      << err;
  // Only that member is refused: the archive is not damaged.
  const uint8_t* ok = archive.loadMember("ok");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(std::memcmp(ok, "hi", 2), 0);

  std::vector<PakMember> members;
  std::string error;
  // Listing the table loads no member data, so the size limit does not apply and the full
  // 4294967295 bytes are reported.
  ASSERT_TRUE(readPakTable(path.c_str(), &members, &error)) << error;
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].size, 0xffffffffu);
}

// Callers ask for the size and then load: one damage line per load, even
// when the damage was found by an earlier lookup.
TEST(Archive, EachLoadSaysWhatIsWrongOnce) {
  const std::string pastTheEnd = le32(1) + "m" + std::string(1, '\0') + le32(100) + le32(13) + "short";
  const struct {
    std::string path, message;
  } cases[] = {
      {pakPath(pastTheEnd), "runs past the end"},
      {sparsePak("m"), "more than the"},
  };
  for (const auto& c : cases) {
    WorldArchive archive;
    ASSERT_TRUE(archive.open(c.path.c_str()));
    // The second round meets damage that the first has already found, and must still print its
    // line.
    for (int load = 0; load < 2; ++load) {
      testing::internal::CaptureStderr();
      // The size query may be the call that notices the damage, yet the query and the load
      // together may print only one line.
      archive.memberSize("m");
      archive.loadMember("m");
      std::string err = testing::internal::GetCapturedStderr();
      size_t first = err.find(c.message);
      ASSERT_NE(first, std::string::npos) << err;
      EXPECT_EQ(err.find(c.message, first + 1), std::string::npos) << "printed twice: " << err;
      // Counting line ends also catches a second complaint with different wording, which the
      // search above would miss.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
  }
}

// Blocks go when released; while members are held each is read once, and
// the held blocks go together when the hold ends.
TEST(Archive, BlocksAreFreedWhenReleasedAndHeldOnesWithTheHold) {
  std::string dir = makeTempDir();
  writeFile(dir + "/m", "first");
  std::string pak = dir + "/t.pak";
  writeTestPak(pak, {{"m", "packed"}});
  // open takes a folder as well as an archive file, and blocks must be counted alike for both. The
  // folder's "m" and the packed one differ in content and are separate files.
  for (const std::string& path : {dir, pak}) {
    SCOPED_TRACE(path);
    WorldArchive archive;
    ASSERT_TRUE(archive.open(path.c_str()));
    uint32_t size = 0;
    const uint8_t* a = archive.loadMember("m", &size);
    const uint8_t* b = archive.loadMember("m", &size);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(archive.blockCount(), 2u);
    archive.releaseMember(a);
    // Releasing null must leave the count alone: of the two blocks, only a has gone.
    archive.releaseMember(nullptr);
    EXPECT_EQ(archive.blockCount(), 1u);
    archive.releaseMember(b);
    EXPECT_EQ(archive.blockCount(), 0u);

    archive.holdMembers();
    const uint8_t* held = archive.loadMember("m", &size);
    ASSERT_NE(held, nullptr);
    const std::string asRead(reinterpret_cast<const char*>(held), size);
    // Changing the file on disk shows whether the next load reads again: while held, it must
    // return the same pointer with the old bytes.
    writeFile(dir + "/m", "changed meanwhile");
    EXPECT_EQ(archive.loadMember("m", &size), held) << "held: the same block";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(held), size), asRead);
    archive.releaseMember(held);
    EXPECT_EQ(archive.blockCount(), 1u) << "a held block stays until the hold ends";
    // Pointers from the hold are invalid after this call, which is why the expected bytes were
    // copied into asRead.
    archive.releaseHeldMembers();
    EXPECT_EQ(archive.blockCount(), 0u);
    const uint8_t* after = archive.loadMember("m", &size);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(archive.blockCount(), 1u);
    // Only the folder can show the new text, as the archive has its own copy of "m".
    if (path == dir) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(after), size), "changed meanwhile");
    }
    writeFile(dir + "/m", "first");
  }
}

TEST(PakFile, TableReadsBackWhatWasWritten) {
  std::string path = makeTempDir() + "/w.pak";
  writeTestPak(path, {{"a/b.txt", "12345"}, {"c", ""}});
  std::vector<PakMember> members;
  std::string error;
  ASSERT_TRUE(readPakTable(path.c_str(), &members, &error)) << error;
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "a/b.txt");
  EXPECT_EQ(members[0].size, 5u);
  // The data starts right behind the table: 4 bytes of count, 16 for "a/b.txt" with its zero, size
  // and offset, and 10 for "c", so at byte 30.
  EXPECT_EQ(members[0].offset, 4u + (7 + 1 + 8) + (1 + 1 + 8));
  EXPECT_EQ(readFile(path).substr(members[0].offset, 5), "12345");
  EXPECT_EQ(members[1].size, 0u);
}

// The tool's table and the member lookups come from one reader, so they say
// the same of a file that is damaged or no archive at all.
TEST(PakFile, ToolAndLookupsAgreeOnWhatIsWrong) {
  const std::string pastTheEnd = le32(1) + "m" + std::string(1, '\0') + le32(100) + le32(13) + "short";
  // Byte positions in the messages count from the start of the file: entry 1 begins at 4, right
  // after the count, and an entry with a one-letter name takes 10 bytes, so entry 2 begins at 14.
  // The text "abc\n" read as a little-endian count gives 174285409, a positive number, so a test
  // for a negative count would not turn it away.
  const struct {
    std::string bytes, message;
    const char* lookup = "zz";  // a name not there reads the whole table
  } cases[] = {
      {pastTheEnd, "damaged archive: member \"m\" (100 bytes at offset 13) runs past the end of "
                   "the file (19 bytes)", "m"},
      {le32(2) + "m" + std::string(1, '\0') + le32(0) + le32(0) + "b",
       "damaged archive: the table runs past the end of the file in entry 2 (byte 14)"},
      {le32(1) + "m" + std::string(1, '\0') + "1234",
       "damaged archive: the table runs past the end of the file in entry 1 (\"m\", byte 4)"},
      {le32(1) + std::string(300, 'n'), "damaged archive: the name of entry 1 (byte 4) has no zero "
                                        "byte within 256 bytes"},
      {solidJpeg(8, 8, 1, 2, 3), "not an archive (it does not start with a table of members)"},
      {"plain text, no table", "not an archive (it does not start with a table of members)"},
      {"abc\nwhose fourth byte is low", "not an archive (it does not start with a table of members)"},
  };
  for (const auto& c : cases) {
    std::string path = pakPath(c.bytes);
    std::vector<PakMember> members;
    std::string error;
    // A damaged table fails the read; a damaged member is listed, marked.
    if (readPakTable(path.c_str(), &members, &error)) {
      // Only the first case gets here: its table is intact, and the fault lies in where its one
      // member points.
      ASSERT_EQ(members.size(), 1u) << c.message;
      EXPECT_EQ(members[0].damage, c.message);
    } else {
      EXPECT_EQ(error, c.message);
    }
    WorldArchive archive;
    ASSERT_TRUE(archive.open(path.c_str()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(archive.loadMember(c.lookup), nullptr);
    // Comparing the whole output also proves that nothing else was printed, and that the lookup
    // adds just the path and a line end to the tool's message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), path + ": " + c.message + "\n");
    EXPECT_TRUE(archive.damaged());
    EXPECT_EQ(archive.damage(), path + ": " + c.message);
  }
}

}  // namespace

// A member the show needs that lies in the cut-off part of an archive is an
// error naming it, never a black or silent show. Each case puts that member
// last, so cutting one byte damages it alone.
TEST(Archive, ShowMembersInACutArchiveAreErrorsNamingThem) {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"loading.jpg", solidJpeg(32, 16, 9, 9, 9)},
      {"pic.jpg", solidJpeg(8, 8, 200, 100, 50)},
      {"tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n"},
      {"ball.blob", "0 0 0 9 0 1 2 3 0 0 0\n0 0 0 10 1\n"},
      {"quorrin.mp3", encodeMp3(std::vector<int16_t>(8000 * 2), 8000, 1)},
      {"veskar.demo",
       "texture pic.jpg logo\nloadobj tri.obj tri\nloadblobobj ball.blob ball\n"
       "PICTURE 0 441000 0 441000 0 1 logo\n// end 88200\n"},
  };
  const std::string dir = makeTempDir();
  for (const char* damaged : {"veskar.demo", "pic.jpg", "tri.obj", "ball.blob", "quorrin.mp3"}) {
    SCOPED_TRACE(damaged);
    auto ordered = members;
    // The stable partition moves the chosen member to the end and keeps the others in order.
    std::stable_partition(ordered.begin(), ordered.end(), [&](const auto& m) { return m.first != damaged; });
    const std::string pak = dir + "/cut.pak";
    writeTestPak(pak, ordered);
    // One byte less leaves the table and the other members whole, while the last member now
    // reaches one byte past the end.
    std::filesystem::resize_file(pak, std::filesystem::file_size(pak) - 1);
    // Frames need no track; a video does.
    const bool track = std::string(damaged) == "quorrin.mp3";
    // A run that only draws frames would not notice the cut track, so that case asks for a video;
    // the other members are needed for a single frame at 1000 ms.
    RunResult run =
        track ? runOrvelle({"render", "--pak", pak, "--video", dir + "/v.mkv", "--fps", "10", "--to", "300"})
              : runOrvelle({"render", "--pak", pak, "--out", dir + "/frames", "--at", "1000"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The leading ": " follows the archive's path, as in the lookup messages tested above, and the
    // name must be that of the cut member.
    EXPECT_NE(run.err.find(": damaged archive: member \"" + std::string(damaged) + "\""), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Data File Corrupted!"), std::string::npos) << run.err;
  }
}
