/*
 * Turns version text into a SemVer, prints it back and puts two versions in order. Parsing cuts
 * the text from the right: the build part at the first "+", then the pre-release part at the first
 * "-", and what remains must be exactly three numbers. The helpers share one view of identifiers,
 * so a list that parse_idents accepted can go to compare_idents unchecked. Nothing here keeps
 * state, and bad text gives nullopt or false.
 */
#include "updater/semver.h"

#include <charconv>

namespace updater {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Gives one piece more than there are separators, empty ones included: "1..2" gives "1", "" and
// "2", and empty text gives one empty piece. Callers rely on this to refuse stray dots. The pieces
// are views into `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t pos = s.find(sep, start);
    out.push_back(s.substr(start, pos == std::string_view::npos ? s.npos : pos - start));
    if (pos == std::string_view::npos) return out;
    start = pos + 1;
  }
}

// "0" passes but "01" does not, and a value beyond 64 bits makes from_chars report an error, so it
// is refused and not wrapped.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Pre-release identifiers: numeric ones without leading zeros. Build identifiers may have them.
bool parse_idents(std::string_view s, bool pre, std::vector<std::string>& out) {
  for (std::string_view id : split(s, '.')) {
    if (id.empty()) return false;
    for (char c : id) {
      if (!ident_char(c)) return false;
    }
    if (pre && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
    out.emplace_back(id);
  }
  return true;
}

// Numeric identifiers compare as numbers and rank below alphanumeric ones; a longer list wins
// when one is a prefix of the other.
std::strong_ordering compare_idents(const std::vector<std::string>& a,
                                    const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool an = all_digits(a[i]), bn = all_digits(b[i]);
    if (an && bn) {
      // Equal-length digit strings compare as text; otherwise the shorter is smaller (no zeros
      // lead in pre-release numbers, and build numbers may be arbitrarily long).
      std::string_view x = a[i], y = b[i];
      while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
      while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() <=> y.size();
      if (auto c = x.compare(y); c != 0) return c <=> 0;
      // Reached when only leading zeros differ, as with build "1" and "01": the shorter ranks
      // lower. Without this, texts that operator== tells apart would compare as equivalent.
      if (auto c = a[i].size() <=> b[i].size(); c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i].compare(b[i]); c != 0) {
      return c <=> 0;
    }
  }
  return a.size() <=> b.size();
}

}  // namespace

std::string SemVer::str() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) s += (i == 0 ? "+" : ".") + build[i];
  return s;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its own pre-releases: 1.0.0 is greater than 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_idents(a.pre, b.pre); c != 0) return c;
  return compare_idents(a.build, b.build);
}

std::optional<SemVer> parse_semver(std::string_view text) {
  while (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  SemVer v;
  // The build part goes first because it may hold hyphens: in "1.0.0+a-b" the hyphen must not
  // start a pre-release. A bare trailing "+" is refused as an empty identifier.
  std::size_t plus = text.find('+');
  if (plus != text.npos) {
    if (!parse_idents(text.substr(plus + 1), false, v.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::size_t dash = text.find('-');
  if (dash != text.npos) {
    if (!parse_idents(text.substr(dash + 1), true, v.pre)) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  auto ma = number(parts[0]), mi = number(parts[1]), pa = number(parts[2]);
  if (!ma || !mi || !pa) return std::nullopt;
  v.major = *ma;
  v.minor = *mi;
  v.patch = *pa;
  return v;
}

bool is_plain_version(std::string_view text) {
  auto parts = split(text, '.');
  if (parts.size() != 3) return false;
  for (std::string_view p : parts) {
    // Only the shape counts, so leading zeros pass here although number() refuses them.
    if (p.size() > 5 || !all_digits(p)) return false;
  }
  return true;
}

}  // namespace updater
