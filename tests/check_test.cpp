// Script checker: a good archive passes, every bad line and bad asset is
// listed with its line, late entries warn, and a missing archive is fatal.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

const char kTriangleObj[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n";

std::string writeArchive(const std::string& dir, const std::string& script) {
  std::string path = dir + "/show.pak";
  writeTestPak(path, {{"loading.jpg", solidJpeg(32, 16, 9, 9, 9)},
                      {"veskar.demo", script},
                      {"pic.jpg", solidJpeg(8, 8, 200, 100, 50)},
                      {"broken.jpg", "not a picture at all"},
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
                                 "FLASH 11196460 11200000 0 0 256 0 // ends the show\n");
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
                                 "FLASH 11196460 11300000 0 0 256 0\n"
                                 "BLACK 11196461 11300000 0 0 256 0\n");
  RunResult run = runOrvelle({"check", "--pak", pak});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines = reported(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_EQ(lines[0].rfind("veskar.demo:2: warning: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("253888"), std::string::npos) << lines[0];
}

TEST(CheckCommand, MissingArchiveOrLoadingPictureIsFatal) {
  std::string dir = makeTempDir();
  EXPECT_EQ(runOrvelle({"check", "--pak", dir + "/absent.pak"}).exitCode, 1);
  std::string noLoading = dir + "/noloading.pak";
  writeTestPak(noLoading, {{"veskar.demo", "FLASH 0 1 0 1 0 0\n"}});
  EXPECT_EQ(runOrvelle({"check", "--pak", noLoading}).exitCode, 1);
  EXPECT_EQ(runOrvelle({"check", "--bogus"}).exitCode, 2);
}

}  // namespace
