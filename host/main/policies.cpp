/*
 * Sorts URLs into those the window may load, those passed to the desktop's browser and those
 * dropped. Both window handlers end in open_allowed_link, which asks link_admitted with the
 * configured domain and community links.
 */
#include "main/policies.h"

#include "main/config.h"
#include "shell/ipc.h"
#include "shell/opener.h"

namespace host {

bool navigation_allowed(const shell::Url& url) {
  if (url.port) return false;
  if (!url.user.empty()) return false;
  // Our shell always registers its asset scheme, so it has no http fallback origin to admit.
  return shell::is_asset_origin(url);
}

bool matches_social_link(const std::array<std::string, 5>& links, std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  for (const auto& link : links) {
    if (link == text) return true;
  }
  return false;
}

bool link_admitted(std::string_view site_domain, const std::array<std::string, 5>& community,
                   const shell::Url& url) {
  if (url.scheme != "https") return false;
  if (url.port) return false;
  if (!url.user.empty() || url.password) return false;
  if (url.host && !site_domain.empty()) {
    const std::string_view host = *url.host;
    if (host == site_domain) return true;
    // The dot check keeps lookalikes out: for "example.org", "a.example.org" passes and
    // "badexample.org" does not.
    if (host.size() > site_domain.size() + 1 && host.ends_with(site_domain) &&
        host[host.size() - site_domain.size() - 1] == '.') {
      return true;
    }
  }
  // Reached only by URLs outside the site's domain, whose own links may carry a query or fragment.
  if (url.query || url.fragment) return false;
  return matches_social_link(community, url.text);
}

void open_allowed_link(const shell::Url& url) {
  const Config& c = config();
  if (link_admitted(c.site_domain, c.community_links, url)) shell::open_url(url.text);
}

// True lets the window load the URL; false cancels the navigation.
bool navigation_policy(const shell::Url& url) {
  if (navigation_allowed(url)) return true;
  open_allowed_link(url);
  return false;
}

void new_window_policy(const shell::Url& url) { open_allowed_link(url); }

}  // namespace host
