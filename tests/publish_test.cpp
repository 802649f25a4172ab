// `orvelle publish` with no compiler on PATH: a show folder becomes a site, a
// zip of it and one HTML file, each holding the page (its title and preview
// card escaped), the engine's files as they were, the packed archive and a
// poster drawn as `render --at` draws it. The engine here is a stand-in
// around the real page: the browser test plays the real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "tests/support/process_support.h"
#include "tests/support/zip_read.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

const uint8_t kColour[3] = {40, 160, 220};

// A show folder: one flat picture over its first 10 s, with a track.
std::string writeShowFolder(const std::string& dir, const std::string& script = "") {
  fs::create_directories(dir);
  writeFile(dir + "/loading.jpg", solidJpeg(32, 16, 9, 9, 9));
  writeFile(dir + "/pic.jpg", solidJpeg(64, 32, kColour[0], kColour[1], kColour[2]));
  writeFile(dir + "/quorrin.mp3", encodeMp3(std::vector<int16_t>(44100 * 12 * 2), 44100, 2));
  writeFile(dir + "/veskar.demo", script.empty() ? "texture pic.jpg logo\nPICTURE 0 441000 0 441000 0 1 logo\n"
                                                   "// end 441000\n"
                                                 : script);
  return dir;
}

// The page's engine as scripts/build-web.sh lays it out, the page being the real one.
std::string writeEngine(const std::string& dir) {
  fs::create_directories(dir);
  fs::copy_file(ORVELLE_SOURCE_DIR "/web/src/index.html", dir + "/index.html");
  writeFile(dir + "/orvelle.js", "var engine = '</script> must not end the page';\n");
  std::string wasm = "\0asm\1\0\0\0";
  for (int i = 0; i < 3000; ++i) wasm += char(i * 7);
  writeFile(dir + "/orvelle.wasm", wasm);
  return dir;
}

std::string base64Of(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

}  // namespace

TEST(Publish, FolderBecomesASiteAZipAndOneFileWithoutACompiler) {
  const std::string dir = makeTempDir();
  const std::string show = writeShowFolder(dir + "/my show");
  const std::string engine = writeEngine(dir + "/engine");
  fs::create_directory(dir + "/nothing");
  const std::string title = "<b>Tom & \"Jerry\"</b>";
  RunResult run = runOrvelle({"publish", show, "--out", dir + "/site", "--zip", dir + "/site.zip", "--single-file",
                              dir + "/one.html", "--title", title, "--poster", "0:05"},
                             "", {"PATH=" + dir + "/nothing", "ORVELLE_WEB_DIR=" + engine});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const std::vector<std::string> siteFiles = {"index.html", "orla.pak", "orvelle.js", "orvelle.wasm", "poster.png"};
  ASSERT_EQ(namesIn(dir + "/site"), siteFiles);
  EXPECT_EQ(readFile(dir + "/site/orvelle.js"), readFile(engine + "/orvelle.js"));
  EXPECT_EQ(readFile(dir + "/site/orvelle.wasm"), readFile(engine + "/orvelle.wasm"));

  // The archive holds the folder's files.
  std::vector<PakMember> members;
  std::string error;
  ASSERT_TRUE(readPakTable((dir + "/site/orla.pak").c_str(), &members, &error)) << error;
  std::vector<std::string> names;
  for (const PakMember& m : members) names.push_back(m.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"loading.jpg", "pic.jpg", "quorrin.mp3", "veskar.demo"}));

  // The poster is the show's frame at 0:05: the picture's colour.
  int w = 0, h = 0;
  std::vector<uint8_t> poster = readPng(dir + "/site/poster.png", &w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  const uint8_t* middle = &poster[(240 * 640 + 320) * 3];
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(middle[i], kColour[i], 12) << "channel " << i;

  // The title is text in the page and its preview card, never markup.
  const std::string page = readFile(dir + "/site/index.html");
  const std::string escaped = "&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;";
  EXPECT_NE(page.find("<title>" + escaped + "</title>"), std::string::npos);
  EXPECT_NE(page.find("<meta property=\"og:title\" content=\"" + escaped + "\">"), std::string::npos);
  EXPECT_NE(page.find("<meta property=\"og:image\" content=\"poster.png\">"), std::string::npos);
  EXPECT_EQ(page.find("<b>Tom"), std::string::npos);
  EXPECT_NE(page.find("<script src=\"orvelle.js\"></script>"), std::string::npos);

  // The zip is the site, index.html at its root.
  std::map<std::string, std::string> zipped = readZip(readFile(dir + "/site.zip"));
  std::vector<std::string> zippedNames;
  for (const auto& [name, bytes] : zipped) {
    zippedNames.push_back(name);
    EXPECT_EQ(bytes, readFile(dir + "/site/" + name)) << name;
  }
  EXPECT_EQ(zippedNames, siteFiles);

  // One file: the engine inline (its "</script>" no longer ending the
  // element), the archive and the code as base64, nothing fetched.
  const std::string one = readFile(dir + "/one.html");
  EXPECT_EQ(one.find("<script src=\"orvelle.js\"></script>"), std::string::npos);
  EXPECT_NE(one.find("var engine = '<\\/script> must not end the page';"), std::string::npos);
  EXPECT_NE(one.find("pak: '" + base64Of(readFile(dir + "/site/orla.pak")) + "'"), std::string::npos);
  EXPECT_NE(one.find("wasm: '" + base64Of(readFile(engine + "/orvelle.wasm")) + "'"), std::string::npos);
  EXPECT_NE(one.find("<title>" + escaped + "</title>"), std::string::npos);
  EXPECT_LT(one.find("var orvelleEmbedded"), one.find("var Module"));
}

