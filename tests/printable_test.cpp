// Escaping of names and tokens from data files before they reach a terminal.
#include <gtest/gtest.h>

#include "platform/printable.h"

namespace {

TEST(Printable, EscapesControlBytesBackslashesAndQuotes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain name.jpg", "plain name.jpg"},
      {"NO\x1b[2JSUCH", "NO\\x1b[2JSUCH"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
      {"\x7f\x80\xff", "\\x7f\\x80\\xff"},
      {"back\\slash \"quoted\"", "back\\\\slash \\\"quoted\\\""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.out;
}

}  // namespace
