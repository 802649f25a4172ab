// The installed program: `cmake --install` into a scratch root lays out the
// usual tree, the installed program finds its show from any folder, and the
// manual page and bash completion cover every command and option the
// program's own usage text names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>

#include "player/player.h"
#include "tests/support/process_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a program to its end; exit code, output in dir/out and dir/err.
int run(const std::vector<std::string>& args, const std::string& dir, const std::string& workDir = "",
        std::vector<std::string> env = {}, std::chrono::seconds limit = 300s) {
  pid_t pid = spawnProcess(args, env, dir + "/out", dir + "/err", workDir);
  return pid < 0 ? -2 : waitExit(pid, limit);
}

// The build folder holds the browser's engine (scripts/build-web.sh, made
// where emcc is), which installs beside the show.
bool hasWebEngine() { return fs::exists(ORVELLE_BUILD_DIR "/web/orvelle.wasm"); }

class Installed : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = makeTempDir();
    std::string log = makeTempDir();
    installExit_ = run({ORVELLE_CMAKE, "--install", ORVELLE_BUILD_DIR, "--prefix", "/usr"}, log, "",
                       {"DESTDIR=" + root_});
    installLog_ = readFile(log + "/out") + readFile(log + "/err");
  }
  // The tree holds a copy of the show: not one to leave behind on each run.
  static void TearDownTestSuite() { fs::remove_all(root_); }
  void SetUp() override { ASSERT_EQ(installExit_, 0) << installLog_; }
  static std::string bin() { return root_ + "/usr/bin/orvelle"; }
  static std::string usage() { return shell("'" + bin() + "' --help"); }
  static inline std::string root_, installLog_;
  static inline int installExit_ = -1;
};

