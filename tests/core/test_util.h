// Helpers shared by the core tests: the call table and its envelopes, hex digits, contract words
// and the counting address (the bytes 00, 01, ... 3F).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "api/call.h"
#include "common/hexutil.h"

namespace testutil {

inline api::Value Call(const char* name, std::vector<api::PageValue> args = {}) {
  return api::Invoke(name, api::Args(std::move(args)));
}
inline api::Value Call(const char* name, const std::string& text) {
  return Call(name, {api::PageValue::String(text)});
}
inline api::Value Ok(api::Value v) { return api::Value{{"ok", true}, {"value", std::move(v)}}; }
inline api::Value Fail(const char* error) { return api::Value{{"ok", false}, {"error", error}}; }

inline std::string Hex(std::span<const uint8_t> b) { return hexutil::EncodeNoPrefix(b); }
inline std::vector<uint8_t> Unhex(const std::string& s) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(hexutil::DecodeNoPrefix(s, out)) << s;
  return out;
}

// One 64-byte word ending in the given hex digits.
inline std::string Word(const std::string& tail) {
  return std::string(128 - tail.size(), '0') + tail;
}

inline const std::string kCountingDigits =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
    "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f";
inline const std::string kCountingAddress =
    "Q000102030405060708090a0B0C0D0e0f101112131415161718191A1B1C1D1e1F"
    "202122232425262728292a2B2c2d2E2f303132333435363738393A3B3C3d3e3f";

}  // namespace testutil
