// Deterministic key generation through PQClean's randomness hook (internal to the core).
#pragma once

#include <cstdint>
#include <span>

namespace crypto::internal {

// While alive, the next PQClean draw of exactly bytes.size() bytes receives these bytes instead
// of fresh randomness; later draws are random again. The bytes must outlive the scope.
class NextDrawScope {
 public:
  explicit NextDrawScope(std::span<const uint8_t> bytes);
  NextDrawScope(const NextDrawScope&) = delete;
  NextDrawScope& operator=(const NextDrawScope&) = delete;
  ~NextDrawScope();
};

}  // namespace crypto::internal
