// Watching a folder for saved changes (inotify): every folder below it is
// watched, also those made or moved in while it runs, and a burst of events
// from one save (write in place, write a temporary and rename, delete and
// create) counts as one change once the folder has been quiet for a moment.
// Editor leftovers (swap files, backups, hidden files and folders) are no part
// of the show, so their comings and goings are no change. A watched folder
// deleted or moved away is reported as gone; a folder made again at its path
// (a show extracted anew) is watched from then on, and counts as a change.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "platform/platform.h"
#include "platform/text.h"

namespace {

constexpr auto kQuiet = std::chrono::milliseconds(80);
// The folder watch's whole state.
struct FolderWatch {
  int fd = -1;
  bool pending = false;
  std::chrono::steady_clock::time_point lastEvent;
  std::unordered_map<int, std::filesystem::path> watched;  // by watch descriptor
  std::filesystem::path root;  // the folder asked for
  struct stat rootStat = {};   // which folder it was
  bool gone = false;           // the folder at root was deleted or moved away
};
FolderWatch gWatch;

// The folder at the root's path is still the one watched. (A deleted folder
// gives no event of its own while the archive holds it open, so the path is
// looked at whenever something happened.)
bool rootStillThere() {
  struct stat now;
  return ::stat(gWatch.root.c_str(), &now) == 0 && S_ISDIR(now.st_mode) && now.st_dev == gWatch.rootStat.st_dev &&
         now.st_ino == gWatch.rootStat.st_ino;
}

int addWatch(const std::filesystem::path& dir) {
  int wd = inotify_add_watch(gWatch.fd, dir.c_str(),
                             IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                                 IN_ATTRIB | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR);
  if (wd >= 0) gWatch.watched[wd] = dir;
  return wd;
}

// A folder and every folder below it but hidden ones; links are not followed.
void addWatchTree(const std::filesystem::path& dir) {
  std::error_code ec;
  addWatch(dir);
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    if (isLeftoverName(it->path().filename().native()))
      it.disable_recursion_pending();
    else
      addWatch(it->path());
  }
}

// Starts watching folders that appeared inside a watched one; true when any
// event concerns a file of the show rather than a leftover.
bool takeEvents(const char* buffer, ssize_t size) {
  bool change = false;
  for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= size;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    at += ssize_t(sizeof(inotify_event) + event->len);
    // No name: the watched folder itself changed (its attributes, say).
    if (event->len > 0 && isLeftoverName(event->name)) continue;
    change = true;
    if (!(event->mask & IN_ISDIR) || !(event->mask & (IN_CREATE | IN_MOVED_TO)) || event->len == 0) continue;
    auto parent = gWatch.watched.find(event->wd);
    if (parent != gWatch.watched.end()) addWatchTree(parent->second / event->name);
  }
  return change;
}

}  // namespace

bool platformWatchFolder(const char* dir) {
  if (gWatch.fd >= 0) close(gWatch.fd);
  gWatch.pending = false;
  gWatch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (gWatch.fd < 0) {
    std::perror("orvelle: inotify");
    return false;
  }
  gWatch.watched.clear();
  gWatch.root = dir;
  gWatch.gone = false;
  if (::stat(dir, &gWatch.rootStat) != 0) gWatch.rootStat = {};
  addWatchTree(dir);
  return true;
}

bool platformFolderGone() { return gWatch.gone; }

bool platformFolderChanged() {
  if (gWatch.fd < 0) return false;
  struct stat now;
  if (gWatch.gone && ::lstat(gWatch.root.c_str(), &now) == 0 && S_ISDIR(now.st_mode)) {
    // A folder at the path again: watch it, and read the show from it once
    // it has been quiet for a moment.
    const std::string root = gWatch.root.string();  // platformWatchFolder sets gWatch.root
    platformWatchFolder(root.c_str());
    gWatch.pending = true;
    gWatch.lastEvent = std::chrono::steady_clock::now();
  }
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    ssize_t n = read(gWatch.fd, buffer, sizeof buffer);
    if (n <= 0) break;
    if (!gWatch.gone && !rootStillThere()) gWatch.gone = true;
    // What changed does not matter: a reload reads the whole show again.
    if (!takeEvents(buffer, n)) continue;
    gWatch.pending = true;
    gWatch.lastEvent = std::chrono::steady_clock::now();
  }
  if (!gWatch.pending || std::chrono::steady_clock::now() - gWatch.lastEvent < kQuiet) return false;
  gWatch.pending = false;
  return true;
}

void platformFolderForgetChanges() {
  if (gWatch.fd < 0) return;
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    ssize_t n = read(gWatch.fd, buffer, sizeof buffer);
    if (n <= 0) break;
    if (!gWatch.gone && !rootStillThere()) gWatch.gone = true;
    takeEvents(buffer, n);  // still watches folders made meanwhile
  }
  gWatch.pending = false;
}
