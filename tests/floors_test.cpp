// The engine's floors only look down: no source file includes a header from a
// folder above its own, and folders on one floor use each other one way only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The video writer and the text overlay stand on the platform alone.
const std::map<std::string, int> kFloors = {
    {"fixedgl", 0}, {"platform", 0}, {"output", 1},    {"overlay", 1}, {"archive", 1},
    {"assets", 2},  {"timeline", 3}, {"scenes", 4},    {"workbench", 5}, {"player", 6},
    {"commands", 7}, {"app", 8}};
const std::regex kInclude(R"(^\s*#\s*include\s+"(\w+)/)");

TEST(Floors, EveryIncludePointsDown) {
  int filesRead = 0;
  for (const auto& [folder, floor] : kFloors) {
    for (const auto& file : fs::directory_iterator(fs::path(ORVELLE_SOURCE_DIR) / folder)) {
      std::ifstream in(file.path());
      std::string line;
      int number = 0;
      ++filesRead;
      while (std::getline(in, line)) {
        ++number;
        std::smatch m;
        if (!std::regex_search(line, m, kInclude)) continue;
        auto target = kFloors.find(m[1].str());
        if (target == kFloors.end()) continue;
        EXPECT_LE(target->second, floor)
            << folder << "/" << file.path().filename().string() << ":" << number << " reaches up: " << line;
      }
    }
  }
  EXPECT_GT(filesRead, 40);
}

// Whatever #if an include stands under: a circle between folders is one in
// the reading and the building, even when no one build takes both ways.
TEST(Floors, NoFoldersIncludeEachOtherInACircle) {
  std::map<std::string, std::set<std::string>> uses;
  for (const auto& [folder, floor] : kFloors) {
    for (const auto& file : fs::directory_iterator(fs::path(ORVELLE_SOURCE_DIR) / folder)) {
      std::ifstream in(file.path());
      std::string line;
      std::smatch m;
      while (std::getline(in, line))
        if (std::regex_search(line, m, kInclude) && m[1] != folder && kFloors.count(m[1].str()))
          uses[folder].insert(m[1].str());
    }
  }
  // Everything a folder reaches, by following its includes.
  for (const auto& [folder, floor] : kFloors) {
    std::set<std::string> reached;
    std::vector<std::string> next(uses[folder].begin(), uses[folder].end());
    while (!next.empty()) {
      std::string at = next.back();
      next.pop_back();
      if (!reached.insert(at).second) continue;
      next.insert(next.end(), uses[at].begin(), uses[at].end());
    }
    EXPECT_EQ(reached.count(folder), 0u) << folder << " reaches itself through its includes";
  }
}
