// Unicode-aware text helpers over utf8proc: white space, lower-casing, splitting into words
// (trimming is common::TrimSpace in common/strings.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// The Unicode White_Space property: tab to carriage return, U+0085, and the categories Zs, Zl, Zp.
bool IsSpace(int32_t codepoint);

// Simple per-code-point lower-casing; invalid UTF-8 bytes become U+FFFD.
std::string ToLowerUnicode(std::string_view utf8);

// The words between runs of white space; white space at either end makes no word.
std::vector<std::string_view> Fields(std::string_view utf8);

}  // namespace common
