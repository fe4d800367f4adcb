// Values exchanged with the contract-call encoding.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/address.h"
#include "common/hexutil.h"

namespace accounts::abi {

using BigInt = hexutil::BigInt;

// One argument or result value. Integers of every size are big integers (a uint8 result is a
// number that fits 8 bits); string bytes are taken as text without any check.
struct Value {
  enum class Kind {
    kInteger,  // int, uint
    kBool,
    kAddress,
    kString,
    kBytes,
    kFixedBytes,
    kList,      // arrays, slices and tuples, element by element
    kFunction,  // address and selector
  };

  Kind kind = Kind::kInteger;
  BigInt integer;
  bool boolean = false;
  common::Address address;
  std::string text;
  std::vector<std::uint8_t> bytes;  // bytes, fixed bytes, a function's 4-byte selector
  std::vector<Value> items;

  static Value Integer(BigInt n) {
    Value v;
    v.integer = std::move(n);
    return v;
  }
  static Value Bool(bool b) {
    Value v;
    v.kind = Kind::kBool;
    v.boolean = b;
    return v;
  }
  static Value Addr(const common::Address& a) {
    Value v;
    v.kind = Kind::kAddress;
    v.address = a;
    return v;
  }
  static Value String(std::string s) {
    Value v;
    v.kind = Kind::kString;
    v.text = std::move(s);
    return v;
  }
  static Value Bytes(std::vector<std::uint8_t> b, bool fixed = false) {
    Value v;
    v.kind = fixed ? Kind::kFixedBytes : Kind::kBytes;
    v.bytes = std::move(b);
    return v;
  }
  static Value List(std::vector<Value> items) {
    Value v;
    v.kind = Kind::kList;
    v.items = std::move(items);
    return v;
  }
  static Value Function(const common::Address& a, const std::array<std::uint8_t, 4>& selector) {
    Value v;
    v.kind = Kind::kFunction;
    v.address = a;
    v.bytes.assign(selector.begin(), selector.end());
    return v;
  }
};

}  // namespace accounts::abi
