// The core's one JSON reader for untrusted texts (keystore documents, contract interfaces).
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "dvrl/result.h"

namespace common {

using Json = nlohmann::ordered_json;

// Which members of an object to keep; every member is kept when none is given.
using KeepMember = bool (*)(std::string_view name);

// Parses text without exceptions, at any nesting depth. Two differences from the library's own
// reader: a member whose exact name repeats moves to the end of its object, so that members stay
// in the order of their last occurrence in the text (the ordered object would keep the first
// one's place with the last one's value); and members that keep refuses are dropped with their
// values while parsing, so that no object grows beyond what its reader looks at. The error is
// the parser's message.
[[nodiscard]] dvrl::Result<Json> ReadJson(std::string_view text, KeepMember keep = nullptr);

}  // namespace common
