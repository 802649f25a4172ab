// The one reader of an archive's table, used by the world archive and the
// archive tool, and the archive writer, which streams member files into a
// temporary beside the archive and renames it when whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include "archive/archive.h"
#include "platform/printable.h"

namespace {

// Appends the low byte first whatever the host's byte order, so 0x00010203 goes out as 03 02 01
// 00; readLe32 reverses it.
void putLe32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::string errnoText(int code) { return std::strerror(code); }

// A fresh file beside `fileName` for writing it whole, hidden (so packing the
// folder it lies in leaves it out) and unique to this run. O_EXCL and
// O_NOFOLLOW: nothing already there, not even a link, is ever written through.
int openTemporaryBeside(const std::string& fileName, std::string* temporary, std::string* error) {
  // The directory keeps its slash, so "shows/a.pak" splits into "shows/" and "a.pak", and a bare
  // name leaves it empty. Staying in the same directory keeps the later rename within one file
  // system.
  const size_t slash = fileName.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  // Shared by all calls in the process and advanced on each attempt, so concurrent calls and
  // retries after EEXIST try different names.
  static std::atomic<unsigned> counter = 0;
  const unsigned long salt = static_cast<unsigned long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char unique[64];
    std::snprintf(unique, sizeof unique, ".%ld-%lx-%u.part", static_cast<long>(::getpid()),
                  salt & 0xffffff, counter++);
    *temporary = dir + "." + base + unique;
    int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      *error = "cannot write " + fileName + ": " + errnoText(errno);
      return -1;
    }
  }
  *error = "cannot write " + fileName + ": too many leftover temporary files beside it";
  return -1;
}

// A write may take only part of the data, so this goes on from where it stopped. On failure errno
// holds the cause, which the callers put in their messages.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write of zero bytes sets no errno and could repeat forever, so it is turned into an error
    // with a cause of its own.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// What may be wrong with one member before anything is written.
std::string nameProblem(const std::string& name) {
  // The table ends each name with a zero byte. A name with one inside would be read back cut
  // short, and its remaining bytes would be taken for the size and offset.
  if (name.find('\0') != std::string::npos)
    return "member name holds a zero byte: " + printable(name);
  if (name.size() > kMaxMemberName)
    return "member name " + printable(name) + " is " + std::to_string(name.size()) +
           " bytes, longer than the " + std::to_string(kMaxMemberName) + " an archive allows";
  return "";
}

