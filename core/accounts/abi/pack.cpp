// Head and tail encoding of value lists, and its reading back from untrusted return data.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "accounts/abi/abi.h"
#include "accounts/abi/display.h"
#include "common/bytes.h"

namespace accounts::abi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Values one unpacking may produce. Real data yields at most one value per word; the cap stops
// types of zero width (empty tuples, zero-length arrays) from producing values without bytes.
constexpr std::size_t kMaxDecodedValues = 1 << 14;

// 2^512, the distance between a negative number and its two's complement word. Encode adds it and
// Decoder::At subtracts it.
const BigInt& WordModulus() {
  static const BigInt m = BigInt(1) << (kWordSize * 8);
  return m;
}

// Appends n (0 <= n < 2^512) as one big-endian word.
void AppendWord(const BigInt& n, Bytes& out) {
  Bytes digits;
  // The export yields only the significant bytes, highest first. For zero it is skipped, digits
  // stays empty and the whole word is padding.
  if (!n.is_zero()) boost::multiprecision::export_bits(n, std::back_inserter(digits), 8);
  // The bound on n keeps digits at 64 bytes or fewer; one more would make this unsigned
  // subtraction wrap. For 300 the digits are 01 2c, preceded by 62 zero bytes.
  out.insert(out.end(), kWordSize - digits.size(), 0);
  out.insert(out.end(), digits.begin(), digits.end());
}

// Reads 64 bytes as an unsigned number, so callers must have checked that the whole word lies
// inside their block.
BigInt ReadWord(const std::uint8_t* word) {
  BigInt n;
  boost::multiprecision::import_bits(n, word, word + kWordSize, 8);
  return n;
}

// The bytes, then zero bytes up to the next word boundary.
void AppendPadded(std::span<const std::uint8_t> b, Bytes& out) {
  out.insert(out.end(), b.begin(), b.end());
  // The outer remainder makes a full word add nothing: 5 bytes get 59 zeros, while 64 bytes or
  // none get no padding.
  out.insert(out.end(), (kWordSize - b.size() % kWordSize) % kWordSize, 0);
}

const char* KindName(Value::Kind k) {
  switch (k) {
    case Value::Kind::kInteger:
      return "integer";
    case Value::Kind::kBool:
      return "bool";
    case Value::Kind::kAddress:
      return "address";
    case Value::Kind::kString:
      return "string";
    case Value::Kind::kBytes:
      return "bytes";
    case Value::Kind::kFixedBytes:
      return "fixed bytes";
    case Value::Kind::kList:
      return "list";
    case Value::Kind::kFunction:
      return "function";
  }
  return "value";
}

dvrl::Error CannotUse(const Value& v, const Type& t) {
  return dvrl::Err(std::string("abi: cannot use ") + KindName(v.kind) + " as type " + t.text +
                   " as argument");
}

// Shared by Encode and Decoder::At, so that the unsigned sizes range-checked on writing are the
// same ones checked on reading.
bool IsMachineSize(std::size_t bits) { return bits == 8 || bits == 16 || bits == 32 || bits == 64; }

// Declared ahead because Encode and EncodeSequence call each other for nested lists.
dvrl::Result<void> Encode(const Type& t, const Value& v, Bytes& out);

// Head and tail: static values in place, dynamic ones behind an offset counted from the start
// of this sequence.
template <class TypeAt>
dvrl::Result<void> EncodeSequence(std::size_t count, TypeAt type_at, const std::vector<Value>& vals,
                                  Bytes& out) {
  // The size of all heads must be known before the first offset can be written. The caller must
  // have checked that vals holds at least count values, as they are indexed without a test.
  std::size_t head_size = 0;
  for (std::size_t i = 0; i < count; ++i) head_size = SatAdd(head_size, type_at(i).HeadSize());
  Bytes head, tail;
  for (std::size_t i = 0; i < count; ++i) {
    const Type& t = type_at(i);
    if (t.IsDynamic()) {
      // The offset is taken before Encode makes the tail longer. For (uint256,string,string)
      // head_size is 192: a first string "hi" gets offset 192 and adds a length word and a padded
      // word to the tail, so the second string gets 192 + 128 = 320.
      AppendWord(BigInt(head_size) + tail.size(), head);
      if (auto r = Encode(t, vals[i], tail); !r) return r;
    } else if (auto r = Encode(t, vals[i], head); !r) {
      return r;
    }
  }
  // A failed value returns before this point, so a partly built sequence never reaches out.
  // Offsets count from the sequence's own start, so it can be appended at any position.
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return {};
}