TEST_F(Installed, LaysOutTheUsualTree) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root_))
    if (!entry.is_directory()) found.insert(fs::relative(entry.path(), root_).string());
  std::set<std::string> expected = {
      "usr/bin/orvelle",
      "usr/share/man/man1/orvelle.1",
      "usr/share/bash-completion/completions/orvelle",
      "usr/share/applications/orvelle.desktop",
      "usr/share/metainfo/org.orvelle.orvelle.metainfo.xml",
      "usr/share/vim/vimfiles/syntax/veskar.vim",
      "usr/share/vim/vimfiles/ftdetect/veskar.vim",
      "usr/share/doc/orvelle/veskar.tmLanguage.json",
  };
  if (hasWebEngine())
    for (const char* name : {"index.html", "orvelle.js", "orvelle.wasm"})
      expected.insert(std::string("usr/share/orvelle/web/") + name);
  if (ORVELLE_INSTALLS_SHOW) {
    expected.insert("usr/share/orvelle/orla.pak");
    for (const char* size : {"48", "128", "256"})
      expected.insert(std::string("usr/share/icons/hicolor/") + size + "x" + size + "/apps/orvelle.png");
  }
  EXPECT_EQ(found, expected);

  struct stat info {};
  ASSERT_EQ(stat(bin().c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXOTH);
  EXPECT_EQ(shell("'" + bin() + "' --version"), "orvelle " ORVELLE_VERSION " (Orvelle's Demo Engine GL v1.5)\n");

  std::string desktop = readFile(root_ + "/usr/share/applications/orvelle.desktop");
  EXPECT_NE(desktop.find("\nExec=orvelle\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("\nIcon=orvelle\n"), std::string::npos) << desktop;
  if (haveTool("desktop-file-validate")) {
    EXPECT_EQ(shell("desktop-file-validate " + root_ + "/usr/share/applications/orvelle.desktop 2>&1"), "");
  }
  if (haveTool("appstreamcli")) {
    std::string said = shell("appstreamcli validate --no-net --pedantic " + root_ +
                             "/usr/share/metainfo/org.orvelle.orvelle.metainfo.xml 2>&1; echo exit $?");
    EXPECT_NE(said.find("Validation was successful."), std::string::npos) << said;
    EXPECT_NE(said.find("exit 0"), std::string::npos) << said;
  }

  if (ORVELLE_INSTALLS_SHOW) {
    for (int size : {48, 128, 256}) {
      int w = 0, h = 0;
      std::string path = root_ + "/usr/share/icons/hicolor/" + std::to_string(size) + "x" +
                         std::to_string(size) + "/apps/orvelle.png";
      std::vector<uint8_t> rgb = readPng(path, &w, &h);
      ASSERT_FALSE(rgb.empty()) << path;
      EXPECT_EQ(w, size);
      EXPECT_EQ(h, size);
      // A picture, not a flat square: the corners and the centre differ.
      size_t centre = ((size / 2) * size + size / 2) * 3;
      EXPECT_NE(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 3),
                std::vector<uint8_t>(rgb.begin() + centre, rgb.begin() + centre + 3));
    }
  }
}

// From a folder without orla.pak the installed program plays its own show;
// a folder's own orla.pak still comes first.
TEST_F(Installed, FindsItsShowFromAnyFolder) {
  if (!ORVELLE_INSTALLS_SHOW) GTEST_SKIP() << "this build makes no show to install";
  std::string empty = makeTempDir(), log = makeTempDir();
  EXPECT_EQ(run({bin(), "check"}, log, empty), 0) << readFile(log + "/err");

  std::string frames = makeTempDir();
  ASSERT_EQ(run({bin(), "render", "--at", "60000", "--out", frames}, log, empty), 0) << readFile(log + "/err");
  int w = 0, h = 0;
  EXPECT_EQ(namesIn(frames).size(), 1u);
  EXPECT_FALSE(readPng(frames + "/" + namesIn(frames).at(0), &w, &h).empty());

  EXPECT_EQ(run({bin(), "beats", "--json"}, log, empty), 0) << readFile(log + "/err");
  EXPECT_NE(readFile(log + "/out").find("\"bpm\""), std::string::npos);

  std::string own = makeTempDir();
  writeFile(own + "/orla.pak", "not an archive");
  EXPECT_NE(run({bin(), "check"}, log, own), 0);
  EXPECT_NE(readFile(log + "/err").find("orla.pak"), std::string::npos) << readFile(log + "/err");
  EXPECT_EQ(readFile(log + "/err").find("/share/orvelle"), std::string::npos) << readFile(log + "/err");
}

// The installed program publishes a show with the engine installed beside
// it, with no compiler on PATH.
TEST_F(Installed, PublishesWithoutACompiler) {
  if (!hasWebEngine()) GTEST_SKIP() << "this build has no browser engine to install (scripts/build-web.sh)";
  const std::string dir = makeTempDir(), log = makeTempDir();
  fs::create_directories(dir + "/show");
  fs::create_directories(dir + "/no-tools");
  writeFile(dir + "/show/loading.jpg", solidJpeg(32, 16, 9, 9, 9));
  writeFile(dir + "/show/pic.jpg", solidJpeg(64, 32, 200, 100, 50));
  writeFile(dir + "/show/quorrin.mp3", encodeMp3(std::vector<int16_t>(44100 * 3 * 2), 44100, 2));
  writeFile(dir + "/show/veskar.demo", "texture pic.jpg logo\nPICTURE 0 88200 0 88200 0 1 logo\n// end 88200\n");
  ASSERT_EQ(run({bin(), "publish", "show", "--zip", "show.zip", "--out", "site"}, log, dir,
                {"PATH=" + dir + "/no-tools", "ORVELLE_WEB_DIR="}),
            0)
      << readFile(log + "/err");
  EXPECT_EQ(namesIn(dir + "/site"),
            (std::vector<std::string>{"index.html", "orla.pak", "orvelle.js", "orvelle.wasm", "poster.png"}));
  EXPECT_EQ(readFile(dir + "/site/orvelle.wasm"), readFile(root_ + "/usr/share/orvelle/web/orvelle.wasm"));
  EXPECT_GT(fs::file_size(dir + "/show.zip"), fs::file_size(dir + "/site/orla.pak"));
  fs::remove_all(dir);
}

// A program installed without its show says where it looked.
TEST(InstalledWithoutShow, SaysWhereItLooked) {
  std::string prefix = makeTempDir(), empty = makeTempDir(), log = makeTempDir();
  fs::create_directory(prefix + "/bin");
  fs::copy_file(ORVELLE_BIN, prefix + "/bin/orvelle");
  fs::permissions(prefix + "/bin/orvelle", fs::perms::owner_all);
  std::string looked = "no orla.pak here or in " + prefix + "/share/orvelle (looked for ./orla.pak and " +
                       prefix + "/share/orvelle/orla.pak)\n";
  for (std::vector<std::string> command : {std::vector<std::string>{"check"}, {"render", "--at", "0", "--out", empty},
                                           {"profile", "--to", "100"}, {"beats"}}) {
    command.insert(command.begin(), prefix + "/bin/orvelle");
    EXPECT_NE(run(command, log, empty), 0) << command[1];
    std::string err = readFile(log + "/err");
    EXPECT_NE(err.find(looked), std::string::npos) << command[1] << ":\n" << err;
  }
  EXPECT_TRUE(namesIn(empty).empty());
  fs::remove_all(prefix);
}

// Every command and option of the usage text, in the manual page and in the
// completion; the completion offers them where they belong. The page lists
// the player's keys as their table has them.
TEST_F(Installed, ManualAndCompletionCoverTheUsage) {
  std::string text = usage();
  ASSERT_NE(text, "");
  std::set<std::string> commands;
  std::smatch m;
  std::regex commandLine(R"(^ *orvelle ([a-z]+))", std::regex::multiline);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), commandLine); it != std::sregex_iterator(); ++it)
    commands.insert((*it)[1]);
  for (const char* expected : {"render", "profile", "check", "pak", "beats"})
    EXPECT_TRUE(commands.count(expected)) << expected << " missing from the usage text";

  // The page as man shows it, hyphens and all.
  std::string page = readFile(root_ + "/usr/share/man/man1/orvelle.1");
  std::string shown = std::regex_replace(page, std::regex(R"(\\-)"), "-");
  std::string completion = readFile(root_ + "/usr/share/bash-completion/completions/orvelle");
  for (const std::string& line : playerKeyList(true))
    EXPECT_NE(shown.find(line), std::string::npos) << "\"" << line << "\" missing from the manual page";
  // Each command's options, from its lines in the usage and its own --help.
  std::regex option(R"(--[a-z][a-z-]*)");
  auto optionsIn = [&](const std::string& s) {
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), option); it != std::sregex_iterator(); ++it)
      found.insert((*it)[0]);
    return found;
  };
  for (const std::string& name : optionsIn(text)) {
    EXPECT_NE(shown.find(name), std::string::npos) << name << " missing from the manual page";
    EXPECT_NE(completion.find(name), std::string::npos) << name << " missing from the completion";
  }
  for (const std::string& command : commands) {
    EXPECT_NE(shown.find(".SS " + command + "\n"), std::string::npos) << command;
    std::string help = shell("'" + bin() + "' " + command + " --help 2>/dev/null");
    for (const std::string& name : optionsIn(help)) {
      EXPECT_NE(shown.find(name), std::string::npos) << command << " " << name << " missing from the manual page";
      EXPECT_NE(completion.find(name), std::string::npos) << command << " " << name << " missing from the completion";
    }
  }

  if (haveTool("man")) {
    std::string rendered = shell("MANWIDTH=100 man --warnings -l -P cat " + root_ + "/usr/share/man/man1/orvelle.1 2>&1");
    for (const std::string& command : commands)
      EXPECT_NE(rendered.find("orvelle " + command), std::string::npos) << command << "\n" << rendered;
    EXPECT_EQ(rendered.find("warning"), std::string::npos) << rendered;
  }

  // What the completion offers after a few command lines.
  auto complete = [&](const std::string& words) {
    std::string script = "source '" + root_ + "/usr/share/bash-completion/completions/orvelle'; COMP_WORDS=(" +
                         words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _orvelle; echo \"${COMPREPLY[*]}\"";
    std::string dir = makeTempDir();
    writeFile(dir + "/complete.sh", script);
    return shell("cd '" + dir + "' && bash complete.sh");
  };
  struct Case {
    const char* words;
    std::vector<std::string> offered;
  } cases[] = {
      {"orvelle ''", {"render", "profile", "check", "pak", "beats"}},
      {"orvelle --", {"--pak", "--window", "--mute", "--from", "--to", "--loop", "--info", "--vsync", "--verbose"}},
      {"orvelle --vsync ''", {"on", "off"}},
      {"orvelle render --", {"--out", "--at", "--fps", "--video", "--scale", "--quality", "--pak"}},
      {"orvelle profile --", {"--fps", "--csv", "--pak"}},
      {"orvelle beats --", {"--json", "--pak"}},
      {"orvelle pak ''", {"create", "list", "extract"}},
  };
  for (const Case& c : cases) {
    std::string offered = " " + complete(c.words);
    offered.back() = ' ';
    for (const std::string& word : c.offered)
      EXPECT_NE(offered.find(" " + word + " "), std::string::npos) << c.words << " ->" << offered;
  }
  // Commands come first on the line; after an option only options follow.
  EXPECT_EQ(complete("orvelle --window ''").find("render"), std::string::npos);
  EXPECT_EQ(complete("orvelle render --from ''"), "\n");
}

