// Unicode-aware text helpers over utf8proc: white space, lower-casing, splitting into words
// (trimming is common::TrimSpace in common/strings.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// The code point at the front of s (not empty), with len set to the bytes it takes; -1 with len 1
// where s does not start with valid UTF-8.
[[nodiscard]] int32_t DecodeCodePoint(std::string_view s, size_t& len);

// The Unicode White_Space property: tab to carriage return, U+0085, and the categories Zs, Zl, Zp.
bool IsSpace(int32_t codepoint);

// The two-letter Unicode general category of a code point ("Lu", "Nd", "Zs", "Cn", ...).
[[nodiscard]] std::string_view GeneralCategory(int32_t codepoint);

// Simple per-code-point lower-casing; invalid UTF-8 bytes become U+FFFD. The result is reserved
// large enough never to reallocate; the caller owns it and wipes it where the input was a secret.
[[nodiscard]] std::string ToLowerUnicode(std::string_view utf8);

// The words between runs of white space; white space at either end makes no word. The views point
// into the input, which must outlive them.
[[nodiscard]] std::vector<std::string_view> Fields(std::string_view utf8);

}  // namespace common
