// The URL opener: hands a link to the desktop's default handler for its scheme.
#pragma once

#include <string>

namespace shell {

// Asynchronous; the outcome is not reported (the desktop may even claim success when nothing
// handles the link).
void open_url(const std::string& url);

}  // namespace shell
