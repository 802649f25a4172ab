// World archive: a table of named members followed by their raw bytes. Members
// are read whole into blocks that the archive owns until it is destroyed.
#pragma once
#include <cstdint>
#include <cstdio>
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

  bool open(const char* fileName);
  // Silent: callers ask for the size and then load, and the load reports.
  uint32_t memberSize(const char* name);
  // A new block with the member's bytes, or null when the member is missing,
  // damaged or larger than kMaxMemberSize (said on stderr). The archive frees
  // it when destroyed.
  const uint8_t* loadMember(const char* name);

 private:
  struct Entry {
    uint32_t size;
    uint32_t offset;
  };
  struct BlockNode {
    uint8_t* block;
    BlockNode* next;
  };
  bool lookup(const char* name, Entry* out, bool report);
  void damaged(bool report, const char* format, ...) __attribute__((format(printf, 3, 4)));

  BlockNode* blocks_ = nullptr;
  FILE* file_ = nullptr;
  uint64_t fileSize_ = 0;
  char fileName_[256] = {};
  char damage_[1024] = {};  // what was wrong and where, once a read ran past the end
  int16_t openFlag_ = 0;
};

extern WorldArchive gArchive;

// One member of an archive as the tools see it.
struct PakMember {
  std::string name;
  uint32_t size = 0;
  uint32_t offset = 0;
};

// Reads the whole table; returns false and fills `error` when the table is
// damaged or a member lies past the end of the file.
bool readPakTable(const char* fileName, std::vector<PakMember>* members, std::string* error);
// Writes an archive: the table first, then the members in the order given.
bool writePak(const char* fileName,
              const std::vector<std::pair<std::string, std::string>>& members,
              std::string* error);

// `orvelle pak create|list|extract ...`; returns the exit code.
int runPakCommand(int argc, char** argv);
