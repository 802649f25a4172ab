// World archive reader: finds members by name in the table at the start of the
// file (or as files under a folder) and reads them whole into blocks it owns
// until the caller releases them; a hold keeps one block per member name.
#include "archive/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "platform/printable.h"
#include "platform/text.h"

WorldArchive gArchive;

WorldArchive::WorldArchive() = default;

WorldArchive::~WorldArchive() {
  close();
  while (blocks_) {
    BlockNode* next = blocks_->next;
    delete[] blocks_->block;
    delete blocks_;
    blocks_ = next;
  }
}

void WorldArchive::releaseMember(const uint8_t* block) {
  if (!block) return;
  for (BlockNode** link = &blocks_; *link; link = &(*link)->next) {
    BlockNode* node = *link;
    if (node->block != block) continue;
    if (node->held) return;
    *link = node->next;
    delete[] node->block;
    delete node;
    return;
  }
}

void WorldArchive::holdMembers() { holding_ = true; }

void WorldArchive::releaseHeldMembers() {
  holding_ = false;
  BlockNode** link = &blocks_;
  while (*link) {
    BlockNode* node = *link;
    if (!node->held) {
      link = &node->next;
      continue;
    }
    *link = node->next;
    delete[] node->block;
    delete node;
  }
}

size_t WorldArchive::blockCount() const {
  size_t count = 0;
  for (const BlockNode* node = blocks_; node; node = node->next) ++count;
  return count;
}

void WorldArchive::close() {
  if (file_) std::fclose(file_);
  if (folderFd_ >= 0) ::close(folderFd_);
  file_ = nullptr;
  folderFd_ = -1;
  openFlag_ = 0;
}

