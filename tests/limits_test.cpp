// Input limits: a mesh with more than ten million lines of one keyword, a
// script of more than 100000 lines and a blob grid beyond its side are
// refused before memory is spent on them, naming the member, line and token.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/blob.h"
#include "assets/objmesh.h"
#include "tests/support/test_support.h"

namespace {

std::string repeated(const std::string& line, size_t times) {
  std::string text;
  text.reserve(line.size() * times);
  for (size_t i = 0; i < times; ++i) text += line;
  return text;
}

const std::string kOneFace = "v 0 0 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 1/1/1 1/1/1\n";

TEST(ObjLimits, EachKeywordStopsOneLinePastTenMillion) {
  struct Case {
    const char* keyword;
    const char* what;
  };
  const Case cases[] = {{"v", "positions"}, {"vt", "texture coordinates"}, {"vn", "normals"}, {"f", "faces"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    // The limit is found by the counting pass, so the lines need no numbers.
    std::string text = kOneFace + repeated(std::string(c.keyword) + "\n", kMaxObjElements);
    ObjMesh mesh;
    std::string error;
    EXPECT_FALSE(readObjMesh(&mesh, text.data(), uint32_t(text.size()), &error));
    const uint32_t line = kMaxObjElements + 4;  // the first line past the limit
    EXPECT_EQ(error, std::to_string(line) + ": \"" + c.keyword + "\" beyond the 10000000 " + c.what +
                         " a mesh may have");
    EXPECT_EQ(mesh.positions, nullptr);
    EXPECT_EQ(mesh.faces, nullptr);
  }
}

TEST(ObjLimits, TenMillionLinesOfAKindAreAccepted) {
  // Exactly at the limit the count passes; the reading pass then finds the
  // first "vt" without numbers, so only the 80 MB of coordinates are made.
  std::string text = repeated("vt\n", kMaxObjElements - 1) + kOneFace;  // kOneFace has one
  ObjMesh mesh;
  std::string error;
  EXPECT_FALSE(readObjMesh(&mesh, text.data(), uint32_t(text.size()), &error));
  EXPECT_EQ(error, "1: \"vt\" needs 1 numbers, found 0");
}

// The show's own start-up names the member and the line, in check and play runs.
TEST(ObjLimits, TheCheckAndThePlayerNameTheMemberAndLine) {
  std::string dir = makeTempDir();
  std::string pak = dir + "/big.pak";
  writeTestPak(pak, {{"loading.jpg", solidJpeg(32, 16, 9, 9, 9)},
                     {"veskar.demo", "// a mesh too big\nloadobj big.obj big\n"},
                     {"big.obj", kOneFace + repeated("v\n", kMaxObjElements)}});
  const std::string reason = "10000004: \"v\" beyond the 10000000 positions a mesh may have";
  RunResult check = runOrvelle({"check", "--pak", pak});
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_NE(check.err.find("veskar.demo:2: Bad Object File : big.obj (" + reason + ")\n"), std::string::npos)
      << check.err;
  RunResult play = runOrvelle({"render", "--out", dir + "/out", "--at", "0", "--pak", pak});
  EXPECT_EQ(play.exitCode, 1);
  EXPECT_NE(play.err.find("big.obj:" + reason + "\n"), std::string::npos) << play.err;
  EXPECT_NE(play.err.find("Data File Corrupted"), std::string::npos) << play.err;
}

TEST(ScriptLimits, TheLineAfterTheHundredThousandthIsRefused) {
  const std::string flash = "FLASH 0 441 0 441 255 0\n";
  struct Case {
    const char* label;
    std::string script;
    std::string refused;  // the report, empty when the script is accepted
  };
  const Case cases[] = {
      {"exactly 100000 lines", repeated(flash, 100000), ""},
      {"the last line without its line feed", repeated(flash, 99999) + "FLASH 0 441 0 441 255 0", ""},
      {"one line more", repeated(flash, 100000) + "BLACK 0 441 0 441 255 0\n",
       "100001: Script Too Long (100000 lines at most) : BLACK"},
      {"a blank line more", repeated(flash, 100000) + "\n",
       "100001: Script Too Long (100000 lines at most) : "},
  };
  std::string dir = makeTempDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string pak = dir + "/show.pak";
    writeTestPak(pak, {{"loading.jpg", solidJpeg(32, 16, 9, 9, 9)}, {"veskar.demo", c.script}});
    RunResult check = runOrvelle({"check", "--pak", pak});
    // The refused script is still checked up to its last accepted line.
    EXPECT_NE(check.err.find("error(s), 0 warning(s), 100000 entries\n"), std::string::npos) << check.err;
    size_t report = check.err.find("Script Too Long");
    if (c.refused.empty()) {
      EXPECT_EQ(report, std::string::npos) << check.err;
      continue;
    }
    EXPECT_NE(check.err.find("veskar.demo:" + c.refused + "\n"), std::string::npos) << check.err;
    RunResult play = runOrvelle({"render", "--out", dir + "/out", "--at", "0", "--pak", pak});
    EXPECT_EQ(play.exitCode, 1);
    EXPECT_NE(play.err.find("Demo.txt:Script Too Long (100000 lines at most) : "), std::string::npos)
        << play.err;
    EXPECT_NE(play.err.find("(line 100001)"), std::string::npos) << play.err;
  }
}

TEST(BlobGrid, SidesBeyondTheLimitLeaveAnEmptyGrid) {
  BlobSurface surface;
  ASSERT_TRUE(surface.init(kMaxBlobGridSide, kMaxBlobGridSide, kMaxBlobGridSide));
  surface.addBlob(0, 0, 0, 1.0f, 60.0f);
  surface.polygonize();
  EXPECT_GT(surface.polygonCount(), 0);
  const int sides[][3] = {{kMaxBlobGridSide + 1, 64, 64}, {64, kMaxBlobGridSide + 1, 64},
                          {64, 64, kMaxBlobGridSide + 1}, {1 << 30, 1 << 30, 1 << 30}};
  for (const auto& side : sides) {
    SCOPED_TRACE(std::to_string(side[0]) + " x " + std::to_string(side[1]) + " x " + std::to_string(side[2]));
    EXPECT_FALSE(surface.init(side[0], side[1], side[2]));
    surface.addBlob(0, 0, 0, 1.0f, 10.0f);
    surface.polygonize();
    EXPECT_EQ(surface.polygonCount(), 0);
  }
}

}  // namespace
