// Where the show is found when no --pak names one: orla.pak in the working
// folder first (a demo maker's build or folder), else the copy installed with
// the program. The installed copy is found from the program's own path
// (PREFIX/bin/orvelle -> PREFIX/share/orvelle/orla.pak), so any prefix works.
#include <filesystem>
#include <system_error>

#include "player/player.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPakName[] = "orla.pak";

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

std::string installedPakPath() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return "";
  return (exe.parent_path().parent_path() / "share" / "orvelle" / kPakName).lexically_normal().string();
}

std::string defaultPakPath() {
  if (present(kPakName)) return kPakName;
  std::string installed = installedPakPath();
  if (!installed.empty() && present(installed)) return installed;
  // Neither: the name stays relative, and missingPakText says where we looked.
  return kPakName;
}

std::string missingPakText(const std::string& path) {
  if (path != kPakName || present(kPakName)) return "";
  std::string installed = installedPakPath();
  if (installed.empty()) return "no orla.pak here (looked for ./orla.pak)";
  if (present(installed)) return "";
  std::string folder = fs::path(installed).parent_path().string();
  return "no orla.pak here or in " + folder + " (looked for ./orla.pak and " + installed + ")";
}
