// Escaping of file-supplied text for messages.
#include "platform/printable.h"

// Escapes byte by byte; the unsigned copy keeps bytes from 0x80 up in range for the hex table, so
// a newline becomes \x0a and 0xe9 becomes \xe9.
std::string printable(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char byte = static_cast<unsigned char>(ch);
    if (ch == '\\' || ch == '"') {
      out += '\\';
      out += ch;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}
