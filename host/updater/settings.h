// The update client's settings: what the compiled-in configuration holds for it, and what the
// tests fill with a loopback feed and throwaway keys.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace updater {

// How the running build was shipped; decides the platform key and the installer.
enum class PackageKind { kUnknown, kDeb, kRpm, kAppImage };

// When a transfer gives up. A download that cannot keep a modest average rate fails in bounded
// time instead of holding the install (and the check it suspends) for good.
struct TransferLimits {
  // Time to connect, shake hands and get going before the average counts.
  std::chrono::seconds grace{60};
  // After the grace, bytes received since the request began divided by the time it has run must
  // stay at or above this: 16 KiB/s (128 kbit/s, a poor mobile link) still brings a 17 MB
  // package in under 20 minutes and the largest allowed one (1 GiB) in 18.2 hours.
  std::uint64_t min_average_bytes_per_second = 16 * 1024;
  // The overall bound, whatever the rate: the largest allowed download at the minimum rate, with
  // room to spare.
  std::chrono::seconds max_time{20 * 3600};
};

struct Settings {
  // Feed addresses, tried in order (the product has one). Only https is ever requested.
  std::vector<std::string> endpoints;
  // The signing key: base64 of a minisign public-key file (comment line and key line).
  std::string pubkey;
  // A signature's trusted comment must name the version it was signed for.
  bool require_signed_version = true;
  // The running version, compared with the feed's.
  std::string current_version;
  PackageKind package_kind = PackageKind::kUnknown;
  // The file an AppImage build replaces. Empty: the APPIMAGE environment variable names it.
  std::string appimage_path;
  TransferLimits limits;
};

}  // namespace updater
