// The script's editor support: vim loads the syntax file without an error
// and colours a script with it, and the TextMate grammar is JSON whose scene
// names are the scene table's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "scenes/scenes.h"
#include "support/test_support.h"

namespace {

const std::string kEditors = ORVELLE_EDITORS_DIR;

// Runs vim in Ex mode with no user settings; its `commands` write what the
// test reads into `out`.
std::string runVim(const std::string& commands, const std::string& file = "") {
  const std::string dir = makeTempDir();
  const std::string out = dir + "/out.txt", script = dir + "/cmds.vim";
  writeFile(script, commands + "\ncall writefile(g:result, '" + out + "')\nqa!\n");
  const std::string run = "vim -es -N -u NONE -i NONE -S " + script + " " + file + " </dev/null";
  EXPECT_EQ(std::system(run.c_str()), 0) << "vim failed (scripts/install-deps.sh installs it): " << run;
  return readFile(out);
}

TEST(Editors, VimSyntaxLoadsAndColoursAScript) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/veskar.demo",
            "// tempo 126 4/4 0\n"
            "texture pic.jpg pic\n"
            "2PLANES 0 84000 0 84000 0 4 a b c d // floors\n"
            "/* a block\n"
            "   comment */\n"
            "// end 441000\n");
  // The syntax group under the first letter of each line.
  const std::string result = runVim(
      "set runtimepath^=" + kEditors + "/vim\nsyntax on\nsource " + ORVELLE_SOURCE_DIR +
          "/editors/vim/ftdetect/veskar.vim\nedit " + dir + "/veskar.demo\n"
          "let g:result = [v:errmsg, &filetype]\n"
          "for l in range(1, line('$'))\n"
          "  let c = match(getline(l), '\\S') + 1\n"
          "  call add(g:result, synIDattr(synID(l, c, 1), 'name'))\n"
          "endfor\n"
          "call add(g:result, synIDattr(synID(3, 14, 1), 'name'))\n"
          "call add(g:result, synIDattr(synID(3, 38, 1), 'name'))\n");
  EXPECT_EQ(result,
            "\nveskar\nveskarTempo\nveskarStatement\nveskarScene\nveskarBlockComment\nveskarBlockComment\n"
            "veskarEnd\nveskarNumber\nveskarComment\n");
}

TEST(Editors, TextMateGrammarListsTheSceneTable) {
  const std::string grammar = kEditors + "/veskar.tmLanguage.json";
  // vim's own JSON reader: an invalid file fails to decode.
  const std::string match = runVim("let g:result = [json_decode(join(readfile('" + grammar +
                                   "'), \"\\n\")).repository.scenes.match]");
  const std::string head = "^\\s*(?:", tail = ")(?=\\s|$)\n";
  ASSERT_EQ(match.substr(0, head.size()), head) << match;
  ASSERT_GE(match.size(), head.size() + tail.size());
  ASSERT_EQ(match.substr(match.size() - tail.size()), tail) << match;
  const std::string list = match.substr(head.size(), match.size() - head.size() - tail.size());
  std::vector<std::string> names;
  for (size_t begin = 0;;) {
    size_t bar = list.find('|', begin);
    names.push_back(list.substr(begin, bar - begin));
    if (bar == std::string::npos) break;
    begin = bar + 1;
  }
  std::vector<std::string> table;
  for (const SceneDescriptor& row : kSceneTable) table.push_back(row.name);
  EXPECT_EQ(names, table);
  EXPECT_EQ(names.size(), 54u);
}

}  // namespace
