// Text helpers shared by the calls that read page texts.
#pragma once

#include <string_view>

namespace common {

// Removes leading and trailing white space as Unicode defines it (common::IsSpace: tab to
// carriage return, space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000) from UTF-8 text.
[[nodiscard]] std::string_view TrimSpace(std::string_view s);

}  // namespace common
