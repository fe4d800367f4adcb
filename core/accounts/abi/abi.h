// The contract-call encoding with 64-byte words: interface texts, packing of call data and
// unpacking of return data. Error texts are plain messages; callers replace them by their codes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/abi/type.h"
#include "accounts/abi/value.h"
#include "dvrl/result.h"

namespace accounts::abi {

using Selector = std::array<std::uint8_t, 4>;

struct Argument {
  std::string Name;
  abi::Type Type;
  bool Indexed = false;  // events only
};

// An ordered list of arguments with the encoding of a value list against it.
struct Arguments {
  std::vector<Argument> list;

  std::size_t size() const { return list.size(); }
  // Head followed by tail, without a selector.
  [[nodiscard]] dvrl::Result<std::vector<std::uint8_t>> Pack(
      const std::vector<Value>& values) const;
  // Reads one value per argument. The data must be whole words; empty data is refused when any
  // value is expected.
  [[nodiscard]] dvrl::Result<std::vector<Value>> Unpack(std::span<const std::uint8_t> data) const;
};

enum class FunctionType { kFunction, kConstructor, kFallback, kReceive };

struct Method {
  std::string Name;     // unique key in ABI::Methods
  std::string RawName;  // as written in the text
  FunctionType Type = FunctionType::kFunction;
  std::string StateMutability;
  Arguments Inputs;
  Arguments Outputs;
  std::string Display;  // "function transfer(address to, uint256 amount) returns(bool)"
  std::string Sig;      // "transfer(address,uint256)"
  Selector ID{};        // first 4 bytes of Keccak-256 over Sig
};

struct Event {
  std::string Name;
  std::string RawName;
  bool Anonymous = false;
  Arguments Inputs;
  std::string Sig;
};

struct Error {
  std::string Name;
  Arguments Inputs;
  std::string Sig;
};

struct ABI {
  Method Constructor;
  std::map<std::string, Method> Methods;
  std::map<std::string, Event> Events;
  std::map<std::string, Error> Errors;
  std::optional<Method> Fallback;
  std::optional<Method> Receive;

  // The name "" packs the constructor's inputs without a selector; any other name must be a
  // method, and the result is its selector followed by its packed inputs.
  [[nodiscard]] dvrl::Result<std::vector<std::uint8_t>> Pack(
      std::string_view name, const std::vector<Value>& values) const;
  // The outputs of a method (or the non-indexed inputs of an event), in order.
  [[nodiscard]] dvrl::Result<std::vector<Value>> Unpack(std::string_view name,
                                                        std::span<const std::uint8_t> data) const;
  // The method whose selector is the data's first 4 bytes. With shared selectors the method
  // declared first wins.
  [[nodiscard]] dvrl::Result<const Method*> MethodById(std::span<const std::uint8_t> data) const;

  // Method keys in declaration order (MethodById's search order).
  std::vector<std::string> order;
};

// Computes a method's selector from its signature.
using SelectorSource = std::function<dvrl::Result<Selector>(std::string_view sig)>;

// Reads a JSON interface text; selectors are Keccak-256 of the signatures. A text with more
// than max_named functions, events and errors together is refused as soon as the count is passed.
[[nodiscard]] dvrl::Result<ABI> JSON(
    std::string_view text, std::size_t max_named = std::numeric_limits<std::size_t>::max());
// As JSON, with the selectors taken from the given source (the built-in texts use precomputed
// constants, so that nothing is hashed for them).
[[nodiscard]] dvrl::Result<ABI> JSON(
    std::string_view text, const SelectorSource& selectors,
    std::size_t max_named = std::numeric_limits<std::size_t>::max());

// Keccak-256 of the signature, first 4 bytes.
[[nodiscard]] Selector ComputeSelector(std::string_view sig);

}  // namespace accounts::abi
