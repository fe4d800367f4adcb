// Zeroing of secret buffers that the compiler may not elide.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace common {

// Overwrites n bytes at p with zeros; never optimised away.
void Wipe(void* p, std::size_t n) noexcept;

inline void Wipe(std::string& s) noexcept {
  Wipe(s.data(), s.size());
  s.clear();
}

template <class T>
inline void Wipe(std::vector<T>& v) noexcept {
  Wipe(v.data(), v.size() * sizeof(T));
  v.clear();
}

}  // namespace common
