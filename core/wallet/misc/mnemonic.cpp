/*
 * Regroups bits between bytes and words: three bytes are 24 bits, which make two 12-bit indexes
 * into the 4096-word list. Both directions work on such groups, so an incomplete one is refused
 * before any conversion starts.
 */
#include "wallet/misc/mnemonic.h"

#include <algorithm>

#include "common/wipe.h"
#include "wallet/misc/wordlist.h"

namespace misc {

int WordIndex(std::string_view word) {
  // The list is sorted, so a binary search is the lookup table.
  auto it = std::lower_bound(kWordList.begin(), kWordList.end(), word,
                             [](const char* w, std::string_view v) { return w < v; });
  // The search stops at the first entry not below the word, which for an absent word is its
  // neighbour or the end, hence both tests.
  if (it == kWordList.end() || std::string_view(*it) != word) return -1;
  return static_cast<int>(it - kWordList.begin());
}

dvrl::Result<std::string> BinToMnemonic(std::span<const uint8_t> bytes) {
  if (bytes.size() % 3 != 0) return dvrl::Err("byte count needs to be a multiple of 3");
  std::string out;
  // Three bytes give two words of at most six letters, each with a space: 14 characters.
  out.reserve(bytes.size() / 3 * 14);
  auto add = [&](unsigned index) {
    if (!out.empty()) out.push_back(' ');
    out += kWordList[index];
  };
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned x = bytes[i], y = bytes[i + 1], z = bytes[i + 2];
    // Bytes 12 34 56 (hex) give the indexes 0x123 and 0x456.
    add(x * 16 + (y >> 4));
    add((y & 15) * 256 + z);
  }
  return out;
}

dvrl::Result<std::vector<uint8_t>> MnemonicToBin(std::string_view phrase) {
  std::vector<std::string_view> words;
  size_t start = 0;
  while (true) {
    size_t sp = phrase.find(' ', start);
    // A doubled, leading or trailing space yields an empty word, which counts here and is not in
    // the list.
    words.push_back(phrase.substr(start, sp == std::string_view::npos ? sp : sp - start));
    if (sp == std::string_view::npos) break;
    start = sp + 1;
  }
  if (words.size() % 2 != 0) {
    return dvrl::Err("word count = " + std::to_string(words.size()) + " must be even");
  }
  std::vector<uint8_t> out;
  out.reserve(words.size() / 2 * 3);
  for (size_t i = 0; i < words.size(); i += 2) {
    int a = WordIndex(words[i]);
    int b = WordIndex(words[i + 1]);
    if (a < 0 || b < 0) {
      common::Wipe(out);
      return dvrl::Err("invalid word in mnemonic");
    }
    out.push_back(static_cast<uint8_t>(a >> 4));
    out.push_back(static_cast<uint8_t>(((a & 15) << 4) | (b >> 8)));
    out.push_back(static_cast<uint8_t>(b & 255));
  }
  return out;
}

}  // namespace misc
