#include "shell/url.h"

#include <charconv>

namespace shell {

namespace {

// The schemes whose serialised URLs always carry a path that starts with "/".
bool is_special(std::string_view scheme) {
  for (std::string_view s : {"http", "https", "ws", "wss", "ftp", "file"}) {
    if (scheme == s) return true;
  }
  return false;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  // WebKit's serialiser writes printable ASCII only. Any other byte means the text is not the
  // URL whole: a NUL above all, at which every C-string hand-over (WebKit's to us, ours to the
  // URL opener) cuts it, so the policy would judge one address and another would be opened.
  for (const char c : text) {
    if (c < 0x21 || c > 0x7e) return std::nullopt;
  }
  Url u;
  u.text = std::string(text);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  u.scheme = std::string(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  // The fragment starts at the first "#"; a "?" after it belongs to the fragment.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    u.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
    // The serialiser percent-encodes "@" inside the user info, so the first one ends it.
    if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
      const std::string_view info = authority.substr(0, at);
      authority = authority.substr(at + 1);
      const std::size_t c = info.find(':');
      u.user = std::string(info.substr(0, c));
      if (c != std::string_view::npos) u.password = std::string(info.substr(c + 1));
    }
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
      const std::size_t end = authority.find(']');
      if (end == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, end + 1);
      const std::string_view after = authority.substr(end + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        port = after.substr(1);
      }
    } else if (const std::size_t c = authority.rfind(':'); c != std::string_view::npos) {
      host = authority.substr(0, c);
      port = authority.substr(c + 1);
    }
    u.host = std::string(host);
    if (!port.empty()) {
      int value = 0;
      const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
      if (ec != std::errc() || end != port.data() + port.size() || value < 0 || value > 65535) {
        return std::nullopt;
      }
      u.port = value;
    }
    // A special URL always has its path's "/" after the authority; text without one is a piece
    // of a URL that was cut short (at a NUL in its host or port), not the URL the page asked for.
    if (is_special(u.scheme) && !u.path.starts_with('/')) return std::nullopt;
  } else {
    u.path = std::string(rest);
  }
  return u;
}

}  // namespace shell
