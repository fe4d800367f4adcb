// HTTPS GET over libcurl for the feed and the download. Plain HTTP is refused, redirects stay on
// https, certificates and host names are always checked against the system store (or the one
// named by CURL_CA_BUNDLE / SSL_CERT_FILE / SSL_CERT_DIR), and the standard proxy variables apply.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dvrl/result.h"

namespace updater {

struct HttpResponse {
  long status = 0;
  std::vector<unsigned char> body;
};

inline constexpr std::size_t kMaxFeedBytes = 1 << 20;
inline constexpr std::size_t kMaxDownloadBytes = std::size_t{1} << 30;

// A transport failure (refused scheme, DNS, TLS, connection, size cap) is an error; any HTTP
// status is a response.
[[nodiscard]] dvrl::Result<HttpResponse> https_get(const std::string& url,
                                                   const std::string& accept,
                                                   std::size_t max_bytes);

}  // namespace updater
