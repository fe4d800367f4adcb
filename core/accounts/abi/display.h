// Text forms of decoded values for showing a call to the user.
#pragma once

#include <string>
#include <string_view>

#include "accounts/abi/value.h"

namespace accounts::abi {

// The text in double quotes; quotes, backslashes, bytes that are not UTF-8 and characters that
// cannot be printed are written as backslash escapes.
[[nodiscard]] std::string Quote(std::string_view text);
// An address as its checksummed text, an integer in decimal, variable-length bytes as "0x" hex, a
// string quoted, a boolean as true or false, lists (and fixed bytes) in square brackets.
[[nodiscard]] std::string Display(const Value& v);

}  // namespace accounts::abi
