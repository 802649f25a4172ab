// Script text reading: whitespace-separated tokens with line tracking, and the
// strict decimal number forms the script and blob descriptions use.
#include <charconv>
#include <cmath>

#include "timeline/script.h"

namespace {

// NUL counts as a separator, so zero bytes in the text end a token instead of joining it.
bool isSeparator(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f' ||
         ch == '\0';
}

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Refusing empty text means a lone "+" or "-", its sign already stripped, is no number.
bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char ch : text)
    if (!isDigit(ch)) return false;
  return true;
}

}  // namespace

TokenStatus readToken(ScriptCursor* cursor, bool sameLine, std::string_view* token) {
  while (cursor->pos < cursor->size && isSeparator(cursor->data[cursor->pos])) {
    if (cursor->data[cursor->pos] == '\n') {
      // pos stays on the line feed, so a following skipRestOfLine ends this line, not the next.
      if (sameLine) return TokenStatus::EndOfLine;
      ++cursor->line;
    }
    ++cursor->pos;
  }
  if (cursor->pos >= cursor->size) return TokenStatus::EndOfData;
  size_t begin = cursor->pos;
  while (cursor->pos < cursor->size && !isSeparator(cursor->data[cursor->pos])) ++cursor->pos;
  *token = std::string_view(cursor->data + begin, cursor->pos - begin);
  // The token is a view into the cursor's data, set even when TooLong, and pos is already past it.
  return token->size() > kMaxTokenLength ? TokenStatus::TooLong : TokenStatus::Ok;
}

void skipRestOfLine(ScriptCursor* cursor) {
  while (cursor->pos < cursor->size) {
    if (cursor->data[cursor->pos++] == '\n') {
      ++cursor->line;
      return;
    }
  }
}

bool parseUnsigned32(std::string_view token, uint32_t* value) {
  if (!token.empty() && token[0] == '+') token.remove_prefix(1);
  if (!allDigits(token)) return false;
  auto result = std::from_chars(token.data(), token.data() + token.size(), *value);
  // Digits alone can still overflow: 4294967296 sets ec, and *value keeps its old content.
  return result.ec == std::errc() && result.ptr == token.data() + token.size();
}

bool parseSigned32(std::string_view token, int32_t* value) {
  bool negative = !token.empty() && token[0] == '-';
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) token.remove_prefix(1);
  if (!allDigits(token)) return false;
  int64_t magnitude = 0;
  for (char ch : token) {
    magnitude = magnitude * 10 + (ch - '0');
    // Checking after each digit keeps the int64_t from overflowing on long input; 2147483648
    // passes here because it is valid when negative.
    if (magnitude > 2147483648LL) return false;
  }
  if (!negative && magnitude > 2147483647LL) return false;
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

uint32_t samplesToMs(uint32_t samples) {
  // The float nearest 1/44.1 (44.1 samples a millisecond), applied in double.
  constexpr float kMsPerSample = float(1.0 / 44.1);
  static_assert(kMsPerSample == 0.022675737738609314f);
  // The factor lies slightly above 1/44.1, so 441 samples give 10.0000003 and truncate to 10, not
  // 9; clockSample searches against this exact rounding.
  return static_cast<uint32_t>(static_cast<double>(samples) * double(kMsPerSample));
}
