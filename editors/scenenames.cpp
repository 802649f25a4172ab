// scenenames TEMPLATE OUT: writes TEMPLATE to OUT with the scene table's
// names put in, so the editors' syntax files know every scene the engine has:
// @VIM_SCENES@ as vim keywords, @REGEX_SCENES@ as a regex alternation.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "scenes/scenes.h"

namespace {
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: scenenames TEMPLATE OUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "scenenames: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string vim, regex;
  for (const SceneDescriptor& row : kSceneTable) {
    vim += (vim.empty() ? "" : " ") + std::string(row.name);
    regex += (regex.empty() ? "" : "|") + std::string(row.name);  // names are letters and digits
  }
  std::string out = text.str();
  replaceAll(out, "@VIM_SCENES@", vim);
  replaceAll(out, "@REGEX_SCENES@", regex);
  std::ofstream file(argv[2], std::ios::binary);
  file << out;
  if (!file) {
    std::fprintf(stderr, "scenenames: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
