// The window's navigation and new-window policies and the external-link allow-list: the window
// shows only the embedded page, and only https links to the maker's domain or to the five
// community pages reach the desktop's browser. URLs arrive as WebKit parsed them.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "shell/url.h"

namespace host {

// Whether the window may load the URL: only the shell's asset origin.
bool navigation_allowed(const shell::Url& url);

// Whether open_allowed_link hands the URL to the desktop's browser.
bool link_admitted(std::string_view site_domain, const std::array<std::string, 5>& community,
                   const shell::Url& url);

// True when the text, with every trailing "/" removed, equals one of the links byte for byte.
bool matches_social_link(const std::array<std::string, 5>& links, std::string_view text);

// The window's handlers. A refused navigation and every new-window request go to
// open_allowed_link; the window stays where it is and no window is ever created.
bool navigation_policy(const shell::Url& url);
void new_window_policy(const shell::Url& url);
// Hands an admitted link to the URL opener (outcome ignored); drops any other silently.
void open_allowed_link(const shell::Url& url);

}  // namespace host
