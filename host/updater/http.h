// HTTPS GET over libcurl for the feed and the download. Plain HTTP is refused, redirects stay on
// https, certificates and host names are always checked against the system store (or the one
// named by CURL_CA_BUNDLE / SSL_CERT_FILE / SSL_CERT_DIR), and the standard proxy variables apply.
// libcurl is loaded and started by the first request, not with the program: most starts never
// need it before the first update check.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dvrl/result.h"
#include "updater/settings.h"

namespace updater {

struct HttpResponse {
  long status = 0;
  std::vector<unsigned char> body;
};

inline constexpr const char* kProgramEnding = "the program is ending";

inline constexpr std::size_t kMaxFeedBytes = 1 << 20;
inline constexpr std::size_t kMaxDownloadBytes = std::size_t{1} << 30;
// A download of the largest allowed size at the minimum rate must fit in the overall bound.
static_assert(TransferLimits{}.grace.count() +
                  kMaxDownloadBytes / TransferLimits{}.min_average_bytes_per_second <
              static_cast<std::uint64_t>(TransferLimits{}.max_time.count()));

// Begins the error of a transfer that fell below the minimum average rate.
inline constexpr const char* kTooSlow = "the transfer is too slow";

// A transport failure (refused scheme, DNS, TLS, connection, size cap, `limits`) is an error; any
// HTTP status is a response.
[[nodiscard]] dvrl::Result<HttpResponse> https_get(const std::string& url,
                                                   const std::string& accept, std::size_t max_bytes,
                                                   const TransferLimits& limits = {});

// The same, writing the body to the file open for writing at `fd` as it arrives, so memory stays
// at one small buffer whatever the size offered; answers the status. A failed write to the file
// is an error that names `file_name`. On any error, what was written is to be discarded.
[[nodiscard]] dvrl::Result<long> https_get_to_file(const std::string& url,
                                                   const std::string& accept, std::size_t max_bytes,
                                                   int fd, const std::string& file_name,
                                                   const TransferLimits& limits = {});

// Before the process exits: refuses new transfers, stops those running and waits (a few seconds
// at most) until they have let go of libcurl, whose TLS library the exit tears down.
void end_transfers();
// Whether end_transfers has been called.
bool transfers_ended();

}  // namespace updater
