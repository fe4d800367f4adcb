// Semantic versions as the update feed and signatures write them: major.minor.patch with optional
// pre-release and build parts, any leading "v" dropped.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-"
  std::vector<std::string> build;  // dot-separated identifiers after "+"

  // The canonical text, without a "v".
  std::string str() const;
  bool operator==(const SemVer&) const = default;
};

// Order: numbers, then the pre-release part (none ranks above any), then the build part.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);

// Drops every leading "v"; nullopt unless the rest is a well-formed semantic version.
std::optional<SemVer> parse_semver(std::string_view text);

// The form the host hands to the page: three groups of 1 to 5 ASCII digits.
bool is_plain_version(std::string_view text);

}  // namespace updater