// The package builds from the same libraries as the README's set-up: each
// development package scripts/install-deps.sh installs for the engine is a
// build dependency of the Debian package.
TEST(DebianPackage, BuildsWithWhatTheSetUpInstalls) {
  std::string deps = readFile(ORVELLE_SOURCE_DIR "/scripts/install-deps.sh");
  std::string control = readFile(ORVELLE_SOURCE_DIR "/packaging/debian/control");
  ASSERT_NE(deps, "");
  ASSERT_NE(control, "");
  // Only the tests, benchmarks and fuzzing need these (GLES 2 for the GL
  // layer's native test program, which the package leaves out).
  const std::set<std::string> testOnly = {"libgtest-dev", "libgmock-dev", "libbenchmark-dev", "libclang-rt-dev",
                                          "libgles-dev"};
  std::regex devPackage(R"(\b(lib[a-z0-9.+-]*-dev)\b)");
  int checked = 0;
  for (auto it = std::sregex_iterator(deps.begin(), deps.end(), devPackage); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1];
    if (testOnly.count(name)) continue;
    ++checked;
    EXPECT_TRUE(control.find(" " + name + ",\n") != std::string::npos ||
                control.find(" " + name + "\n") != std::string::npos)
        << name << " is missing from Build-Depends in packaging/debian/control";
  }
  EXPECT_GT(checked, 10);
}

}  // namespace