// What keeps a show from being published is said, and nothing is written.
TEST(Publish, RefusesWhatWouldNotPlay) {
  const std::string dir = makeTempDir();
  const std::string engine = writeEngine(dir + "/engine");
  writeFile(dir + "/foreign.pak", "PK\3\4 this is a zip, not an archive of shows");
  const struct {
    const char* what;
    std::string show;
    std::string said;
  } cases[] = {
      {"no such show", dir + "/missing", "no show at " + dir + "/missing"},
      {"a script error", writeShowFolder(dir + "/broken", "texture pic.jpg logo\nNOSUCHSCENE 0 1000\n"),
       "the show has errors (listed above); nothing was published"},
      {"a foreign file", dir + "/foreign.pak", "the show has errors (listed above); nothing was published"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir + "/out-" + std::to_string(&c - cases);
    RunResult run = runOrvelle({"publish", c.show, "--out", out, "--zip", out + ".zip"}, "",
                               {"ORVELLE_WEB_DIR=" + engine});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + ".zip"));
  }
  // The script's own error names its line.
  RunResult broken = runOrvelle({"publish", dir + "/broken", "--out", dir + "/x"}, "", {"ORVELLE_WEB_DIR=" + engine});
  EXPECT_NE(broken.err.find("veskar.demo:2:"), std::string::npos) << broken.err;

  // A program with no engine installed beside it says where it looked.
  const std::string prefix = dir + "/prefix";
  fs::create_directories(prefix + "/bin");
  fs::copy_file(ORVELLE_BIN, prefix + "/bin/orvelle");
  const std::string err = shell("cd '" + dir + "' && env -u ORVELLE_WEB_DIR '" + prefix + "/bin/orvelle' publish '" +
                                writeShowFolder(dir + "/fine") + "' --out site 2>&1; echo \"exit $?\"");
  EXPECT_NE(err.find("the page's engine is not installed (looked in " + prefix + "/bin/web, " + prefix +
                     "/share/orvelle/web)"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("exit 1"), std::string::npos) << err;
}
