// Whole-table reading and archive writing, for the archive tool and the tests.
#include <cerrno>
#include <cstring>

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

bool readPakTable(const char* fileName, std::vector<PakMember>* members, std::string* error) {
  members->clear();
  FILE* f = std::fopen(fileName, "rb");
  if (!f) {
    *error = std::string("cannot open ") + fileName + ": " + std::strerror(errno);
    return false;
  }
  std::fseek(f, 0, SEEK_END);
  uint64_t fileSize = static_cast<uint64_t>(std::ftell(f));
  std::fseek(f, 0, SEEK_SET);
  auto fail = [&](const std::string& what) {
    *error = what;
    std::fclose(f);
    return false;
  };
  uint8_t b[8];
  if (std::fread(b, 1, 4, f) != 4) return fail("the file ends inside the entry count");
  int32_t count = static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24));
  for (int32_t k = 0; k < count; ++k) {
    long at = std::ftell(f);
    std::string name;
    int c = 0;
    while ((c = std::fgetc(f)) != EOF && c != 0 && name.size() < 255) name.push_back(static_cast<char>(c));
    if (c == EOF) return fail("the table runs past the end of the file in entry " + std::to_string(k + 1) + " (byte " + std::to_string(at) + ")");
    if (c != 0)
      return fail("the name of entry " + std::to_string(k + 1) + " (byte " + std::to_string(at) +
                  ") has no zero byte within 256 bytes");
    if (std::fread(b, 1, 8, f) != 8)
      return fail("the table runs past the end of the file in entry " + std::to_string(k + 1) + " (\"" + printable(name) + "\")");
    PakMember m;
    m.name = name;
    m.size = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
    m.offset = b[4] | (b[5] << 8) | (b[6] << 16) | (uint32_t(b[7]) << 24);
    members->push_back(m);
    if (uint64_t(m.offset) + m.size > fileSize)
      return fail("member \"" + printable(name) + "\" (" + std::to_string(m.size) + " bytes at offset " +
                  std::to_string(m.offset) + ") runs past the end of the file (" +
                  std::to_string(fileSize) + " bytes)");
  }
  std::fclose(f);
  return true;
}
