#include "common/strings.h"

#include "common/text.h"

#include <cstdint>

namespace common {
namespace {

// Length of the space code point at the front of s, or 0.
std::size_t SpaceAtFront(std::string_view s) {
  const auto b0 = static_cast<std::uint8_t>(s[0]);
  if (b0 < 0x80) return IsSpace(b0) ? 1 : 0;
  std::size_t n = 0;
  std::int32_t c = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, c = b0 & 0x0F;
  } else {
    return 0;  // every space is within three bytes
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  const std::int32_t min = n == 2 ? 0x80 : 0x800;  // an overlong form is no space
  return c >= min && IsSpace(c) ? n : 0;
}

// Length of the space code point that ends s, or 0.
std::size_t SpaceAtBack(std::string_view s) {
  // A code point starts at the last byte that is not a continuation byte.
  std::size_t start = s.size();
  for (std::size_t k = 0; k < 3 && start > 0; ++k) {
    --start;
    if ((static_cast<std::uint8_t>(s[start]) & 0xC0) != 0x80) break;
  }
  const std::size_t n = SpaceAtFront(s.substr(start));
  return n == s.size() - start ? n : 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = SpaceAtFront(s);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    const std::size_t n = SpaceAtBack(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

}  // namespace common