// Writes the table and then each member through `copy`, which appends the
// member's bytes to the descriptor and says what went wrong otherwise.
bool writePakWith(const char* fileName, const std::vector<std::string>& names,
                  const std::vector<uint64_t>& sizes,
                  const std::function<bool(size_t, int, std::string*)>& copy, std::string* error,
                  const volatile sig_atomic_t* stop) {
  // The whole table is built in memory first, so a bad name or too large a total is found before
  // any file is created.
  std::string table;
  putLe32(&table, static_cast<uint32_t>(names.size()));
  // Offsets count from the start of the file, so the table's length must be known before the first
  // one is written. Names "a" and "bc" give 4 + 10 + 11 = 25: the first member starts at 25 and,
  // if it has 5 bytes, the second at 30.
  uint64_t offset = 4;
  for (const std::string& name : names) {
    *error = nameProblem(name);
    if (!error->empty()) return false;
    offset += name.size() + 1 + 8;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    // The sum is taken in 64 bits, and refusing it here keeps the 32-bit casts of size and offset
    // below from losing bits.
    if (offset + sizes[i] > 0xffffffffull) {
      *error = "archive larger than 4 GiB: " + std::to_string(offset + sizes[i]) +
               " bytes by member " + printable(names[i]);
      return false;
    }
    table += names[i];
    table.push_back('\0');
    putLe32(&table, static_cast<uint32_t>(sizes[i]));
    putLe32(&table, static_cast<uint32_t>(offset));
    offset += sizes[i];
  }
  std::string temporary;
  int fd = openTemporaryBeside(fileName, &temporary, error);
  if (fd < 0) return false;
  bool ok = writeAll(fd, table.data(), table.size());
  if (!ok) *error = std::string("cannot write ") + fileName + ": " + errnoText(errno);
  // A stop leaves the loop with ok still true; the test after the close turns it into a failure.
  for (size_t i = 0; ok && i < names.size(); ++i) {
    if (stop && *stop) break;
    ok = copy(i, fd, error);
  }
  // Closing can report a write error that was held back, so it must succeed before the rename. The
  // other branch closes after an earlier failure, keeping that failure's message.
  if (ok && ::close(fd) != 0) {
    ok = false;
    *error = std::string("cannot write ") + fileName + ": " + errnoText(errno);
  } else if (!ok) {
    ::close(fd);
  }
  // Also catches a copy that was cut off by the stop, since that returns true with bytes still
  // owed. Without this test a short archive would be renamed into place.
  if (ok && stop && *stop) {
    ok = false;
    *error = std::string("stopped before ") + fileName + " was whole";
  }
  if (ok && std::rename(temporary.c_str(), fileName) != 0) {
    ok = false;
    *error = std::string("cannot rename ") + printable(temporary) + " to " + fileName + ": " +
             errnoText(errno);
  }
  // Covers a failed rename too. After a successful one the temporary name no longer exists, so
  // there is nothing to remove.
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace

std::string pakSourceProblem(const PakSource& member, uint64_t size) {
  std::string problem = nameProblem(member.name);
  if (problem.empty() && size > kMaxMemberSize)
    problem = printable(member.path) + " is " + std::to_string(size) + " bytes, more than the " +
              std::to_string(kMaxMemberSize) + " a member may hold";
  return problem;
}

// Sizes are taken here and go into the table before any content is read, so the copy step must
// deliver exactly that many bytes for each member.
bool writePak(const char* fileName, const std::vector<PakSource>& members, std::string* error,
              const volatile sig_atomic_t* stop) {
  std::vector<std::string> names;
  std::vector<uint64_t> sizes;
  for (const PakSource& member : members) {
    struct stat st;
    // lstat looks at a link itself, not its target, so a link fails the regular file test below.
    if (::lstat(member.path.c_str(), &st) != 0) {
      *error = "cannot read " + printable(member.path) + ": " + errnoText(errno);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      *error = "cannot read " + printable(member.path) + ": not a regular file";
      return false;
    }
    *error = pakSourceProblem(member, static_cast<uint64_t>(st.st_size));
    if (!error->empty()) return false;
    names.push_back(member.name);
    sizes.push_back(static_cast<uint64_t>(st.st_size));
  }
  // Copied in pieces straight from each file: a folder is never held whole.
  std::vector<char> buffer(1 << 16);
  auto copy = [&](size_t i, int out, std::string* why) {
    const std::string shown = printable(members[i].path);
    // The path may have changed since lstat; O_NOFOLLOW makes the open fail if its last component
    // is now a link.
    int in = ::open(members[i].path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
      *why = "cannot read " + shown + ": " + errnoText(errno);
      return false;
    }
    uint64_t left = sizes[i];
    bool ok = true;
    // A stop ends the loop with ok true and bytes left over; writePakWith checks the flag again
    // before it renames.
    while (ok && left > 0 && !(stop && *stop)) {
      // With full reads, a file of 150000 bytes is copied as 65536, 65536 and 18928.
      size_t want = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
      ssize_t got = ::read(in, buffer.data(), want);
      if (got < 0 && errno == EINTR) continue;
      // End of file with bytes still owed is an error, because the offsets of the later members
      // are already written.
      if (got <= 0) {
        *why = got < 0 ? "cannot read " + shown + ": " + errnoText(errno)
                       : shown + " became shorter while it was packed";
        ok = false;
      } else if (!writeAll(out, buffer.data(), static_cast<size_t>(got))) {
        *why = std::string("cannot write ") + fileName + ": " + errnoText(errno);
        ok = false;
      } else {
        left -= static_cast<uint64_t>(got);
      }
    }
    // Bytes past the size in the table would shift every member after it.
    if (ok && left == 0) {
      char extra;
      ssize_t more = ::read(in, &extra, 1);
      if (more > 0) {
        *why = shown + " grew while it was packed";
        ok = false;
      }
    }
    ::close(in);
    return ok;
  };
  return writePakWith(fileName, names, sizes, copy, error, stop);
}

bool writePak(const char* fileName, const std::vector<std::pair<std::string, std::string>>& members,
              std::string* error) {
  std::vector<std::string> names;
  std::vector<uint64_t> sizes;
  for (const auto& m : members) {
    names.push_back(m.first);
    sizes.push_back(m.second.size());
  }
  // The bytes are already in memory at the size the table states, so no check for a file that
  // shrank or grew is needed.
  auto copy = [&](size_t i, int out, std::string* why) {
    if (writeAll(out, members[i].second.data(), members[i].second.size())) return true;
    *why = std::string("cannot write ") + fileName + ": " + errnoText(errno);
    return false;
  };
  return writePakWith(fileName, names, sizes, copy, error, nullptr);
}

// The top byte is widened to unsigned before the shift, as a value of 128 or more moved up 24 bits
// does not fit a signed int.
static uint32_t readLe32(const uint8_t* b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Each entry takes at least 9 bytes. A count whose table cannot fit in the
// file is a cut archive when it is small, but no archive at all when it is
// this large: four bytes of text, for one, give a count of millions.
constexpr int32_t kManyEntries = 1 << 20;

// Moves the file's position and does not restore it, so a caller must seek before reading a
// member. One PakMember is reused for all entries: a visitor has to copy what it wants to keep.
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
  // Computed in 64 bits, as nine times a large count overflows an int. A count of 2 needs at least
  // 22 bytes. A small count that does not fit is still read, so the entries before the cut reach
  // the visitor and the error names the entry where the table ends.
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
    // The length is tested after the byte is read, so a 255-byte name still gets its terminating
    // zero consumed. If the 256th byte is not zero, the loop ends with c nonzero and the entry is
    // refused below.
    while ((c = std::fgetc(file)) != EOF && c != 0 && member.name.size() < kMaxMemberName)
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
    // Stopping early counts as success. A visitor that stops at its first match therefore gets the
    // first of several entries with the same name, and damage further on in the table goes unseen.
    if (!visit(member)) break;
  }
  return true;
}

std::string memberPastTheEnd(const PakMember& member, uint64_t fileSize) {
  // Added in 64 bits: offset 0xfffffff0 with size 0x20 would wrap to 0x10 in 32 bits and seem to
  // fit. A member that ends exactly at the end of the file is whole.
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
    // Set on the stored copy, since the entry passed in is const and is reused for the next one.
    members->back().damage = memberPastTheEnd(m, fileSize);
    return true;
  };
  bool ok = readPakEntries(f, visit, error);
  std::fclose(f);
  return ok;
}
