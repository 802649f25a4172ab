// SIGINT and SIGTERM end every command cleanly: exit code 128 + the signal,
// a message saying so, and only finished files (pak writes under temporary
// names). Render's runs are covered in render_test, the player's window in
// window_test. The signal is sent while the process is held with SIGSTOP at
// a point known to be mid-run, so it cannot land before or after the work.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// True once the process catches both SIGINT and SIGTERM (its SigCgt mask).
bool catchesStopSignals(pid_t pid) {
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (SIGINT - 1) & 1) && (mask >> (SIGTERM - 1) & 1);
  }
  return false;
}

// Polls until `ready` holds, then stops the child there. False when the
// child ended first or it took more than a minute.
bool stopWhen(const Child& child, const std::function<bool()>& ready) {
  for (int i = 0; i < 60000; ++i) {
    if (ready()) {
      kill(child.pid, SIGSTOP);
      int status = 0;
      return waitpid(child.pid, &status, WUNTRACED) == child.pid && WIFSTOPPED(status);
    }
    if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Sends `sig` to the stopped child, lets it go on and waits for its end:
// its exit code, or kKilledBy + the signal when the signal killed it.
int signalAndWait(const Child& child, int sig) {
  kill(child.pid, sig);
  kill(child.pid, SIGCONT);
  return waitExit(child.pid, 120s);
}

const char* nameOf(int sig) { return sig == SIGINT ? "SIGINT" : "SIGTERM"; }

std::string memberBytes(int i) {
  std::string bytes(1 << 20, char('a' + i % 26));
  bytes.replace(0, 8, std::to_string(10000000 + i));
  return bytes;
}

constexpr int kMembers = 100;

class Signals : public ::testing::Test {
 protected:
  void SetUp() override { dir = makeTempDir(); }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(Signals, PakExtractLeavesOnlyWholeMembers) {
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 0; i < kMembers; ++i) members.push_back({"m" + std::to_string(100 + i), memberBytes(i)});
  std::string pak = dir + "/big.pak";
  writeTestPak(pak, members);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(nameOf(sig));
    std::string target = dir + "/out" + std::to_string(sig);
    fs::create_directories(target);
    Child child = startOrvelle({"pak", "extract", pak, target}, dir);
    ASSERT_GT(child.pid, 0);
    // Held once a member is written, so the signal lands among the others.
    ASSERT_TRUE(stopWhen(child, [&] { return fs::exists(target + "/m100"); }));
    ASSERT_FALSE(fs::exists(target + "/m" + std::to_string(100 + kMembers - 1))) << "extracted whole already";
    EXPECT_EQ(signalAndWait(child, sig), 128 + sig);
    EXPECT_NE(readFile(child.errPath).find(std::string("pak: stopped by ") + nameOf(sig)), std::string::npos)
        << readFile(child.errPath);
    std::vector<std::string> names = namesIn(target);
    EXPECT_LT(names.size(), size_t(kMembers));
    for (const std::string& name : names) {
      ASSERT_EQ(name.size(), 4u) << "a leftover: " << name;
      EXPECT_TRUE(readFile(target + "/" + name) == memberBytes(std::stoi(name.substr(1)) - 100)) << name;
    }
  }
}

TEST_F(Signals, PakCreateKeepsTheOldArchive) {
  std::string src = dir + "/src";
  fs::create_directories(src);
  for (int i = 0; i < kMembers; ++i) writeFile(src + "/m" + std::to_string(100 + i), memberBytes(i));
  std::string pak = dir + "/show.pak";
  // The archive is written under a hidden temporary name of its own beside it.
  auto temporaryThere = [&] {
    for (const std::string& name : namesIn(dir))
      if (name.starts_with(".show.pak.") && name.ends_with(".part")) return true;
    return false;
  };
  // Held while the folder is read, and while the archive is written.
  struct Case {
    int sig;
    const char* when;
    std::function<bool(pid_t)> ready;
  };
  const Case cases[] = {
      {SIGINT, "reading", [](pid_t pid) { return catchesStopSignals(pid); }},
      {SIGTERM, "writing", [&](pid_t) { return temporaryThere(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    writeFile(pak, "the archive from before");
    Child child = startOrvelle({"pak", "create", pak, src}, dir);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(stopWhen(child, [&] { return c.ready(child.pid); }));
    EXPECT_EQ(signalAndWait(child, c.sig), 128 + c.sig);
    std::string err = readFile(child.errPath);
    EXPECT_NE(err.find(std::string("pak: stopped by ") + nameOf(c.sig) + "; no archive was written"),
              std::string::npos)
        << err;
    EXPECT_EQ(readFile(pak), "the archive from before");
    EXPECT_FALSE(temporaryThere());
  }
  // Left alone, the same run replaces it.
  ASSERT_EQ(runOrvelle({"pak", "create", pak, src}).exitCode, 0);
  EXPECT_GT(fs::file_size(pak), size_t(kMembers) << 20);
}

// check, render and profile take the signal during the start-up (held as soon
// as the handlers are in place, before the GL context is made) and say so;
// render and profile may draw the frame under way first.
TEST_F(Signals, StartUpStopsWithTheSignalsCode) {
  std::string pak = dir + "/show.pak";
  writeTestPak(pak, {{"loading.jpg", solidJpeg(64, 32, 0, 0, 0)},
                     {"veskar.demo", "FLASH 0 4410000 0 4410000 100 0\n"}});
  struct Case {
    std::vector<std::string> args;
    int sig;
    std::string message;
  };
  const Case cases[] = {
      {{"check", "--pak", pak}, SIGINT, "orvelle check: stopped by SIGINT; the check is incomplete"},
      {{"check", "--pak", pak}, SIGTERM, "orvelle check: stopped by SIGTERM; the check is incomplete"},
      {{"render", "--pak", pak, "--out", dir + "/frames", "--fps", "30", "--to", "60000"},
       SIGINT, "orvelle render: stopped by SIGINT"},
      {{"profile", "--pak", pak, "--fps", "30", "--to", "60000"}, SIGTERM,
       "orvelle profile: stopped by SIGTERM after "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + nameOf(c.sig));
    Child child = startOrvelle(c.args, dir);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(stopWhen(child, [&] { return catchesStopSignals(child.pid); }));
    EXPECT_EQ(signalAndWait(child, c.sig), 128 + c.sig);
    std::string err = readFile(child.errPath);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(err.find("error(s)"), std::string::npos) << "a check summary after the signal: " << err;
  }
}

// A profile stopped mid-run reports and writes its table for the frames drawn.
TEST_F(Signals, ProfileStoppedMidRunWritesItsTable) {
  std::string pak = dir + "/show.pak";
  writeTestPak(pak, {{"loading.jpg", solidJpeg(64, 32, 0, 0, 0)},
                     {"veskar.demo", "FLASH 0 4410000 0 4410000 100 0\n"}});
  std::string csv = dir + "/frames.csv";
  Child child = startOrvelle({"profile", "--pak", pak, "--fps", "30", "--to", "60000", "--csv", csv}, dir);
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(stopWhen(child, [&] { return readFile(child.errPath).find("(10 %)") != std::string::npos; }));
  EXPECT_EQ(signalAndWait(child, SIGINT), 130);
  std::string err = readFile(child.errPath);
  size_t at = err.find("orvelle profile: stopped by SIGINT after ");
  ASSERT_NE(at, std::string::npos) << err;
  unsigned long frames = std::stoul(err.substr(at + 41));
  EXPECT_GE(frames, 180u);
  EXPECT_LT(frames, 1801u);
  // A header line and one line per frame drawn.
  std::string table = readFile(csv);
  EXPECT_EQ(size_t(std::count(table.begin(), table.end(), '\n')), frames + 1) << table.substr(0, 200);
}

// A long jump hears the signal: replaying the whole show through many lines
// on a 1000 frames a second grid takes far longer than the run may after it.
TEST_F(Signals, RenderStopsDuringALongJump) {
  std::string script;
  for (int i = 0; i < 2000; ++i) script += "ROTATEZ 0 11200000 0 0 10 0\n";
  std::string pak = dir + "/show.pak";
  writeTestPak(pak, {{"loading.jpg", solidJpeg(64, 32, 0, 0, 0)}, {"veskar.demo", script}});
  Child child = startOrvelle(
      {"render", "--pak", pak, "--out", dir + "/frames", "--fps", "1000", "--from", "253000", "--to", "253000"}, dir);
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(pollUntil(60s, [&] { return catchesStopSignals(child.pid); }));
  // The start-up of this show takes well under the wait.
  std::this_thread::sleep_for(3s);
  auto sent = std::chrono::steady_clock::now();
  kill(child.pid, SIGINT);
  EXPECT_EQ(waitExit(child.pid, 120s), 130);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_LT(seconds, 5.0);
  std::string err = readFile(child.errPath);
  EXPECT_NE(err.find("orvelle render: stopped by SIGINT; " + dir + "/frames holds 0 whole frames"), std::string::npos)
      << err;
  EXPECT_TRUE(namesIn(dir + "/frames").empty());
}

}  // namespace
