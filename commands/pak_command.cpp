// `orvelle pak create|list|extract`: builds an archive from a folder, lists
// its table, and extracts members without writing outside the target folder.
// Files are written under a temporary name and renamed when whole, so SIGINT
// or SIGTERM (exit code 128 + the signal) leave only finished files.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "archive/archive.h"
#include "platform/printable.h"
#include "platform/text.h"

namespace {

volatile sig_atomic_t gStopSignal = 0;

void onStopSignal(int sig) { gStopSignal = sig; }

// No SA_RESTART, so a blocked read returns; a second signal ends at once.
void catchStopSignals() {
  struct sigaction sa = {};
  sa.sa_handler = onStopSignal;
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int stopped(const char* what) {
  int sig = gStopSignal;
  std::fprintf(stderr, "pak: stopped by %s; %s\n", sig == SIGINT ? "SIGINT" : "SIGTERM", what);
  return 128 + sig;
}

const char kUsage[] =
    "usage: orvelle pak create [--all] ARCHIVE DIR\n"
    "       orvelle pak list ARCHIVE\n"
    "       orvelle pak extract ARCHIVE DIR [MEMBER...]\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "\n"
      "create   packs every regular file under DIR, named by its path inside DIR\n"
      "         with \"/\"; symbolic links and editor leftovers (hidden files and\n"
      "         folders, *~, *.swp, *.swx, #*#, .#*, 4913) are left out\n"
      "list     prints each member's name, size and offset\n"
      "extract  writes the members (all, or the ones named) under DIR\n"
      "\n"
      "  --all  with create: pack the editor leftovers too\n",
      stdout);
  return 0;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// What the walk of the folder to pack found.
struct Walk {
  std::string root;                // the folder as given
  bool keepAll = false;            // --all: leftovers too
  struct stat archive = {};        // the archive being written, when it exists
  bool archiveExists = false;
  std::vector<PakSource> members;
  bool refused = false;            // a file that cannot be packed was named
};

// Adds the regular files under the open folder `dirFd` (named `rel` inside
// the root) to the walk, never through a link. False with the reason said
// when a folder cannot be read.
bool walkFolder(int dirFd, const std::string& rel, Walk* walk) {
  DIR* listing = ::fdopendir(dirFd);
  const std::string shownDir = printable(rel.empty() ? walk->root : walk->root + "/" + rel);
  if (!listing) {
    std::fprintf(stderr, "pak: cannot walk %s: %s\n", shownDir.c_str(), std::strerror(errno));
    ::close(dirFd);
    return false;
  }
  bool ok = true;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(listing);
    if (!entry) {
      if (errno != 0) {
        std::fprintf(stderr, "pak: cannot walk %s: %s\n", shownDir.c_str(), std::strerror(errno));
        ok = false;
      }
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!walk->keepAll && isLeftoverName(name)) continue;
    const std::string childRel = rel.empty() ? name : rel + "/" + name;
    const std::string path = walk->root + "/" + childRel;
    struct stat st;
    if (::fstatat(::dirfd(listing), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      std::fprintf(stderr, "pak: cannot walk %s: %s\n", printable(path).c_str(), std::strerror(errno));
      ok = false;
      break;
    }
    // A folder opened as an archive refuses links, so the packed archive
    // leaves them out too.
    if (S_ISLNK(st.st_mode)) {
      std::fprintf(stderr, "pak: leaving out %s: a symbolic link\n", printable(path).c_str());
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      int sub = ::openat(::dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        std::fprintf(stderr, "pak: cannot walk %s: %s\n", printable(path).c_str(), std::strerror(errno));
        ok = false;
        break;
      }
      if (!walkFolder(sub, childRel, walk)) {
        ok = false;
        break;
      }
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    // An earlier archive written into the same folder is not packed again.
    if (walk->archiveExists && st.st_dev == walk->archive.st_dev && st.st_ino == walk->archive.st_ino)
      continue;
    PakSource member{childRel, path};
    std::string problem = pakSourceProblem(member, static_cast<uint64_t>(st.st_size));
    if (!problem.empty()) {
      std::fprintf(stderr, "pak: %s\n", problem.c_str());
      walk->refused = true;
      continue;
    }
    walk->members.push_back(std::move(member));
    if (gStopSignal) break;
  }
  ::closedir(listing);
  return ok;
}

int createPak(const char* archive, const char* dir, bool keepAll) {
  Walk walk;
  walk.root = dir;
  while (walk.root.size() > 1 && walk.root.back() == '/') walk.root.pop_back();
  walk.keepAll = keepAll;
  walk.archiveExists = ::stat(archive, &walk.archive) == 0;
  int rootFd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) {
    if (errno == ENOTDIR || errno == ENOENT)
      std::fprintf(stderr, "pak: %s is not a folder\n", dir);
    else
      std::fprintf(stderr, "pak: cannot walk %s: %s\n", dir, std::strerror(errno));
    return 1;
  }
  if (walk.root == "/") walk.root.clear();
  bool walked = walkFolder(rootFd, "", &walk);
  if (gStopSignal) return stopped("no archive was written");
  if (!walked) return 1;
  if (walk.refused) {
    std::fprintf(stderr, "pak: no archive was written\n");
    return 1;
  }
  // std::string compares bytes as unsigned char, so this is a bytewise order.
  std::sort(walk.members.begin(), walk.members.end(),
            [](const PakSource& a, const PakSource& b) { return a.name < b.name; });
  std::string error;
  bool written = writePak(archive, walk.members, &error, &gStopSignal);
  // A signal during the write is answered once it is done: the archive
  // under its own name is then the one from before, if any.
  if (gStopSignal) return stopped("no archive was written");
  if (!written) {
    std::fprintf(stderr, "pak: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int listPak(const char* archive) {
  std::vector<PakMember> members;
  std::string error;
  bool tableRead = readPakTable(archive, &members, &error);
  // What the table says, also of a damaged archive; damaged members marked.
  for (const PakMember& member : members)
    std::printf("%s\t%u\t%u%s\n", printable(member.name).c_str(), member.size, member.offset,
                member.damage.empty() ? "" : "\tdamaged");
  std::fflush(stdout);
  bool ok = tableRead;
  for (const PakMember& member : members) {
    if (member.damage.empty()) continue;
    std::fprintf(stderr, "pak: %s: %s\n", archive, member.damage.c_str());
    ok = false;
  }
  if (!tableRead) std::fprintf(stderr, "pak: %s: %s\n", archive, error.c_str());
  return ok ? 0 : 1;
}

// A member name that stays inside the target folder: relative, not empty, no
// empty, "." or ".." component, not naming a folder.
bool safeMemberName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  size_t begin = 0;
  while (begin <= name.size()) {
    size_t slash = name.find('/', begin);
    if (slash == std::string::npos) slash = name.size();
    std::string_view part(name.data() + begin, slash - begin);
    if (part.empty() || part == "." || part == "..") return false;
    begin = slash + 1;
  }
  return true;
}

// Why an existing entry of `dirFd` cannot be walked through or written.
std::string whatIsThere(int dirFd, const std::string& part, const std::string& shownPath) {
  struct stat st;
  if (::fstatat(dirFd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return shownPath + ": " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return shownPath + " is a symbolic link";
  if (S_ISDIR(st.st_mode)) return shownPath + " is a folder";
  return shownPath + " is not a regular file or folder";
}

// Opens (making it if missing) the folder that will hold the member, one
// component at a time from the target folder, never following a link. Returns
// the folder's descriptor, or -1 with `why` set; nothing is made past a refusal.
int openMemberFolder(int rootFd, const std::vector<std::string>& parts, std::string* why) {
  int dirFd = ::dup(rootFd);
  std::string shownPath;
  for (size_t i = 0; i + 1 < parts.size() && dirFd >= 0; ++i) {
    const std::string& part = parts[i];
    shownPath += (i ? "/" : "") + printable(part);
    int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(dirFd, part.c_str(), flags);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(dirFd, part.c_str(), 0777) != 0 && errno != EEXIST) {
        *why = "cannot make folder " + shownPath + ": " + std::strerror(errno);
        ::close(dirFd);
        return -1;
      }
      next = ::openat(dirFd, part.c_str(), flags);
    }
    if (next < 0) {
      *why = (errno == ELOOP || errno == ENOTDIR)
                 ? whatIsThere(dirFd, part, shownPath)
                 : "cannot open folder " + shownPath + ": " + std::strerror(errno);
      ::close(dirFd);
      return -1;
    }
    ::close(dirFd);
    dirFd = next;
  }
  if (dirFd < 0) *why = std::string("cannot open the target folder: ") + std::strerror(errno);
  return dirFd;
}

// The member's own name may be new or an existing regular file (replaced
// whole by the rename); never a link, folder or other kind of file.
bool memberNameFree(int dirFd, const std::string& part, const std::string& shownPath, std::string* why) {
  struct stat st;
  if (::fstatat(dirFd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    *why = "cannot write " + shownPath + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISREG(st.st_mode)) return true;
  *why = whatIsThere(dirFd, part, shownPath);
  return false;
}

// A fresh temporary file beside the member, named so no member can clash.
int openTemporary(int dirFd, std::string* name, std::string* why) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = ".orvelle-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
    int fd = ::openat(dirFd, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) *why = std::string("cannot make a file: ") + std::strerror(errno);
      return fd;
    }
  }
  *why = "cannot make a file: too many leftovers named .orvelle-*.part";
  return -1;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool extractOne(FILE* archive, const PakMember& member, int rootFd) {
  const std::string shownName = printable(member.name);
  if (member.size > kMaxMemberSize) {
    std::fprintf(stderr, "pak: refusing \"%s\": %u bytes, more than the %u a member may hold\n",
                 shownName.c_str(), member.size, kMaxMemberSize);
    return false;
  }
  std::vector<std::string> parts;
  for (size_t begin = 0;;) {
    size_t slash = member.name.find('/', begin);
    parts.push_back(member.name.substr(begin, slash - begin));
    if (slash == std::string::npos) break;
    begin = slash + 1;
  }
  std::string why, temporary;
  Fd dir{openMemberFolder(rootFd, parts, &why)};
  Fd out;
  if (dir.fd >= 0 && memberNameFree(dir.fd, parts.back(), shownName, &why))
    out.fd = openTemporary(dir.fd, &temporary, &why);
  if (out.fd < 0) {
    std::fprintf(stderr, "pak: refusing \"%s\": %s\n", shownName.c_str(), why.c_str());
    return false;
  }
  // Copied in pieces: nothing is allocated from the size in the table.
  char buffer[1 << 16];
  uint32_t left = member.size;
  bool ok = std::fseek(archive, static_cast<long>(member.offset), SEEK_SET) == 0;
  while (ok && left > 0 && !gStopSignal) {
    size_t want = left < sizeof buffer ? left : sizeof buffer;
    size_t got = std::fread(buffer, 1, want, archive);
    if (got != want) {
      ::unlinkat(dir.fd, temporary.c_str(), 0);
      std::fprintf(stderr, "pak: cannot read member \"%s\"\n", shownName.c_str());
      return false;
    }
    ok = writeAll(out.fd, buffer, got);
    left -= static_cast<uint32_t>(got);
  }
  if (!ok || gStopSignal) {
    int code = errno;
    ::unlinkat(dir.fd, temporary.c_str(), 0);
    if (gStopSignal) return false;
    std::fprintf(stderr, "pak: cannot write \"%s\": %s\n", shownName.c_str(), std::strerror(code));
    return false;
  }
  if (::close(out.fd) != 0 || ::renameat(dir.fd, temporary.c_str(), dir.fd, parts.back().c_str()) != 0) {
    int code = errno;
    out.fd = -1;
    ::unlinkat(dir.fd, temporary.c_str(), 0);
    std::fprintf(stderr, "pak: cannot write \"%s\": %s\n", shownName.c_str(), std::strerror(code));
    return false;
  }
  out.fd = -1;
  return true;
}

int extractPak(const char* archive, const char* dir, int wantedCount, char** wanted) {
  std::vector<PakMember> members;
  std::string error;
  if (!readPakTable(archive, &members, &error)) {
    std::fprintf(stderr, "pak: %s: %s\n", archive, error.c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  Fd root{::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  FILE* in = root.fd < 0 ? nullptr : std::fopen(archive, "rb");
  if (!in) {
    std::fprintf(stderr, "pak: cannot use %s: %s\n", root.fd < 0 ? dir : archive, std::strerror(errno));
    return 1;
  }
  std::set<std::string> wantedNames(wanted, wanted + wantedCount);
  std::set<std::string> done;
  bool ok = true;
  for (const PakMember& member : members) {
    if (gStopSignal) break;
    if (wantedCount > 0 && !wantedNames.count(member.name)) continue;
    // The reader finds the first of two equal names; extract that one.
    if (!done.insert(member.name).second) continue;
    if (!safeMemberName(member.name)) {
      std::fprintf(stderr, "pak: refusing member name \"%s\"\n", printable(member.name).c_str());
      ok = false;
      continue;
    }
    if (!member.damage.empty()) {
      std::fprintf(stderr, "pak: refusing \"%s\": %s\n", printable(member.name).c_str(),
                   member.damage.c_str());
      ok = false;
      continue;
    }
    if (!extractOne(in, member, root.fd)) ok = false;
  }
  std::fclose(in);
  if (gStopSignal) return stopped("the members written so far are whole, none is left half-written");
  for (const std::string& name : wantedNames) {
    if (!done.count(name)) {
      std::fprintf(stderr, "pak: no member named %s\n", printable(name).c_str());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}

}  // namespace

int runPakCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return help();
  if (argc < 2) return usage();
  const char* command = argv[1];
  catchStopSignals();
  if (!std::strcmp(command, "create")) {
    std::vector<const char*> operands;
    bool keepAll = false;
    for (int i = 2; i < argc; ++i) {
      if (!std::strcmp(argv[i], "--all")) {
        keepAll = true;
      } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
        std::fprintf(stderr, "pak: unknown option \"%s\"\n", printable(argv[i]).c_str());
        return usage();
      } else {
        operands.push_back(argv[i]);
      }
    }
    if (operands.size() == 2) return createPak(operands[0], operands[1], keepAll);
    return usage();
  }
  if (!std::strcmp(command, "list") && argc == 3) return listPak(argv[2]);
  if (!std::strcmp(command, "extract") && argc >= 4)
    return extractPak(argv[2], argv[3], argc - 4, argv + 4);
  return usage();
}
