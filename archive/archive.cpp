// World archive reader: finds members by name in the table at the start of the
// file and reads them whole into blocks it owns until the process ends.
#include "archive/archive.h"

#include <cstdarg>
#include <cstring>

#include "platform/printable.h"

WorldArchive gArchive;

WorldArchive::WorldArchive() = default;

WorldArchive::~WorldArchive() {
  if (openFlag_ && file_) std::fclose(file_);
  while (blocks_) {
    BlockNode* next = blocks_->next;
    delete[] blocks_->block;
    delete blocks_;
    blocks_ = next;
  }
}

bool WorldArchive::open(const char* fileName) {
  FILE* f = std::fopen(fileName, "rb");
  if (!f) return false;
  if (file_) std::fclose(file_);
  file_ = f;
  std::fseek(file_, 0, SEEK_END);
  long end = std::ftell(file_);
  fileSize_ = end > 0 ? static_cast<uint64_t>(end) : 0;
  std::snprintf(fileName_, sizeof fileName_, "%s", fileName);
  damage_[0] = '\0';
  openFlag_ = 1;
  return true;
}

static uint32_t readLe32(const uint8_t* b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Records what is wrong with the file (it stays damaged) and says so when the
// caller reports.
void WorldArchive::damaged(bool report, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(damage_, sizeof damage_, format, args);
  va_end(args);
  if (report) std::fprintf(stderr, "%s\n", damage_);
}

// A damaged archive stays damaged: once a read ran past the end of the file
// every later lookup reports its member as missing, and says why.
bool WorldArchive::lookup(const char* name, Entry* out, bool report) {
  if (!openFlag_ || !file_) return false;
  if (damage_[0]) {
    if (report) std::fprintf(stderr, "%s\n", damage_);
    return false;
  }
  uint8_t word[4];
  std::fseek(file_, 0, SEEK_SET);
  if (std::fread(word, 1, 4, file_) != 4) {
    damaged(report, "%s: damaged archive: the file ends inside the entry count", fileName_);
    return false;
  }
  int32_t count = static_cast<int32_t>(readLe32(word));
  char entryName[256];
  for (int32_t k = 0; k < count; ++k) {
    long entryAt = std::ftell(file_);
    int len = 0;
    int c = 0;
    while ((c = std::fgetc(file_)) != EOF && c != 0 && len < 255) entryName[len++] = static_cast<char>(c);
    if (c != 0) {
      if (c == EOF)
        damaged(report,
                "%s: damaged archive: the table runs past the end of the file in entry %d "
                "(byte %ld)",
                fileName_, k + 1, entryAt);
      else
        damaged(report,
                "%s: damaged archive: the name of entry %d (byte %ld) has no zero byte within "
                "256 bytes",
                fileName_, k + 1, entryAt);
      return false;
    }
    entryName[len] = '\0';
    uint8_t fields[8];
    if (std::fread(fields, 1, 8, file_) != 8) {
      damaged(report,
              "%s: damaged archive: the table runs past the end of the file in entry %d "
              "(\"%s\", byte %ld)",
              fileName_, k + 1, printable(entryName).c_str(), entryAt);
      return false;
    }
    if (std::strcmp(entryName, name) != 0) continue;
    Entry e{readLe32(fields), readLe32(fields + 4)};
    if (static_cast<uint64_t>(e.offset) + e.size > fileSize_) {
      damaged(report,
              "%s: damaged archive: member \"%s\" (%u bytes at offset %u) runs past the end "
              "of the file (%llu bytes)",
              fileName_, printable(entryName).c_str(), e.size, e.offset,
              static_cast<unsigned long long>(fileSize_));
      return false;
    }
    // Too big to hold is not damage to the file: only this member is refused.
    if (e.size > kMaxMemberSize) {
      if (report)
        std::fprintf(stderr, "%s: member \"%s\" is %u bytes, more than the %u a member may hold\n",
                     fileName_, printable(entryName).c_str(), e.size, kMaxMemberSize);
      return false;
    }
    *out = e;
    return true;
  }
  return false;
}

uint32_t WorldArchive::memberSize(const char* name) {
  Entry e;
  return lookup(name, &e, false) ? e.size : 0;
}

const uint8_t* WorldArchive::loadMember(const char* name) {
  Entry e;
  if (!lookup(name, &e, true)) return nullptr;
  // One spare byte so a zero-size member still gets a distinct valid block;
  // the size is at most kMaxMemberSize, so this cannot wrap.
  uint8_t* block = new uint8_t[size_t{e.size} + 1];
  std::fseek(file_, static_cast<long>(e.offset), SEEK_SET);
  if (std::fread(block, 1, e.size, file_) != e.size) {
    delete[] block;
    damaged(true, "%s: read error in member \"%s\"", fileName_, printable(name).c_str());
    return nullptr;
  }
  block[e.size] = 0;
  blocks_ = new BlockNode{block, blocks_};
  return block;
}
