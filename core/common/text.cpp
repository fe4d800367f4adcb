#include "common/text.h"

#include <utf8proc.h>

namespace common {
namespace {

constexpr int32_t kReplacement = 0xFFFD;

// As DecodeCodePoint, with invalid bytes read as U+FFFD one byte at a time.
int32_t Next(std::string_view s, size_t& len) {
  const int32_t cp = DecodeCodePoint(s, len);
  return cp < 0 ? kReplacement : cp;
}

}  // namespace

int32_t DecodeCodePoint(std::string_view s, size_t& len) {
  utf8proc_int32_t cp = 0;
  const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                              static_cast<utf8proc_ssize_t>(s.size()), &cp);
  if (n <= 0) {
    len = 1;
    return -1;
  }
  len = static_cast<size_t>(n);
  return cp;
}

bool IsSpace(int32_t cp) {
  if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85) return true;
  if (cp < 0x80) return false;
  utf8proc_category_t c = utf8proc_category(cp);
  return c == UTF8PROC_CATEGORY_ZS || c == UTF8PROC_CATEGORY_ZL || c == UTF8PROC_CATEGORY_ZP;
}

std::string_view GeneralCategory(int32_t cp) { return utf8proc_category_string(cp); }

std::string ToLowerUnicode(std::string_view s) {
  std::string out;
  // Lower-casing grows a code point by at most half its size; reserving enough keeps the
  // (possibly secret) text from being copied around by reallocation.
  out.reserve(s.size() + s.size() / 2 + 4);
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    int32_t cp = Next(s.substr(i), len);
    i += len;
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t n = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t word = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    bool space = IsSpace(Next(s.substr(i), len));
    if (space && word != std::string_view::npos) {
      out.push_back(s.substr(word, i - word));
      word = std::string_view::npos;
    } else if (!space && word == std::string_view::npos) {
      word = i;
    }
    i += len;
  }
  if (word != std::string_view::npos) out.push_back(s.substr(word));
  return out;
}

}  // namespace common
