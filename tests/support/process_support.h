// Child processes for the tests: starting them with their output in files,
// waiting for their end with a time limit, shell commands, and a virtual X
// display with its windows for the tests of a real window.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// True when the shell finds this program on PATH.
bool haveTool(const char* name);

// Starts args[0] (looked up on PATH unless it holds a '/') with the
// environment plus the entries "NAME=value" of `env`, standard input from
// /dev/null and standard output and error written to the files named. In
// `workDir` when not empty; `fd3`, when given, becomes its descriptor 3.
// The process id, or -1 when it could not be started.
pid_t spawnProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& outPath, const std::string& errPath,
                   const std::string& workDir = "", int fd3 = -1);

// What waitExit adds to the number of a signal that ended the process, so
// that a death by the signal never reads as a program that handled it and
// exited with 128 + its number.
constexpr int kKilledBy = 1000;

// The process's exit code, or kKilledBy + the signal that ended it. Blocks.
int waitExit(pid_t pid);
// The same, or -1 when it did not end within `limit` (it is then killed and reaped).
int waitExit(pid_t pid, std::chrono::milliseconds limit);

// Sends `sig` to *pid when it runs, reaps it and sets *pid to -1.
void endProcess(pid_t* pid, int sig);

// The built program running in the background, its output in files.
struct Child {
  pid_t pid = -1;
  std::string outPath, errPath;
};
// Starts the built `orvelle` with these arguments, its standard output and
// error in logDir/stdout and logDir/stderr.
Child startOrvelle(const std::vector<std::string>& args, const std::string& logDir);

// Runs a command through /bin/sh; its standard output.
std::string shell(const std::string& cmd);

// Calls `done` until it returns true (then true) or `limit` has passed (false).
bool pollUntil(std::chrono::milliseconds limit, const std::function<bool()>& done);

// Starts Xvfb with one 640 x 480 x 24 screen (or `screen`, "WxHxD") on a display it picks itself,
// its output in logDir/xvfb.out and logDir/xvfb.err. Sets *pid (-1 when it
// could not start) and returns the display, ":N", once the server takes
// connections, or "" when it did not name one within 10 s.
std::string startXvfb(const std::string& logDir, pid_t* pid, const char* screen = "640x480x24");

// The id ("0x...") of the first window on `display` whose name starts with
// `name`, or "" after `limit` or once the process *owner has ended (it is
// then reaped and set to -1). *lastTree gets the last window tree read.
std::string windowId(const std::string& display, const std::string& name, std::chrono::milliseconds limit,
                     std::string* lastTree = nullptr, pid_t* owner = nullptr);

// Starts a program with `start` and waits as windowId does for its window;
// *pid is the program. Now and then (seen on a loaded machine, in a test after
// another) a program finds no display on a freshly started Xvfb and ends
// saying so in `errPath`; that case alone is started once more, which tells it
// apart from a program that cannot use the display at all.
std::string startInWindow(const std::function<pid_t()>& start, const std::string& display, const std::string& name,
                          std::chrono::milliseconds limit, const std::string& errPath, pid_t* pid,
                          std::string* lastTree = nullptr);
