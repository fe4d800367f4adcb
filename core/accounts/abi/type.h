// Argument types of the contract-call encoding. Every slot, offset and length is one 64-byte word.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dvrl/result.h"

namespace accounts::abi {

// One encoding word: 64 bytes, so that an address fills exactly one.
inline constexpr std::size_t kWordSize = 64;
// Deepest nesting of array suffixes and tuples in one type; deeper texts are refused so that
// hostile interface texts cannot exhaust the stack.
inline constexpr int kMaxTypeDepth = 32;

enum class Kind {
  kInt,
  kUint,
  kBool,
  kString,
  kSlice,  // T[]
  kArray,  // T[k]
  kTuple,
  kAddress,
  kFixedBytes,  // bytes1 .. bytes64
  kBytes,
  kFunction,  // address and selector, two words
};

// a + b, or the largest size where that would overflow: sizes of hostile types saturate.
inline std::size_t SatAdd(std::size_t a, std::size_t b) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  return b > kMax - a ? kMax : a + b;
}

// A tuple component as written in the interface text, before its type is parsed.
struct ArgumentMarshaling {
  std::string name;
  std::string type;
  std::vector<ArgumentMarshaling> components;
  bool indexed = false;
};

struct Type {
  Kind T = Kind::kUint;
  // Bits for integers, bytes for fixed bytes, element count for arrays.
  std::size_t Size = 0;
  std::shared_ptr<const Type> Elem;  // arrays and slices
  std::vector<Type> TupleElems;
  std::vector<std::string> TupleRawNames;

  // The canonical type text used in signatures ("uint256", "address[2]", "(uint8,bool)[]").
  const std::string& String() const { return text; }
  // Whether the encoding goes into the tail behind an offset word.
  bool IsDynamic() const;
  // Bytes the type takes in the head: one word for dynamic types. Saturates instead of
  // overflowing for absurd array lengths.
  std::size_t HeadSize() const;

  std::string text;
};

// Parses a type text ("uint256", "bytes32[]", "tuple[2]" with its components).
[[nodiscard]] dvrl::Result<Type> NewType(std::string_view t,
                                         const std::vector<ArgumentMarshaling>& components = {});

}  // namespace accounts::abi