bool WorldArchive::open(const char* fileName) {
  struct stat st;
  if (::stat(fileName, &st) != 0) return false;
  FILE* f = nullptr;
  int dirFd = -1;
  if (S_ISDIR(st.st_mode)) {
    dirFd = ::open(fileName, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
  } else {
    f = std::fopen(fileName, "rb");
    if (!f) return false;
  }
  close();
  file_ = f;
  folderFd_ = dirFd;
  fileSize_ = 0;
  if (file_) {
    std::fseek(file_, 0, SEEK_END);
    long end = std::ftell(file_);
    fileSize_ = end > 0 ? static_cast<uint64_t>(end) : 0;
  }
  std::snprintf(fileName_, sizeof fileName_, "%s", fileName);
  damage_[0] = '\0';
  openFlag_ = 1;
  return true;
}

bool WorldArchive::reopenReplacedFolder() {
  if (folderFd_ < 0) return false;
  struct stat open, now;
  if (::fstat(folderFd_, &open) != 0 || ::stat(fileName_, &now) != 0 || !S_ISDIR(now.st_mode)) return false;
  if (open.st_dev == now.st_dev && open.st_ino == now.st_ino) return false;
  char name[sizeof fileName_];
  std::memcpy(name, fileName_, sizeof name);
  return this->open(name);
}

// Records what is wrong with the file (it stays damaged) and says so when the
// caller reports.
void WorldArchive::markDamaged(bool report, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(damage_, sizeof damage_, format, args);
  va_end(args);
  if (report) {
    std::fprintf(stderr, "%s\n", damage_);
    lastLoadSaid_ = true;
  }
}

// A damaged archive stays damaged: once a read ran past the end of the file
// every later lookup reports its member as missing, and says why.
bool WorldArchive::lookup(const char* name, Entry* out, bool report) {
  if (!openFlag_ || !file_) return false;
  if (damage_[0]) {
    if (report) std::fprintf(stderr, "%s\n", damage_);
    lastLoadSaid_ = lastLoadSaid_ || report;
    return false;
  }
  bool found = false;
  PakMember match;
  std::string problem;
  auto visit = [&](const PakMember& m) {
    if (m.name != name) return true;
    match = m;
    found = true;
    return false;
  };
  if (!readPakEntries(file_, visit, &problem)) {
    markDamaged(report, "%s: %s", fileName_, problem.c_str());
    return false;
  }
  if (!found) return false;
  problem = memberPastTheEnd(match, fileSize_);
  if (!problem.empty()) {
    markDamaged(report, "%s: %s", fileName_, problem.c_str());
    return false;
  }
  // Too big to hold is not damage to the file: only this member is refused.
  if (match.size > kMaxMemberSize) {
    lastLoadSaid_ = lastLoadSaid_ || report;
    if (report)
      std::fprintf(stderr, "%s: member \"%s\" is %u bytes, more than the %u a member may hold\n",
                   fileName_, printable(match.name).c_str(), match.size, kMaxMemberSize);
    return false;
  }
  *out = Entry{match.size, match.offset};
  return true;
}

namespace {

// A name that stays inside the folder: relative, at most 255 bytes as in an
// archive's table, no empty, "." or ".." component. Editor leftovers (hidden
// names, swap and backup files) are no members, as `pak create` leaves them out.
bool folderMemberName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  size_t begin = 0;
  while (begin <= name.size()) {
    size_t slash = name.find('/', begin);
    if (slash == std::string_view::npos) slash = name.size();
    std::string_view part = name.substr(begin, slash - begin);
    if (part.empty() || part == "." || part == ".." || isLeftoverName(part)) return false;
    begin = slash + 1;
  }
  return true;
}

bool isLink(int dirFd, const std::string& part) {
  struct stat st;
  return ::fstatat(dirFd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// Opens a folder's member one component at a time, never through a link.
// Returns the descriptor of the regular file with its size, or -1 when it is
// missing (silent), or refused or unreadable (said when the caller reports).
int WorldArchive::openFolderMember(const char* name, bool report, uint32_t* size) {
  if (!openFlag_ || folderFd_ < 0 || !folderMemberName(name)) return -1;
  const std::string shownName = printable(name);
  std::string path = name;
  int dirFd = ::dup(folderFd_);
  size_t begin = 0;
  std::string walked;
  for (;;) {
    size_t slash = path.find('/', begin);
    bool last = slash == std::string::npos;
    std::string part = path.substr(begin, last ? std::string::npos : slash - begin);
    walked += (begin ? "/" : "") + part;
    int flags = last ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC
                     : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = dirFd < 0 ? -1 : ::openat(dirFd, part.c_str(), flags);
    int openErrno = errno;
    bool link = next < 0 && dirFd >= 0 && isLink(dirFd, part);
    if (dirFd >= 0) ::close(dirFd);
    if (next < 0) {
      if (report && (link || (openErrno != ENOENT && openErrno != ENOTDIR))) lastLoadSaid_ = true;
      if (link && report)
        std::fprintf(stderr, "%s: member \"%s\" is refused: %s is a symbolic link\n", fileName_,
                     shownName.c_str(), printable(walked).c_str());
      else if (report && openErrno != ENOENT && openErrno != ENOTDIR && !link)
        std::fprintf(stderr, "%s: cannot read member \"%s\": %s\n", fileName_, shownName.c_str(),
                     std::strerror(openErrno));
      return -1;
    }
    if (last) {
      struct stat st;
      // A folder, a device or a pipe named like the member is not a member.
      if (::fstat(next, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(next);
        return -1;
      }
      if (static_cast<uint64_t>(st.st_size) > kMaxMemberSize) {
        lastLoadSaid_ = lastLoadSaid_ || report;
        if (report)
          std::fprintf(stderr, "%s: member \"%s\" is %llu bytes, more than the %u a member may hold\n",
                       fileName_, shownName.c_str(), static_cast<unsigned long long>(st.st_size),
                       kMaxMemberSize);
        ::close(next);
        return -1;
      }
      *size = static_cast<uint32_t>(st.st_size);
      return next;
    }
    dirFd = next;
    begin = slash + 1;
  }
}

uint32_t WorldArchive::memberSize(const char* name) {
  if (folderFd_ >= 0) {
    uint32_t size = 0;
    int fd = openFolderMember(name, false, &size);
    if (fd < 0) return 0;
    ::close(fd);
    return size;
  }
  Entry e;
  return lookup(name, &e, false) ? e.size : 0;
}

// One spare byte so a zero-size member still gets a distinct valid block; the
// size is at most kMaxMemberSize, so this cannot wrap.
uint8_t* WorldArchive::keepBlock(uint32_t size) {
  uint8_t* block = new uint8_t[size_t{size} + 1];
  blocks_ = new BlockNode{block, size, false, {}, blocks_};
  return block;
}

const uint8_t* WorldArchive::loadMember(const char* name) {
  uint32_t size = 0;
  return loadMember(name, &size);
}

const uint8_t* WorldArchive::loadMember(const char* name, uint32_t* size) {
  *size = 0;
  lastLoadSaid_ = false;
  if (holding_) {
    for (const BlockNode* node = blocks_; node; node = node->next)
      if (node->held && node->name == name) {
        *size = node->size;
        return node->block;
      }
  }
  const uint8_t* block = readMember(name, size);
  if (block && holding_) {
    blocks_->held = true;  // readMember put it at the front
    blocks_->name = name;
  }
  if (block && afterRead) afterRead(name);
  return block;
}

const uint8_t* WorldArchive::readMember(const char* name, uint32_t* size) {
  if (folderFd_ >= 0) {
    uint32_t want = 0;
    int fd = openFolderMember(name, true, &want);
    if (fd < 0) return nullptr;
    uint8_t* block = keepBlock(want);
    // A file cut shorter since its size was taken gives what it still holds.
    uint32_t got = 0;
    while (got < want) {
      ssize_t n = ::read(fd, block + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        std::fprintf(stderr, "%s: cannot read member \"%s\": %s\n", fileName_,
                     printable(name).c_str(), std::strerror(errno));
        lastLoadSaid_ = true;
        ::close(fd);
        releaseMember(block);
        return nullptr;
      }
      if (n == 0) break;
      got += static_cast<uint32_t>(n);
    }
    ::close(fd);
    block[got] = 0;
    blocks_->size = got;
    *size = got;
    return block;
  }
  Entry e;
  if (!lookup(name, &e, true)) return nullptr;
  std::fseek(file_, static_cast<long>(e.offset), SEEK_SET);
  uint8_t* block = keepBlock(e.size);
  if (std::fread(block, 1, e.size, file_) != e.size) {
    releaseMember(block);
    markDamaged(true, "%s: read error in member \"%s\"", fileName_, printable(name).c_str());
    return nullptr;
  }
  block[e.size] = 0;
  *size = e.size;
  return block;
}

void failUnreadableMember(const char* name) {
  if (!gArchive.lastLoadSaid()) return;
  std::string cause = gArchive.damage();
  // The archive's line names the member, unless the damage was found in the
  // table or at another member before (damage stays): then this line does.
  const std::string damage = gArchive.damage();
  if (damage.find(": damaged archive: ") != std::string::npos &&
      damage.find("member \"" + printable(name) + "\"") == std::string::npos) {
    std::string line = printable(name) + " cannot be read: the archive is damaged";
    std::fprintf(stderr, "%s\n", line.c_str());
    cause += "\n" + line;
  }
  if (!cause.empty()) platformSetFatalCause(cause);
  fatalError("Data File Corrupted!");
}
