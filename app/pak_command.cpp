// `orvelle pak create|list|extract`: builds an archive from a folder, lists
// its table, and extracts members without writing outside the target folder.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "archive/archive.h"

namespace fs = std::filesystem;

namespace {

// Returns 2, so that a mistyped command line can be told from a failed operation, which returns 1.
int usage() {
  std::fprintf(stderr,
               "usage: orvelle pak create ARCHIVE DIR\n"
               "       orvelle pak list ARCHIVE\n"
               "       orvelle pak extract ARCHIVE DIR [MEMBER...]\n");
  return 2;
}

// An empty file counts as read and gives an empty string; *bytes is left alone on failure.
bool readWholeFile(const fs::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  *bytes = buffer.str();
  return true;
}

// Holds the contents of the whole folder in memory until writePak, so the archive is not touched
// if the walk or a read fails.
int createPak(const char* archive, const char* dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    std::fprintf(stderr, "pak: %s is not a folder\n", dir);
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> members;
  fs::recursive_directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // An earlier archive written into the same folder is not packed again.
    std::error_code sameEc;
    if (fs::equivalent(it->path(), archive, sameEc)) continue;
    // Names are relative to dir with forward slashes: for dir "show", show/tex/a.jpg is stored as
    // tex/a.jpg.
    std::string name = it->path().lexically_relative(dir).generic_string();
    std::string bytes;
    if (!readWholeFile(it->path(), &bytes)) {
      std::fprintf(stderr, "pak: cannot read %s\n", it->path().c_str());
      return 1;
    }
    members.emplace_back(std::move(name), std::move(bytes));
  }
  // The loop stops both at the end of the folder and on an error; ec tells which, so a partial
  // walk is not packed.
  if (ec) {
    std::fprintf(stderr, "pak: cannot walk %s: %s\n", dir, ec.message().c_str());
    return 1;
  }
  // std::string compares bytes as unsigned char, so this is a bytewise order.
  std::sort(members.begin(), members.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string error;
  if (!writePak(archive, members, &error)) {
    std::fprintf(stderr, "pak: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int listPak(const char* archive) {
  std::vector<PakMember> members;
  std::string error;
  if (!readPakTable(archive, &members, &error)) {
    std::fprintf(stderr, "pak: %s: %s\n", archive, error.c_str());
    return 1;
  }
  for (const PakMember& member : members)
    std::printf("%s\t%u\t%u\n", member.name.c_str(), member.size, member.offset);
  return 0;
}

// A member name that stays inside the target folder: relative, not empty, no
// ".." component, not naming a folder.
bool safeMemberName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  size_t begin = 0;
  // Walks the components between slashes. For "a/.." begin is 0, then 2, where the rest is ".."
  // and is refused; "a/..b" passes because a whole component must match.
  while (begin <= name.size()) {
    size_t slash = name.find('/', begin);
    if (slash == std::string::npos) slash = name.size();
    if (name.compare(begin, slash - begin, "..") == 0 && slash - begin == 2) return false;
    begin = slash + 1;
  }
  return true;
}

// Compares whole components, so /out2/a is not inside /out although the text begins the same. Both
// paths must be resolved already, as no link or ".." is followed here.
bool isInside(const fs::path& path, const fs::path& root) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return true;
}

bool extractOne(const char* archive, const PakMember& member, const fs::path& root) {
  fs::path target = root / member.name;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // A symbolic link already in the folder must not lead the write elsewhere.
  fs::path resolved = fs::weakly_canonical(target, ec);
  if (ec || !isInside(resolved, root)) {
    std::fprintf(stderr, "pak: refusing %s: it leads outside the folder\n", member.name.c_str());
    return false;
  }
  std::ifstream in(archive, std::ios::binary);
  std::string bytes(member.size, '\0');
  in.seekg(member.offset);
  // A read that comes up short also sets the fail bit, so an archive that ends inside the member
  // is reported and no output file is opened.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    std::fprintf(stderr, "pak: cannot read member %s\n", member.name.c_str());
    return false;
  }
  std::ofstream out(resolved, std::ios::binary | std::ios::trunc);
  // The flush brings out write errors still hidden in the buffer, such as a full disk; the
  // destructor would drop them.
  if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
    std::fprintf(stderr, "pak: cannot write %s\n", resolved.c_str());
    return false;
  }
  return true;
}

// A refused or failed member is reported and the rest are still tried; the result is 0 only if
// nothing went wrong.
int extractPak(const char* archive, const char* dir, int wantedCount, char** wanted) {
  std::vector<PakMember> members;
  std::string error;
  if (!readPakTable(archive, &members, &error)) {
    std::fprintf(stderr, "pak: %s: %s\n", archive, error.c_str());
    return 1;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  // isInside compares resolved paths against this one, so it must be canonical. The folder has to
  // exist by now, so a failed creation also shows up here.
  fs::path root = fs::canonical(dir, ec);
  if (ec) {
    std::fprintf(stderr, "pak: cannot use folder %s\n", dir);
    return 1;
  }
  std::set<std::string> wantedNames(wanted, wanted + wantedCount);
  std::set<std::string> done;
  bool ok = true;
  for (const PakMember& member : members) {
    if (wantedCount > 0 && !wantedNames.count(member.name)) continue;
    // The reader finds the first of two equal names; extract that one.
    if (!done.insert(member.name).second) continue;
    // Comes after the name entered done, so a refused member is not also reported as missing
    // below.
    if (!safeMemberName(member.name)) {
      std::fprintf(stderr, "pak: refusing member name \"%s\"\n", member.name.c_str());
      ok = false;
      continue;
    }
    if (!extractOne(archive, member, root)) ok = false;
  }
  for (const std::string& name : wantedNames) {
    if (!done.count(name)) {
      std::fprintf(stderr, "pak: no member named %s\n", name.c_str());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}

}  // namespace

// argv[0] is "pak" itself, so `pak create A D` has argc 4. For extract the member names start at
// argv[4]; argc 4 means none, which selects the whole archive.
int runPakCommand(int argc, char** argv) {
  if (argc < 2) return usage();
  const char* command = argv[1];
  if (!std::strcmp(command, "create") && argc == 4) return createPak(argv[2], argv[3]);
  if (!std::strcmp(command, "list") && argc == 3) return listPak(argv[2]);
  if (!std::strcmp(command, "extract") && argc >= 4)
    return extractPak(argv[2], argv[3], argc - 4, argv + 4);
  return usage();
}
