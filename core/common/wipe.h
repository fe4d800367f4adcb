// Zeroing of secret buffers that the compiler may not elide.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace common {

// Overwrites n bytes at p with zeros; never optimised away.
void Wipe(void* p, std::size_t n) noexcept;

// Deeper than any frame the core's calls leave behind (PQClean's key generation and signing take
// about 130 KiB).
inline constexpr std::size_t kStackWipeBytes = 192 * 1024;

// Zeroes the stack below the caller, where the frames of functions that have just returned lay:
// library code (PQClean, the JSON writer) leaves secrets in locals it never clears.
void WipeStack() noexcept;

// Zeroes the whole allocation, spare capacity included (a shortened or moved-from text keeps
// its old bytes there), then empties the string.
inline void Wipe(std::string& s) noexcept {
  s.resize(s.capacity());
  Wipe(s.data(), s.size());
  s.clear();
}

template <class T>
inline void Wipe(std::vector<T>& v) noexcept {
  v.resize(v.capacity());
  Wipe(v.data(), v.size() * sizeof(T));
  v.clear();
}

// Wipes a string or byte vector holding a secret when the scope ends, whichever way it ends.
template <class Buffer>
class WipeOnExit {
 public:
  explicit WipeOnExit(Buffer& b) : b_(b) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { Wipe(b_); }

 private:
  Buffer& b_;
};

}  // namespace common
