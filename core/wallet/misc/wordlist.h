// The recovery phrase's word list.
#pragma once

#include <array>
#include <cstddef>

namespace misc {

inline constexpr size_t kWordCount = 4096;

// In ascending alphabetical order; 3 to 6 lower-case ASCII letters each.
extern const std::array<const char*, kWordCount> kWordList;

}  // namespace misc
