// The tagged form in which the glue hands page values to the core, and the one entry that runs a
// call from it. Plain C++ so that native tests and the fuzzer reach exactly the module's path.
//
// Layout (little-endian): u32 count, then count values. A value is a u8 kind (api::Kind), then by
// kind: boolean u8; number f64 and u32 length + the page's text of it; string and bigint u32
// length + UTF-8 bytes; object u32 member count, then per member u32 length + name bytes and a
// value; nothing for the other kinds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "api/call.h"
#include "dvrl/result.h"

namespace api {

// Members nested deeper than this arrive as values without members.
inline constexpr int kMaxWireDepth = 2;

[[nodiscard]] dvrl::Result<Args> DecodeArgs(std::span<const uint8_t> wire);

// Decodes the arguments, runs the named call and answers the envelope as JSON text. Never
// throws; malformed input answers a failure that is no error code.
std::string CallFromWire(std::string_view name, std::span<const uint8_t> wire) noexcept;

// The call names as a JSON array, in table order.
std::string CallNamesJson();

}  // namespace api
