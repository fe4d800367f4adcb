#include "api/wire.h"

#include <cstring>

#include "common/wipe.h"

namespace api {
namespace {

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}

  bool U8(uint8_t& v) {
    if (pos_ + 1 > data_.size()) return false;
    v = data_[pos_++];
    return true;
  }
  bool U32(uint32_t& v) {
    if (data_.size() - pos_ < 4) return false;
    v = static_cast<uint32_t>(data_[pos_]) | static_cast<uint32_t>(data_[pos_ + 1]) << 8 |
        static_cast<uint32_t>(data_[pos_ + 2]) << 16 | static_cast<uint32_t>(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }
  bool F64(double& v) {
    if (data_.size() - pos_ < 8) return false;
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | data_[pos_ + static_cast<size_t>(i)];
    std::memcpy(&v, &bits, sizeof v);
    pos_ += 8;
    return true;
  }
  bool Bytes(std::string& out) {
    uint32_t n = 0;
    if (!U32(n) || data_.size() - pos_ < n) return false;
    out.assign(reinterpret_cast<const char*>(data_.data() + pos_), n);
    pos_ += n;
    return true;
  }
  // A count can never exceed the bytes left, since every item takes at least one byte.
  bool Count(uint32_t& n) { return U32(n) && n <= data_.size() - pos_; }
  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

bool ReadValue(Reader& r, int depth, PageValue& out) {
  uint8_t kind = 0;
  if (!r.U8(kind)) return false;
  switch (static_cast<Kind>(kind)) {
    case Kind::kUndefined:
      out = PageValue::Undefined();
      return true;
    case Kind::kNull:
      out = PageValue::Null();
      return true;
    case Kind::kFunction:
      out = PageValue::Function();
      return true;
    case Kind::kSymbol:
      out = PageValue::Symbol();
      return true;
    case Kind::kBoolean: {
      uint8_t b = 0;
      if (!r.U8(b)) return false;
      out = PageValue::Boolean(b != 0);
      return true;
    }
    case Kind::kNumber: {
      double d = 0;
      std::string text;
      if (!r.F64(d) || !r.Bytes(text)) return false;
      out = PageValue::Number(d, std::move(text));
      return true;
    }
    case Kind::kString: {
      std::string s;
      if (!r.Bytes(s)) return false;
      out = PageValue::String(std::move(s));
      return true;
    }
    case Kind::kBigInt: {
      std::string s;
      if (!r.Bytes(s)) return false;
      out = PageValue::BigInt(std::move(s));
      return true;
    }
    case Kind::kObject: {
      uint32_t n = 0;
      if (!r.Count(n)) return false;
      if (n > 0 && depth >= kMaxWireDepth) return false;
      PageValue::Members members;
      members.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        std::string name;
        PageValue v;
        if (!r.Bytes(name) || !ReadValue(r, depth + 1, v)) return false;
        members.emplace_back(std::move(name), std::move(v));
      }
      out = PageValue::Object(std::move(members));
      return true;
    }
  }
  return false;
}

}  // namespace

dvrl::Result<Args> DecodeArgs(std::span<const uint8_t> wire) {
  Reader r(wire);
  uint32_t n = 0;
  if (!r.Count(n)) return dvrl::Err("malformed arguments");
  std::vector<PageValue> values(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (!ReadValue(r, 0, values[i])) return dvrl::Err("malformed arguments");
  }
  if (!r.AtEnd()) return dvrl::Err("malformed arguments");
  return Args(std::move(values));
}

namespace {

// An upper bound of the envelope's JSON length: a string byte takes at most six characters
// (\u00XX, or \ufffd for invalid UTF-8), so the text never has to grow while it is written.
size_t SerializedBound(const Value& v) {
  switch (v.type()) {
    case Value::value_t::string:
      return 6 * v.get_ref<const std::string&>().size() + 2;
    case Value::value_t::object: {
      size_t n = 2;
      for (const auto& [key, item] : v.items()) n += 6 * key.size() + 4 + SerializedBound(item);
      return n;
    }
    case Value::value_t::array: {
      size_t n = 2;
      for (const auto& item : v) n += 1 + SerializedBound(item);
      return n;
    }
    default:
      return 32;  // null, booleans and numbers
  }
}

// Writes the envelope into storage reserved up front: Value::dump grows its text by reallocating,
// which would leave copies of an answer (a recovery phrase) in freed memory.
// Not inlined: its writer buffers escaped text in a local that the stack wipe must reach.
[[gnu::noinline]] std::string Serialize(const Value& envelope) {
  std::string out;
  out.reserve(SerializedBound(envelope));
  // Invalid UTF-8 in an answer is replaced rather than failing the whole call.
  nlohmann::detail::serializer<Value> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                             Value::error_handler_t::replace);
  writer.dump(envelope, false, false, 0);
  return out;
}

}  // namespace

std::string CallFromWire(std::string_view name, std::span<const uint8_t> wire) noexcept {
  Value envelope;
  try {
    auto args = DecodeArgs(wire);
    if (!args) {
      envelope = Value::object();
      envelope["ok"] = false;
      envelope["error"] = args.error();
    } else {
      envelope = Invoke(name, args.value());
    }
  } catch (...) {
    // Only decoding can get here (Invoke never throws): arguments too large for the memory.
    envelope = Value::object();
    envelope["ok"] = false;
    envelope["error"] = "out of memory: the arguments are too large";
  }
  std::string out;
  try {
    out = Serialize(envelope);
  } catch (...) {
    out = R"({"ok":false,"error":"unexpected failure"})";
  }
  WipeValue(envelope);
  common::WipeStack();
  return out;
}

std::string CallNamesJson() {
  Value names = Value::array();
  for (const Call& c : CallTable()) names.push_back(c.name);
  return names.dump();
}

}  // namespace api