dvrl::Result<void> Encode(const Type& t, const Value& v, Bytes& out) {
  switch (t.T) {
    case Kind::kUint: {
      if (v.kind != Value::Kind::kInteger) return CannotUse(v, t);
      if (v.integer < 0) {
        return dvrl::Err("abi: negatively-signed value cannot be packed into uint parameter");
      }
      // The machine sizes are read back with a range check; wider ones fill the whole word.
      std::size_t limit = IsMachineSize(t.Size) ? t.Size : kWordSize * 8;
      // msb does not accept zero, hence the first test, and negative numbers were refused above.
      // It counts from 0: for uint8, 255 has its top bit at 7 and passes, while 256 has it at 8
      // and is refused.
      if (!v.integer.is_zero() && boost::multiprecision::msb(v.integer) >= limit) {
        return CannotUse(v, t);
      }
      AppendWord(v.integer, out);
      return {};
    }
    case Kind::kInt: {
      if (v.kind != Value::Kind::kInteger) return CannotUse(v, t);
      // The two's complement range of a word is lopsided: -2^511 is accepted, +2^511 is not.
      const BigInt half = WordModulus() >> 1;
      if (v.integer >= half || v.integer < -half) return CannotUse(v, t);
      // -1 becomes 2^512 - 1, a word of 64 ff bytes. The explicit BigInt gives both branches of
      // the conditional the same type.
      AppendWord(v.integer < 0 ? BigInt(WordModulus() + v.integer) : v.integer, out);
      return {};
    }
    case Kind::kBool:
      if (v.kind != Value::Kind::kBool) return CannotUse(v, t);
      out.insert(out.end(), kWordSize - 1, 0);
      out.push_back(v.boolean ? 1 : 0);
      return {};
    case Kind::kAddress:
      if (v.kind != Value::Kind::kAddress) return CannotUse(v, t);
      // No padding is added, because an address is exactly one word long.
      out.insert(out.end(), v.address.bytes.begin(), v.address.bytes.end());
      return {};
    case Kind::kFixedBytes:
      // The length must equal the declared size exactly. The bytes then start at the left of the
      // word with zeros behind them, unlike integers, which sit at the right.
      if (v.kind != Value::Kind::kFixedBytes || v.bytes.size() != t.Size) return CannotUse(v, t);
      AppendPadded(v.bytes, out);
      return {};
    case Kind::kFunction:
      if (v.kind != Value::Kind::kFunction || v.bytes.size() != 4) return CannotUse(v, t);
      out.insert(out.end(), v.address.bytes.begin(), v.address.bytes.end());
      // The selector is placed in the last four bytes of the second word, which is where
      // Decoder::At picks it up.
      out.insert(out.end(), kWordSize - 4, 0);
      out.insert(out.end(), v.bytes.begin(), v.bytes.end());
      return {};
    case Kind::kString:
      if (v.kind != Value::Kind::kString) return CannotUse(v, t);
      // The length counts bytes, not characters, and leaves out the padding that follows.
      AppendWord(BigInt(v.text.size()), out);
      AppendPadded(common::AsBytes(v.text), out);
      return {};
    case Kind::kBytes:
      if (v.kind != Value::Kind::kBytes) return CannotUse(v, t);
      AppendWord(BigInt(v.bytes.size()), out);
      AppendPadded(v.bytes, out);
      return {};
    case Kind::kSlice:
      if (v.kind != Value::Kind::kList) return CannotUse(v, t);
      // The element count precedes the sequence, so the offsets inside it are counted from just
      // after this word. Decoder::Prefixed relies on the same origin.
      AppendWord(BigInt(v.items.size()), out);
      return EncodeSequence(
          v.items.size(), [&](std::size_t) -> const Type& { return *t.Elem; }, v.items, out);
    case Kind::kArray:
      // A fixed array carries no length word, so a wrong number of items could not be noticed by
      // the reader and has to be refused here.
      if (v.kind != Value::Kind::kList || v.items.size() != t.Size) return CannotUse(v, t);
      return EncodeSequence(
          v.items.size(), [&](std::size_t) -> const Type& { return *t.Elem; }, v.items, out);
    case Kind::kTuple:
      if (v.kind != Value::Kind::kList || v.items.size() != t.TupleElems.size()) {
        return CannotUse(v, t);
      }
      return EncodeSequence(
          v.items.size(), [&](std::size_t i) -> const Type& { return t.TupleElems[i]; }, v.items,
          out);
  }
  return CannotUse(v, t);
}

