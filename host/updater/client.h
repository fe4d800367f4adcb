// The update client: reads the release feed, picks this build's platform entry, and downloads,
// verifies and installs an offered release.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dvrl/result.h"
#include "updater/settings.h"

namespace updater {

// One offered release, handed back unchanged to install it.
struct UpdateRecord {
  std::string current_version;
  std::string version;  // canonical, without a leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, as the feed wrote it
  std::string platform_key;
  std::string download_url;
  std::string signature;  // base64 of a minisign signature file
  nlohmann::json raw_json;
};

struct CheckOutcome {
  enum class Kind { kUpdate, kNoUpdate, kPlatformNotFound, kError };
  Kind kind = Kind::kNoUpdate;
  std::optional<UpdateRecord> record;  // set for kUpdate
  std::string error;                   // set for kPlatformNotFound and kError
};

// Platform keys to look up, in order: linux-<arch>-<kind> (when the kind is known), linux-<arch>.
std::vector<std::string> platform_keys(const Settings& settings);

// Replaces the {{current_version}}, {{target}}, {{arch}} and {{bundle_type}} placeholders, also
// percent-encoded.
std::string expand_endpoint(std::string url, const Settings& settings);

// Reads one feed answer body (status 2xx other than 204) against the settings.
CheckOutcome read_release(const std::string& body, const Settings& settings);

// Asks the feed addresses in order; the first readable answer decides.
CheckOutcome check(const Settings& settings);

// Downloads the record's package into a private staging file on the target's file system (never
// into memory), verifies it from there and installs it by the recorded package kind. The running
// file is left as it was on any failure.
[[nodiscard]] dvrl::Result<void> download_and_install(const Settings& settings,
                                                      const UpdateRecord& record);

// Checks the file open for reading at `fd` against the configured key and the record's signature,
// and the trusted comment's "version:" field against the offered version when the settings
// require it.
[[nodiscard]] dvrl::Result<void> verify_package(const Settings& settings,
                                                const UpdateRecord& record, int fd);

}  // namespace updater
