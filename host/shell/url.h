// A URL as the web view hands it over: already parsed and serialised by WebKit (WHATWG rules),
// so the host is lower case and ASCII for http(s), a default port is gone and an empty password
// is dropped. Splitting that canonical text is all that is left to do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct Url {
  std::string text;  // the whole serialised URL
  std::string scheme;
  std::string user;
  std::optional<std::string> password;
  std::optional<std::string> host;  // absent for URLs without an authority (data:, mailto:)
  std::optional<int> port;
  std::string path;
  std::optional<std::string> query;     // present even when empty ("…?")
  std::optional<std::string> fragment;  // present even when empty ("…#")
};

// Splits a serialised URL; nullopt when it has no scheme or an unreadable port, or when it is not
// a whole serialised URL: a byte outside printable ASCII (a NUL above all), or an http(s) URL
// without the "/" that starts its path.
[[nodiscard]] std::optional<Url> parse_url(std::string_view text);

}  // namespace shell