// need is a big integer because a length claimed by the data may not fit in size_t.
std::string LengthInsufficient(std::size_t have, const BigInt& need) {
  return "abi: cannot marshal in to go type: length insufficient " + std::to_string(have) +
         " require " + need.str();
}

// Reads values out of one block of untrusted data. Every position is checked against the block
// before it is read, and the number of values is capped.
class Decoder {
 public:
  // Decodes the value whose head is at pos. Offsets found there count from the start of block, not
  // from pos, so each nested sequence is given its own subspan. Every value costs one unit of the
  // budget, lists included.
  dvrl::Result<Value> At(std::span<const std::uint8_t> block, std::size_t pos, const Type& t) {
    if (budget_ == 0) return dvrl::Err("abi: too many values in data");
    --budget_;
    // A dynamic type needs only its offset word at this point, a static one its whole head, so the
    // fixed-position reads below stay inside block. A sum that overflows saturates and fails the
    // comparison.
    std::size_t need = SatAdd(pos, t.IsDynamic() ? kWordSize : t.HeadSize());
    if (need > block.size()) return dvrl::Err(LengthInsufficient(block.size(), BigInt(need)));
    const std::uint8_t* word = block.data() + pos;

    switch (t.T) {
      case Kind::kString:
      case Kind::kBytes:
      case Kind::kSlice:
        return Prefixed(block, ReadWord(word), t);
      case Kind::kArray:
      case Kind::kTuple: {
        // Static elements lie in place, so the sequence starts at pos itself with no offset to
        // follow.
        if (!t.IsDynamic()) return Sequence(block.subspan(pos), t);
        BigInt offset = ReadWord(word);
        // An offset equal to the block size passes and gives an empty block, in which the first
        // element that needs bytes fails. The check also makes the narrowing to size_t below
        // exact.
        if (offset > block.size()) {
          return dvrl::Err("abi: cannot marshal in to go slice: offset " + offset.str() +
                           " would go over slice boundary (len=" + std::to_string(block.size()) +
                           ")");
        }
        return Sequence(block.subspan(static_cast<std::size_t>(offset)), t);
      }
      case Kind::kUint: {
        BigInt n = ReadWord(word);
        if (IsMachineSize(t.Size) && !n.is_zero() && boost::multiprecision::msb(n) >= t.Size) {
          return dvrl::Err("abi: improperly encoded uint" + std::to_string(t.Size) + " value");
        }
        return Value::Integer(std::move(n));
      }
      case Kind::kInt: {
        BigInt n = ReadWord(word);
        // Bit 511 is the sign. A word of all ff bytes reads as 2^512 - 1 and becomes -1.
        if (boost::multiprecision::bit_test(n, kWordSize * 8 - 1)) n -= WordModulus();
        return Value::Integer(std::move(n));
      }
      case Kind::kBool: {
        // Only two words are accepted as a bool: 63 zero bytes followed by either 0 or 1.
        bool clean = std::all_of(word, word + kWordSize - 1, [](std::uint8_t b) { return b == 0; });
        if (!clean || word[kWordSize - 1] > 1) {
          return dvrl::Err("abi: improperly encoded boolean value");
        }
        return Value::Bool(word[kWordSize - 1] == 1);
      }
      case Kind::kAddress: {
        common::Address a;
        std::memcpy(a.bytes.data(), word, kWordSize);
        return Value::Addr(a);
      }
      case Kind::kFixedBytes:
        return Value::Bytes(Bytes(word, word + t.Size), /*fixed=*/true);
      case Kind::kFunction: {
        common::Address a;
        std::memcpy(a.bytes.data(), word, kWordSize);
        Selector sel;
        std::memcpy(sel.data(), word + 2 * kWordSize - 4, 4);
        return Value::Function(a, sel);
      }
    }
    return dvrl::Err("abi: unknown type");
  }

  // The elements of a static or dynamic array or tuple, laid out as head and tail in block.
  dvrl::Result<Value> Sequence(std::span<const std::uint8_t> block, const Type& t) {
    if (t.T == Kind::kTuple) {
      return Elements(block, t.TupleElems.size(),
                      [&](std::size_t i) -> const Type& { return t.TupleElems[i]; });
    }
    return Elements(block, t.Size, [&](std::size_t) -> const Type& { return *t.Elem; });
  }

