// Watching a folder for saved changes (inotify): every folder below it is
// watched, also those made or moved in while it runs, and a burst of events
// from one save (write in place, write a temporary and rename, delete and
// create) counts as one change once the folder has been quiet for a moment.
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "platform/platform.h"

namespace {

constexpr auto kQuiet = std::chrono::milliseconds(80);
int gWatchFd = -1;
bool gPending = false;
std::chrono::steady_clock::time_point gLastEvent;
std::unordered_map<int, std::filesystem::path> gWatched;  // by watch descriptor

void addWatch(const std::filesystem::path& dir) {
  int wd = inotify_add_watch(gWatchFd, dir.c_str(),
                             IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                                 IN_ATTRIB | IN_DONT_FOLLOW | IN_ONLYDIR);
  if (wd >= 0) gWatched[wd] = dir;
}

// A folder and every folder below it; links are not followed.
void addWatchTree(const std::filesystem::path& dir) {
  std::error_code ec;
  addWatch(dir);
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) addWatch(it->path());
}

// Starts watching a folder that appeared inside a watched one.
void watchNewFolders(const char* buffer, ssize_t size) {
  for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= size;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    at += ssize_t(sizeof(inotify_event) + event->len);
    if (!(event->mask & IN_ISDIR) || !(event->mask & (IN_CREATE | IN_MOVED_TO)) || event->len == 0) continue;
    auto parent = gWatched.find(event->wd);
    if (parent != gWatched.end()) addWatchTree(parent->second / event->name);
  }
}

}  // namespace

bool platformWatchFolder(const char* dir) {
  gWatchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (gWatchFd < 0) {
    std::perror("orvelle: inotify");
    return false;
  }
  gWatched.clear();
  addWatchTree(dir);
  return true;
}

bool platformFolderChanged() {
  if (gWatchFd < 0) return false;
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    ssize_t n = read(gWatchFd, buffer, sizeof buffer);
    if (n <= 0) break;
    watchNewFolders(buffer, n);
    // What changed does not matter: a reload reads the whole show again.
    gPending = true;
    gLastEvent = std::chrono::steady_clock::now();
  }
  if (!gPending || std::chrono::steady_clock::now() - gLastEvent < kQuiet) return false;
  gPending = false;
  return true;
}
