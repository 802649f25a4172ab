// The engine's floors only look down: no source file includes a header from a
// folder above its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace fs = std::filesystem;

TEST(Floors, EveryIncludePointsDown) {
  // The video writer and the text overlay stand on the platform alone.
  const std::map<std::string, int> floors = {
      {"fixedgl", 0}, {"platform", 0}, {"output", 1},    {"overlay", 1}, {"archive", 1},
      {"assets", 2},  {"timeline", 3}, {"scenes", 4},    {"workbench", 5}, {"player", 6},
      {"commands", 7}, {"app", 8}};
  const std::regex include(R"(^\s*#\s*include\s+"(\w+)/)");
  int filesRead = 0;
  for (const auto& [folder, floor] : floors) {
    for (const auto& file : fs::directory_iterator(fs::path(ORVELLE_SOURCE_DIR) / folder)) {
      std::ifstream in(file.path());
      std::string line;
      int number = 0;
      ++filesRead;
      while (std::getline(in, line)) {
        ++number;
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        auto target = floors.find(m[1].str());
        if (target == floors.end()) continue;
        EXPECT_LE(target->second, floor)
            << folder << "/" << file.path().filename().string() << ":" << number << " reaches up: " << line;
      }
    }
  }
  EXPECT_GT(filesRead, 40);
}
