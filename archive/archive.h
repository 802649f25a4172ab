// World archive: a table of named members followed by their raw bytes, or a
// folder whose regular files are the members. Members are read whole into
// blocks that the archive owns until the caller releases them (or the archive
// is destroyed); while members are held, each is read only once.
// Floor 1: may use platform only.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// The largest member the program loads or extracts: far above any picture,
// mesh or track a show needs, and well inside what a 32-bit size can wrap.
constexpr uint32_t kMaxMemberSize = 256u << 20;

class WorldArchive {
 public:
  WorldArchive();
  ~WorldArchive();
  WorldArchive(const WorldArchive&) = delete;
  WorldArchive& operator=(const WorldArchive&) = delete;

  // Opens an archive file, or a folder: then the members are the regular
  // files under it, named by their path relative to it with "/" (as `pak
  // create` names them), but editor leftovers (isLeftoverName in
  // platform/text.h) are none. Symbolic links inside a folder are never
  // followed: a member reached through one is refused. Silent; false with
  // errno set when neither can be opened (the archive opened before stays
  // open).
  bool open(const char* fileName);
  // Silent: callers ask for the size and then load, and the load reports.
  uint32_t memberSize(const char* name);
  // A new block with the member's bytes, or null when the member is missing,
  // damaged or larger than kMaxMemberSize (said on stderr). The archive frees
  // it on releaseMember or when destroyed.
  const uint8_t* loadMember(const char* name);
  // The same, with the size of the block returned by the one lookup. A
  // folder's file may change between memberSize and loadMember; this cannot.
  const uint8_t* loadMember(const char* name, uint32_t* size);
  // After a failed load: true when the archive said why on stderr (damaged,
  // refused, unreadable, too large), false when the member is simply missing.
  bool lastLoadSaid() const { return lastLoadSaid_; }
  // Frees a block loadMember handed out, once nothing points into it any
  // more. A held block stays until releaseHeldMembers; null is ignored.
  void releaseMember(const uint8_t* block);
  // From holdMembers on, each member is read once: loading it again hands
  // back the same block, whatever happened to its file since, so a decision
  // taken on those bytes holds for whatever is built from them.
  // releaseHeldMembers frees the held blocks and ends the hold.
  void holdMembers();
  void releaseHeldMembers();
  // Blocks handed out and not yet released (held ones included).
  size_t blockCount() const;
  // Called with the member's name each time its bytes were read from the
  // file (not when a held block is handed back); tests change files there.
  void (*afterRead)(const char* name) = nullptr;

  // True when the archive is a folder. Every load of a folder's member reads
  // the file as it is now, so loading a member again after it changed on
  // disk gives its new bytes (the older block stays valid).
  bool isFolder() const { return folderFd_ >= 0; }
  // A folder deleted and made again at the same path (a show extracted anew)
  // is another folder: opens the one now at the path. True when it did.
  bool reopenReplacedFolder();
  // True once a lookup found the file damaged or not an archive at all; every
  // later lookup then finds nothing. damage() says what was wrong.
  bool damaged() const { return damage_[0] != '\0'; }
  const char* damage() const { return damage_; }

 private:
  struct Entry {
    uint32_t size;
    uint32_t offset;
  };
  struct BlockNode {
    uint8_t* block;
    uint32_t size;
    bool held;
    std::string name;  // of a held block
    BlockNode* next;
  };
  void close();
  bool lookup(const char* name, Entry* out, bool report);
  int openFolderMember(const char* name, bool report, uint32_t* size);
  void markDamaged(bool report, const char* format, ...) __attribute__((format(printf, 3, 4)));
  uint8_t* keepBlock(uint32_t size);
  const uint8_t* readMember(const char* name, uint32_t* size);

  BlockNode* blocks_ = nullptr;
  FILE* file_ = nullptr;
  int folderFd_ = -1;
  uint64_t fileSize_ = 0;
  char fileName_[256] = {};
  char damage_[1024] = {};  // what was wrong and where, once a read ran past the end
  int16_t openFlag_ = 0;
  bool holding_ = false;
  bool lastLoadSaid_ = false;
};

extern WorldArchive gArchive;

// For a member the show cannot go without, after its load came back null:
// when the archive said why (damaged, unreadable, too large to hold), ends the
// run with "Data File Corrupted!" after a line naming the member (the
// archive's own, or one more when that names another); returns when the
// member is simply missing, which the caller reports its own way.
void failUnreadableMember(const char* name);

// One member of an archive as the tools see it.
struct PakMember {
  std::string name;
  uint32_t size = 0;
  uint32_t offset = 0;
  std::string damage;  // set by readPakTable when its bytes run past the end
};

// The longest member name an archive's table holds.
constexpr size_t kMaxMemberName = 255;

// Reads the table at the start of `file` entry by entry, handing each to
// `visit` until it returns false; nothing past that entry is read. False with
// `problem` set ("damaged archive: ..." or "not an archive (...)", without the
// file's name) when the file holds no table or the table is cut short.
bool readPakEntries(FILE* file, const std::function<bool(const PakMember&)>& visit,
                    std::string* problem);
// "damaged archive: ..." when the member's bytes run past a file of
// `fileSize` bytes, else empty.
std::string memberPastTheEnd(const PakMember& member, uint64_t fileSize);

// Reads the whole table. False with `error` set when the file cannot be
// opened or the table itself is damaged (`members` then holds the entries
// before the damage). A member whose bytes run past the end of the file is
// kept, with its `damage` set, so the intact ones stay usable.
bool readPakTable(const char* fileName, std::vector<PakMember>* members, std::string* error);

// One member to pack: its name in the archive and the file holding its bytes.
struct PakSource {
  std::string name;
  std::string path;
};
// Why `member`, a file of `size` bytes, cannot be packed (its name too long
// or holding a zero byte, or the file larger than kMaxMemberSize), else empty.
std::string pakSourceProblem(const PakSource& member, uint64_t size);
// Writes an archive: the table first, then the members' files in the order
// given, copied in pieces (never held whole). Nothing is written when a member
// cannot be packed (pakSourceProblem) or the archive would pass 4 GiB. The
// bytes go to a fresh temporary file beside `fileName` (unique to the call,
// never through a link) renamed over it when whole, so neither a reader nor
// another writer sees half an archive. Once *stop is set (by a signal
// handler, say) the write ends and nothing is renamed. False with `error`
// saying what failed and why.
bool writePak(const char* fileName, const std::vector<PakSource>& members, std::string* error,
              const volatile sig_atomic_t* stop = nullptr);
// The same from (name, bytes) pairs in memory, for tools and tests that make
// their members.
bool writePak(const char* fileName,
              const std::vector<std::pair<std::string, std::string>>& members,
              std::string* error);
