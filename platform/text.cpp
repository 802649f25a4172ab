// Decimal numbers of the data formats.
#include "platform/text.h"

#include <cmath>
#include <cstdlib>
#include <string>

// Checks number tokens character by character, hashes bytes and recognises leftover file names.
// Both parsers write the caller's value only on success, so a refused token leaves it unchanged.
static bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool parseDecimalFloat(std::string_view token, float* value) {
  size_t i = 0, n = token.size();
  if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && isDigit(token[i])) ++i, ++digits;
  if (i < n && token[i] == '.') {
    ++i;
    while (i < n && isDigit(token[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "+" fail.
  if (digits == 0) return false;
  if (i < n && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && isDigit(token[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != n) return false;
  // strtof rounds correctly and takes underflow to zero or a denormal.
  std::string copy(token);
  float parsed = std::strtof(copy.c_str(), nullptr);
  // A token like "1e99" is well formed but converts to infinity.
  if (!std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

uint64_t hashBytes(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint64_t h = 1469598103934665603ull;
  // The product wraps modulo 2^64; empty input returns the starting value.
  for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

bool isLeftoverName(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '.' || name.back() == '~' || name == "4913") return true;
  // The size test keeps a lone "#", its own first and last character, from matching.
  if (name.size() >= 2 && name.front() == '#' && name.back() == '#') return true;
  return name.ends_with(".swp") || name.ends_with(".swx");
}

bool parseDigits(std::string_view text, uint64_t limit, uint64_t* value) {
  // 19 digits cannot overflow 64 bits.
  if (text.empty() || text.size() > 19) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  // The limit itself is accepted. Leading zeros count towards the 19 digits, so twenty zeros are
  // refused.
  if (v > limit) return false;
  *value = v;
  return true;
}
