// The update client's settings: what the compiled-in configuration holds for it, and what the
// tests fill with a loopback feed and throwaway keys.
#pragma once

#include <string>
#include <vector>

namespace updater {

// How the running build was shipped; decides the platform key and the installer.
enum class PackageKind { kUnknown, kDeb, kRpm, kAppImage };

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
};

}  // namespace updater
