// Recursive Length Prefix encoding, writer side only: byte strings, unsigned integers and
// lists, appended to one growing buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/hexutil.h"

namespace rlp {

using Buffer = std::vector<std::uint8_t>;

// A one-byte string below 0x80 is itself; otherwise a length header and the bytes.
void AppendString(Buffer& out, std::span<const std::uint8_t> b);

// A string that always takes the length form, also for one byte below 0x80 (fixed-size arrays).
void AppendFixed(Buffer& out, std::span<const std::uint8_t> b);

// Minimal big-endian bytes as a string; zero is the empty string. Fails for a negative value.
[[nodiscard]] bool AppendBig(Buffer& out, const hexutil::BigInt& n);
void AppendUint(Buffer& out, std::uint64_t n);

// Lists: remember StartList's answer, append the items, then EndList puts the header in front.
[[nodiscard]] std::size_t StartList(const Buffer& out);
void EndList(Buffer& out, std::size_t start);

}  // namespace rlp
