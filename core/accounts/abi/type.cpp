/*
 * Parses type texts into Type trees and works out how much head space each type takes. Parse
 * recurses once for each array suffix and each tuple component, and builds the canonical text from
 * the inside out as the calls return. IsDynamic and HeadSize then walk the finished tree, and the
 * encoder and decoder depend on both to place values and offsets.
 */
#include "accounts/abi/type.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace accounts::abi {
namespace {

constexpr std::size_t kSizeMax = std::numeric_limits<std::size_t>::max();
// The widest integer one 64-byte word holds.
constexpr std::size_t kMaxIntBits = kWordSize * 8;

// The division detects overflow before multiplying, and the test for zero keeps it from dividing
// by zero.
std::size_t SatMul(std::size_t a, std::size_t b) {
  if (a != 0 && b > kSizeMax / a) return kSizeMax;
  return a * b;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

dvrl::Error Unsupported(std::string_view t) {
  return dvrl::Err("unsupported arg type: " + std::string(t));
}

// Decimal digits (possibly empty is handled by the caller) into a size.
bool ParseSize(std::string_view digits, std::size_t& out) {
  // Fails on a number too large for size_t, and also on empty text, so callers handle missing
  // digits first.
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && ptr == digits.data() + digits.size();
}

// A tuple field name must be usable as an identifier; names of only underscores carry nothing.
dvrl::Result<void> CheckFieldName(std::string_view name, std::size_t index) {
  // all_of is true for an empty range, so a missing name is refused here too and name[0] below has
  // a character to read.
  if (std::all_of(name.begin(), name.end(), [](char c) { return c == '_'; })) {
    return dvrl::Err("abi: purely anonymous or underscored field is not supported");
  }
  bool ok = IsLetter(name[0]) || name[0] == '_';
  for (char c : name) ok = ok && (IsLetter(c) || IsDigit(c) || c == '_');
  if (!ok) return dvrl::Err("field " + std::to_string(index) + " has invalid name");
  return {};
}

dvrl::Result<Type> Parse(std::string_view t, const std::vector<ArgumentMarshaling>& components,
                         int depth) {
  if (depth > kMaxTypeDepth) return dvrl::Err("invalid arg type in abi");
  // Counts only, without regard to order: a text such as ]a[ passes here and fails at the suffix
  // check below.
  if (std::count(t.begin(), t.end(), '[') != std::count(t.begin(), t.end(), ']')) {
    return dvrl::Err("invalid arg type in abi");
  }

  // The last bracket pair is the outermost type: uint8[2][] is a slice whose element is uint8[2].
  // The components are passed down unchanged until the tuple at the core uses them.
  if (std::size_t open = t.rfind('['); open != std::string_view::npos) {
    std::string_view inner = t.substr(open + 1);
    if (inner.empty() || inner.back() != ']') return dvrl::Err("invalid formatting of array type");
    inner.remove_suffix(1);
    if (!std::all_of(inner.begin(), inner.end(), IsDigit)) {
      return dvrl::Err("invalid formatting of array type");
    }
    auto elem = Parse(t.substr(0, open), components, depth + 1);
    if (!elem) return dvrl::Err(elem.error());
    Type typ;
    // The element is held as shared and const, so copies of a Type share one subtree.
    typ.Elem = std::make_shared<const Type>(std::move(elem).value());
    if (inner.empty()) {
      typ.T = Kind::kSlice;
      typ.text = typ.Elem->text + "[]";
    } else {
      if (!ParseSize(inner, typ.Size)) {
        return dvrl::Err("abi: error parsing variable size: value out of range: " +
                         std::string(inner));
      }
      typ.T = Kind::kArray;
      // The length is written back from the parsed number, so uint8[02] and uint8[2] get the same
      // canonical text.
      typ.text = typ.Elem->text + "[" + std::to_string(typ.Size) + "]";
    }
    return typ;
  }

  std::size_t letters = 0;
  while (letters < t.size() && IsLetter(t[letters])) ++letters;
  std::string_view name = t.substr(0, letters);
  std::string_view digits = t.substr(letters);
  // Anything but digits after the letters is refused, so fixed128x18 fails here because of its x.
  if (name.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) {
    return dvrl::Err("invalid type '" + std::string(t) + "'");
  }
  std::size_t size = 0;
  if (!digits.empty() && !ParseSize(digits, size)) {
    return dvrl::Err("abi: error parsing variable size: value out of range: " +
                     std::string(digits));
  }

  Type typ;
  // int and uint are valid only with an explicit size from 1 to 512 bits.
  if (name == "int" || name == "uint") {
    // Without a size the canonical text would be ambiguous; wider than a word cannot be encoded.
    if (digits.empty() || size == 0 || size > kMaxIntBits) return Unsupported(t);
    typ.T = name == "int" ? Kind::kInt : Kind::kUint;
    typ.Size = size;
    typ.text = std::string(name) + std::to_string(size);
    return typ;
  }
  if (name == "bytes") {
    if (digits.empty()) {
      typ.T = Kind::kBytes;
      typ.text = "bytes";
      return typ;
    }
    if (size == 0 || size > kWordSize) return Unsupported(t);
    typ.T = Kind::kFixedBytes;
    typ.Size = size;
    typ.text = "bytes" + std::to_string(size);
    return typ;
  }
  // The remaining names take no size, so bool8 is unsupported.
  if (!digits.empty()) return Unsupported(t);
  if (name == "bool") {
    typ.T = Kind::kBool;
  } else if (name == "address") {
    typ.T = Kind::kAddress;
  } else if (name == "string") {
    typ.T = Kind::kString;
  } else if (name == "function") {
    typ.T = Kind::kFunction;
  } else if (name == "tuple") {
    typ.T = Kind::kTuple;
    typ.text = "(";
    for (std::size_t i = 0; i < components.size(); ++i) {
      const ArgumentMarshaling& c = components[i];
      // Names are checked and kept in TupleRawNames at the same index as their type, but do not
      // enter the canonical text: a uint8 named a and a bool named b give (uint8,bool).
      if (auto named = CheckFieldName(c.name, i); !named) return dvrl::Err(named.error());
      auto elem = Parse(c.type, c.components, depth + 1);
      if (!elem) return dvrl::Err(elem.error());
      if (i > 0) typ.text += ",";
      typ.text += elem.value().text;
      typ.TupleElems.push_back(std::move(elem).value());
      typ.TupleRawNames.push_back(c.name);
    }
    typ.text += ")";
    return typ;
  } else {
    return Unsupported(t);
  }
  typ.text = std::string(name);
  return typ;
}

}  // namespace

bool Type::IsDynamic() const {
  switch (T) {
    case Kind::kString:
    case Kind::kBytes:
    case Kind::kSlice:
      return true;
    case Kind::kArray:
      // Depends on the element alone, not on the length, so string[0] is dynamic too.
      return Elem->IsDynamic();
    case Kind::kTuple:
      return std::any_of(TupleElems.begin(), TupleElems.end(),
                         [](const Type& e) { return e.IsDynamic(); });
    default:
      return false;
  }
}

std::size_t Type::HeadSize() const {
  // Must come first: the cases below add up in-place sizes, which hold only for static types.
  // string[3] takes 64 bytes, its offset, while uint256[3] takes 3 * 64 = 192.
  if (IsDynamic()) return kWordSize;
  switch (T) {
    case Kind::kFunction:
      return 2 * kWordSize;
    case Kind::kArray:
      // For a huge length the product saturates, and the bounds check in Decoder::At then refuses
      // the data.
      return SatMul(Size, Elem->HeadSize());
    case Kind::kTuple: {
      std::size_t sum = 0;
      for (const Type& e : TupleElems) sum = SatAdd(sum, e.HeadSize());
      return sum;
    }
    default:
      return kWordSize;
  }
}

dvrl::Result<Type> NewType(std::string_view t, const std::vector<ArgumentMarshaling>& components) {
  return Parse(t, components, 0);
}

}  // namespace accounts::abi
