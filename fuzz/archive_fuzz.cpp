// Fuzz target: an archive file as the player and `pak list` read it. The input
// becomes the file's bytes; every member the table names, and the members the
// show always asks for, are sized and loaded.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "platform/printable.h"

namespace {

// One in-memory file for the whole run, rewritten for each input, so nothing
// lands on disk and the archive still reads it through a path.
int gFd = -1;
char gPath[64];

void writeInput(const uint8_t* data, size_t size) {
  if (ftruncate(gFd, 0) != 0 || pwrite(gFd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::perror("archive_fuzz: memfd");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFd = memfd_create("archive_fuzz", 0);
  if (gFd < 0) {
    std::perror("archive_fuzz: memfd_create");
    std::abort();
  }
  std::snprintf(gPath, sizeof gPath, "/proc/self/fd/%d", gFd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeInput(data, size);

  std::vector<PakMember> members;
  std::string error;
  bool tableOk = readPakTable(gPath, &members, &error);
  // What `pak list` prints for each entry read before any damage.
  for (const PakMember& m : members) (void)printable(m.name);

  WorldArchive archive;
  if (!archive.open(gPath)) std::abort();
  for (const char* name : {"veskar.demo", "loading.jpg", "quorrin.mp3"}) {
    uint32_t memberSize = archive.memberSize(name);
    const uint8_t* block = archive.loadMember(name);
    // A loaded member holds exactly the bytes its entry names, zero-terminated.
    if (block && block[memberSize] != 0) std::abort();
  }
  for (const PakMember& m : members) {
    uint32_t memberSize = archive.memberSize(m.name.c_str());
    const uint8_t* block = archive.loadMember(m.name.c_str());
    if (!block) continue;
    if (block[memberSize] != 0) std::abort();
    // The first entry of a name wins; when that is this one, the bytes are its own.
    // A member marked damaged runs past the end: it has no bytes of its own to
    // compare (an earlier intact entry of the same name may still load).
    if (tableOk && m.damage.empty() && memberSize == m.size && m.size > 0 &&
        std::memcmp(block, data + m.offset, m.size) != 0) {
      bool firstOfName = true;
      for (const PakMember& other : members) {
        if (&other == &m) break;
        if (other.name == m.name) firstOfName = false;
      }
      if (firstOfName) std::abort();
    }
  }
  return 0;
}
