// Child processes for the tests: spawning with redirected output, waits with
// a time limit, shell commands, Xvfb and its window tree.
#include "tests/support/process_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/test_support.h"

// Starts programs with input from /dev/null and output sent to files, waits for their end, and
// finds windows by reading xwininfo's text. spawnProcess does the launching for startOrvelle and
// startXvfb and returns -1 on failure. A started child is to be reaped once, by waitExit, by
// endProcess, or by windowId when it sees the owner end. The last two then set the caller's pid to
// -1, so that it is not signalled or waited for again.
extern char** environ;

using namespace std::chrono_literals;

bool haveTool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

pid_t spawnProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& outPath, const std::string& errPath, const std::string& workDir,
                   int fd3) {
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> e;
  for (char** p = environ; *p; ++p) e.push_back(*p);
  e.insert(e.end(), env.begin(), env.end());
  // Pointers are taken only after e has stopped growing, since growth could move the strings they
  // point into.
  std::vector<char*> envp;
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&fa, fd3, 3);
  // File actions run in the order added, so relative output paths are opened from the parent's
  // directory, before this change.
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

static int exitCodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : kKilledBy + WTERMSIG(status);
}

int waitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return exitCodeOf(status);
}

int waitExit(pid_t pid, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return exitCodeOf(status);
    if (ended < 0 && errno != EINTR) return -1;  // not a child of ours, or reaped already
    std::this_thread::sleep_for(20ms);
  }
  // Out of time: the child is killed and then reaped, so no zombie stays behind. A failed wait
  // gives -1 as well.
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

void endProcess(pid_t* pid, int sig) {
  // kill with -1 would signal every process the user may signal, and with 0 the whole process
  // group, so a child that never started or has ended must stop here.
  if (*pid <= 0) return;
  kill(*pid, sig);
  waitpid(*pid, nullptr, 0);
  *pid = -1;
}

Child startOrvelle(const std::vector<std::string>& args, const std::string& logDir) {
  Child child;
  child.outPath = logDir + "/stdout";
  child.errPath = logDir + "/stderr";
  std::vector<std::string> all = {ORVELLE_BIN};
  all.insert(all.end(), args.begin(), args.end());
  child.pid = spawnProcess(all, {}, child.outPath, child.errPath);
  return child;
}

std::string shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

bool pollUntil(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Tested before the clock, so the condition runs at least once even with a limit of zero.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(30ms);
  }
}

std::string startXvfb(const std::string& logDir, pid_t* pid, const char* screen) {
  *pid = -1;
  // With -displayfd Xvfb writes the display number it took to descriptor 3
  // once it is ready, so neither a guessed number nor its socket is raced.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  *pid = spawnProcess({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, {},
                      logDir + "/xvfb.out", logDir + "/xvfb.err", "", fds[1]);
  // The parent must drop its own write end, or the read below would not see the end of the pipe
  // when Xvfb exits without writing a number.
  close(fds[1]);
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  char c;
  while (*pid > 0 && poll(&pfd, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  return number.empty() ? "" : ":" + number;
}

std::string startInWindow(const std::function<pid_t()>& start, const std::string& display, const std::string& name,
                          std::chrono::milliseconds limit, const std::string& errPath, pid_t* pid,
                          std::string* lastTree) {
  std::string id;
  for (int attempt = 0; attempt < 2; ++attempt) {
    *pid = start();
    if (*pid <= 0) return "";
    id = windowId(display, name, limit, lastTree, pid);
    // A second start needs all three: no window found, the child seen to end (windowId set the pid
    // to -1), and its log blaming the display.
    if (!id.empty() || *pid > 0 || readFile(errPath).find("no display found") == std::string::npos) break;
    std::fprintf(stderr, "the program found no display on %s; starting it again\n", display.c_str());
  }
  return id;
}

std::string windowId(const std::string& display, const std::string& name, std::chrono::milliseconds limit,
                     std::string* lastTree, pid_t* owner) {
  std::string id, tree;
  pollUntil(limit, [&] {
    // An ended owner stops the polling early. It is reaped by this call, and id stays empty.
    if (owner && *owner > 0 && waitpid(*owner, nullptr, WNOHANG) == *owner) {
      *owner = -1;
      return true;
    }
    tree = shell("DISPLAY=" + display + " xwininfo -root -tree 2>&1");
    size_t at = tree.find("\"" + name);
    if (at == std::string::npos) return false;
    // The id opens the line that holds the title, so the search starts after the newline before
    // it. On the first line rfind gives npos, and npos + 1 wraps to 0.
    size_t idStart = tree.find("0x", tree.rfind('\n', at) + 1);
    id = tree.substr(idStart, tree.find(' ', idStart) - idStart);
    return true;
  });
  if (lastTree) *lastTree = tree;
  return id;
}