  template <class TypeAt>
  dvrl::Result<Value> Elements(std::span<const std::uint8_t> block, std::size_t count,
                               TypeAt type_at) {
    std::vector<Value> items;
    // count may come straight from the data, so the reservation is capped by the remaining budget:
    // a claimed million elements reserves room for no more than 16384.
    items.reserve(std::min(count, budget_));
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const Type& t = type_at(i);
      auto v = At(block, pos, t);
      if (!v) return dvrl::Err(v.error());
      items.push_back(std::move(v).value());
      // Moves on by the head size, not always by one word: a string takes 64 bytes here, a
      // function 128.
      pos = SatAdd(pos, t.HeadSize());
    }
    return Value::List(std::move(items));
  }

 private:
  // A length word at offset, then the bytes (string, bytes) or the elements (slice).
  dvrl::Result<Value> Prefixed(std::span<const std::uint8_t> block, const BigInt& offset,
                               const Type& t) {
    const BigInt len(block.size());
    // begin is the first byte after the length word. The sum is done in big integers, so an offset
    // near 2^512 cannot wrap around into the block.
    BigInt begin = offset + kWordSize;
    if (begin > len) {
      return dvrl::Err("abi: cannot marshal in to go slice: offset " + begin.str() +
                       " would go over slice boundary (len=" + len.str() + ")");
    }
    // begin is at least 64 and end is no smaller, so msb is not given zero here or below.
    if (boost::multiprecision::msb(begin) >= 63) {
      return dvrl::Err("abi offset larger than int64: " + begin.str());
    }
    const auto start = static_cast<std::size_t>(begin);
    // The test of begin against len has shown that the 64 bytes before begin lie inside the block.
    BigInt count = ReadWord(block.data() + start - kWordSize);
    BigInt end = begin + count;
    if (boost::multiprecision::msb(end) >= 63) {
      return dvrl::Err("abi: length larger than int64: " + end.str());
    }
    // For string and bytes, count is a number of bytes and this is the exact bound. For a slice it
    // counts elements, so the test is coarse and At still checks each element's position.
    if (end > len) return dvrl::Err(LengthInsufficient(block.size(), end));
    const auto n = static_cast<std::size_t>(count);
    auto body = block.subspan(start);
    if (t.T == Kind::kString) {
      return Value::String(std::string(reinterpret_cast<const char*>(body.data()), n));
    }
    if (t.T == Kind::kBytes) return Value::Bytes(Bytes(body.begin(), body.begin() + n));
    return Elements(body, n, [&](std::size_t) -> const Type& { return *t.Elem; });
  }

  // Shared by all nesting levels and never refilled. Unpack makes a new Decoder each time, so the
  // cap applies to one call.
  std::size_t budget_ = kMaxDecodedValues;
};

}  // namespace

dvrl::Result<std::vector<std::uint8_t>> Arguments::Pack(const std::vector<Value>& values) const {
  // Must come first, since EncodeSequence indexes values by the number of declared arguments. The
  // result holds the arguments alone, without a selector.
  if (values.size() != list.size()) {
    return dvrl::Err("argument count mismatch: got " + std::to_string(values.size()) + " for " +
                     std::to_string(list.size()));
  }
  Bytes out;
  auto r = EncodeSequence(
      list.size(), [&](std::size_t i) -> const Type& { return list[i].Type; }, values, out);
  if (!r) return dvrl::Err(r.error());
  return out;
}

dvrl::Result<std::vector<Value>> Arguments::Unpack(std::span<const std::uint8_t> data) const {
  // Encoded data is a whole number of words, so 100 bytes are refused at once, and the message
  // shows them both as text and as a byte list.
  if (data.size() % kWordSize != 0) {
    std::string text(reinterpret_cast<const char*>(data.data()), data.size());
    return dvrl::Err("abi: improperly formatted output: " + Quote(text) +
                     " - Bytes: " + common::ByteList(data));
  }
  // Without declared arguments, empty data is valid and yields an empty result.
  if (data.empty() && !list.empty()) {
    return dvrl::Err("abi: attempting to unmarshal an empty string while arguments are expected");
  }
  Decoder d;
  // The argument list is laid out like the inside of a tuple, with offsets counted from the start
  // of data, so Elements reads it directly and its items are the result.
  auto all =
      d.Elements(data, list.size(), [&](std::size_t i) -> const Type& { return list[i].Type; });
  if (!all) return dvrl::Err(all.error());
  return std::move(all.value().items);
}

}  // namespace accounts::abi
