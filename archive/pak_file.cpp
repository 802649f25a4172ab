// The one reader of an archive's table, used by the world archive and the
// archive tool, and the archive writer.
#include <cerrno>
#include <cstring>
#include <functional>

#include "archive/archive.h"
#include "platform/printable.h"

static void putLe32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool writePak(const char* fileName, const std::vector<std::pair<std::string, std::string>>& members,
              std::string* error) {
  std::string table;
  putLe32(&table, static_cast<uint32_t>(members.size()));
  uint64_t tableSize = 4;
  for (const auto& m : members) {
    if (m.first.size() > 255 || m.first.find('\0') != std::string::npos) {
      *error = "member name too long or holding a zero byte: " + printable(m.first);
      return false;
    }
    tableSize += m.first.size() + 1 + 8;
  }
  uint64_t offset = tableSize;
  for (const auto& m : members) {
    if (offset + m.second.size() > 0xffffffffull) {
      *error = "archive larger than 4 GiB";
      return false;
    }
    table += m.first;
    table.push_back('\0');
    putLe32(&table, static_cast<uint32_t>(m.second.size()));
    putLe32(&table, static_cast<uint32_t>(offset));
    offset += m.second.size();
  }
  FILE* f = std::fopen(fileName, "wb");
  if (!f) {
    *error = std::string("cannot write ") + fileName + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(table.data(), 1, table.size(), f) == table.size();
  for (const auto& m : members)
    ok = ok && std::fwrite(m.second.data(), 1, m.second.size(), f) == m.second.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) *error = std::string("write error on ") + fileName;
  return ok;
}

static uint32_t readLe32(const uint8_t* b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Each entry takes at least 9 bytes. A count whose table cannot fit in the
// file is a cut archive when it is small, but no archive at all when it is
// this large: four bytes of text, for one, give a count of millions.
constexpr int32_t kManyEntries = 1 << 20;

bool readPakEntries(FILE* file, const std::function<bool(const PakMember&)>& visit,
                    std::string* problem) {
  std::fseek(file, 0, SEEK_SET);
  uint8_t word[8];
  if (std::fread(word, 1, 4, file) != 4) {
    *problem = "damaged archive: the file ends inside the entry count";
    return false;
  }
  int32_t count = static_cast<int32_t>(readLe32(word));
  std::fseek(file, 0, SEEK_END);
  long fileSize = std::ftell(file);
  std::fseek(file, 4, SEEK_SET);
  bool tableFits = 4 + 9 * int64_t(count) <= int64_t(fileSize);
  // A JPEG, for one, starts with a negative count: never one that was written.
  if (count < 0 || (count > kManyEntries && !tableFits)) {
    *problem = "not an archive (it does not start with a table of members)";
    return false;
  }
  PakMember member;
  for (int32_t k = 0; k < count; ++k) {
    long entryAt = std::ftell(file);
    const std::string where = "entry " + std::to_string(k + 1);
    member.name.clear();
    int c = 0;
    while ((c = std::fgetc(file)) != EOF && c != 0 && member.name.size() < 255)
      member.name.push_back(static_cast<char>(c));
    if (c == EOF) {
      *problem = "damaged archive: the table runs past the end of the file in " + where +
                 " (byte " + std::to_string(entryAt) + ")";
      return false;
    }
    if (c != 0) {
      *problem = "damaged archive: the name of " + where + " (byte " + std::to_string(entryAt) +
                 ") has no zero byte within 256 bytes";
      return false;
    }
    if (std::fread(word, 1, 8, file) != 8) {
      *problem = "damaged archive: the table runs past the end of the file in " + where + " (\"" +
                 printable(member.name) + "\", byte " + std::to_string(entryAt) + ")";
      return false;
    }
    member.size = readLe32(word);
    member.offset = readLe32(word + 4);
    if (!visit(member)) break;
  }
  return true;
}

std::string memberPastTheEnd(const PakMember& member, uint64_t fileSize) {
  if (uint64_t(member.offset) + member.size <= fileSize) return "";
  return "damaged archive: member \"" + printable(member.name) + "\" (" +
         std::to_string(member.size) + " bytes at offset " + std::to_string(member.offset) +
         ") runs past the end of the file (" + std::to_string(fileSize) + " bytes)";
}

bool readPakTable(const char* fileName, std::vector<PakMember>* members, std::string* error) {
  members->clear();
  error->clear();
  FILE* f = std::fopen(fileName, "rb");
  if (!f) {
    *error = std::string("cannot open ") + fileName + ": " + std::strerror(errno);
    return false;
  }
  std::fseek(f, 0, SEEK_END);
  long end = std::ftell(f);
  uint64_t fileSize = end > 0 ? static_cast<uint64_t>(end) : 0;
  auto visit = [&](const PakMember& m) {
    members->push_back(m);
    *error = memberPastTheEnd(m, fileSize);
    return error->empty();
  };
  bool ok = readPakEntries(f, visit, error) && error->empty();
  std::fclose(f);
  return ok;
}
