// Draws handed to PQClean through its randomness hook (internal to the core).
#pragma once

#include <cstdint>
#include <span>

namespace crypto::internal {

// While alive, the next PQClean draw of exactly bytes.size() bytes receives these bytes instead
// of fresh randomness; later draws come from the secure source. The bytes must outlive the scope.
class NextDrawScope {
 public:
  explicit NextDrawScope(std::span<const uint8_t> bytes);
  NextDrawScope(const NextDrawScope&) = delete;
  NextDrawScope& operator=(const NextDrawScope&) = delete;
  ~NextDrawScope();
};

// Inside a scope, after the PQClean call: true when the scope's bytes were not the draw taken,
// or a further draw failed. PQClean's output must then be discarded.
[[nodiscard]] bool TakeDrawFailure();

}  // namespace crypto::internal
