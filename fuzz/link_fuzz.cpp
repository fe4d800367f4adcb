// Links the page asks the window to open or load, through the URL splitter and the window's
// policies with this build's settings. A link handed to the browser must be https without a
// port or user, printable ASCII all through (a NUL would cut it between the check and the
// opener), on the maker's domain or one of the community pages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "main/config.h"
#include "main/policies.h"
#include "shell/ipc.h"
#include "shell/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = shell::parse_url(text);
  if (!url) return 0;
  if (url->text != text) __builtin_trap();
  const host::Config& c = host::config();
  const bool loads = host::navigation_allowed(*url);
  if (loads && (!shell::is_asset_origin(*url) || url->port)) __builtin_trap();
  if (!host::link_admitted(c.site_domain, c.community_links, *url)) return 0;
  if (loads) __builtin_trap();  // a page of the window is never also sent to the browser
  if (url->scheme != "https" || url->port || !url->user.empty() || url->password || !url->host) {
    __builtin_trap();
  }
  for (const char ch : url->text) {
    if (ch < 0x21 || ch > 0x7e) __builtin_trap();
  }
  const std::string_view h = *url->host;
  const std::string dotted = "." + c.site_domain;
  const bool on_site = h == c.site_domain || (h.size() > dotted.size() && h.ends_with(dotted));
  if (!on_site &&
      (url->query || url->fragment || !host::matches_social_link(c.community_links, url->text))) {
    __builtin_trap();
  }
  return 0;
}
