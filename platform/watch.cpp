// Watching a folder for saved changes (inotify): every folder below it at the
// start is watched, and a burst of events from one save (write in place, write a
// temporary and rename, delete and create) counts as one change once the
// folder has been quiet for a moment.
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform/platform.h"

namespace {

constexpr auto kQuiet = std::chrono::milliseconds(80);
int gWatchFd = -1;
bool gPending = false;
std::chrono::steady_clock::time_point gLastEvent;

void addWatch(const std::filesystem::path& dir) {
  inotify_add_watch(gWatchFd, dir.c_str(),
                    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                        IN_ATTRIB | IN_DONT_FOLLOW | IN_ONLYDIR);
}

}  // namespace

bool platformWatchFolder(const char* dir) {
  gWatchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (gWatchFd < 0) {
    std::perror("orvelle: inotify");
    return false;
  }
  std::error_code ec;
  addWatch(dir);
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) addWatch(it->path());
  return true;
}

bool platformFolderChanged() {
  if (gWatchFd < 0) return false;
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    ssize_t n = read(gWatchFd, buffer, sizeof buffer);
    if (n <= 0) break;
    // What changed does not matter: a reload reads the whole show again.
    gPending = true;
    gLastEvent = std::chrono::steady_clock::now();
  }
  if (!gPending || std::chrono::steady_clock::now() - gLastEvent < kQuiet) return false;
  gPending = false;
  return true;
}
