// Names and tokens read from data files, made safe to print on a terminal.
#pragma once
#include <string>
#include <string_view>

// The text with every byte outside printable ASCII written as \xNN, and a
// backslash or double quote preceded by a backslash, so a quoted name cannot
// end its quotes or send control sequences to the terminal.
std::string printable(std::string_view text);
