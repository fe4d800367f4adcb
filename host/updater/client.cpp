/*
 * Turns a release feed into an installed package in two separate passes. check() walks the
 * configured endpoints, expands the placeholders in each address, fetches the body and has
 * read_release() turn it into a CheckOutcome, which carries an UpdateRecord when a newer version
 * is offered. download_and_install() later takes that record, streams its URL into a staging file
 * and installs it once verify_package() has accepted the signature. No state is kept here between
 * the passes: the record carries the signature and the version that the second pass checks
 * against.
 */
#include "updater/client.h"

#include "updater/http.h"
#include "updater/install.h"
#include "updater/minisign.h"
#include "updater/semver.h"

namespace updater {
namespace {

using Json = nlohmann::json;

// Also a marker: check() compares an error with this text to tell an unreadable feed, where the
// next endpoint is tried, from an error that ends the check.
constexpr const char* kFeedError = "Could not fetch a valid release JSON from the remote";

const char* arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

const char* kind_name(PackageKind kind) {
  switch (kind) {
    case PackageKind::kDeb:
      return "deb";
    case PackageKind::kRpm:
      return "rpm";
    case PackageKind::kAppImage:
      return "appimage";
    case PackageKind::kUnknown:
      break;
  }
  // Null stands for an unknown kind; platform_keys() then leaves out the longer key and
  // expand_endpoint() writes "unknown".
  return nullptr;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a value that itself contains the placeholder is
  // not expanded again. An empty `from` would match at each position and never finish.
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != s.npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
}

// Reads exactly n decimal digits. A range past the end answers false instead of reading there;
// after false, `out` may hold a partial number.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// RFC 3339 date-time: YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM).
bool is_rfc3339(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The length test must stand before the direct indexing: 20 characters cover the 19 of date and
  // time plus at least one for the zone.
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) ||
      s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se)) {
    return false;
  }
  // February is listed with 29 days, so the test below turns that day away outside leap years:
  // 2000 has it (divisible by 400), 1900 does not.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap)) {
    return false;
  }
  // Second 60 is let through because RFC 3339 allows leap seconds.
  if (h > 23 || mi > 59 || se > 60) return false;
  std::size_t pos = 19;
  if (s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  // The text ended after the fraction, without the required zone.
  if (pos == s.size()) return false;
  if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size();
  int oh, om;
  // An offset such as +02:00 is exactly six characters and must end the text; testing that first
  // keeps the index of its colon in range.
  return (s[pos] == '+' || s[pos] == '-') && pos + 6 == s.size() && digits(s, pos + 1, 2, oh) &&
         s[pos + 3] == ':' && digits(s, pos + 4, 2, om) && oh <= 23 && om <= 59;
}

CheckOutcome fail(std::string text) {
  return {CheckOutcome::Kind::kError, std::nullopt, std::move(text)};
}

// An optional member: absent or null is no value; any type but a string makes the feed unreadable.
bool optional_text(const Json& obj, const char* key, std::optional<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

std::vector<std::string> platform_keys(const Settings& settings) {
  std::string base = std::string("linux-") + arch();
  std::vector<std::string> keys;
  // The more specific key goes first, as read_release() takes the first match: a deb build on
  // x86_64 looks up linux-x86_64-deb, then linux-x86_64. The base key is added in either case, so
  // the list is never empty.
  if (const char* kind = kind_name(settings.package_kind)) keys.push_back(base + "-" + kind);
  keys.push_back(base);
  return keys;
}

std::string expand_endpoint(std::string url, const Settings& settings) {
  const char* kind = kind_name(settings.package_kind);
  const std::pair<const char*, std::string> vars[] = {
      {"current_version", settings.current_version},
      {"target", "linux"},
      {"arch", arch()},
      {"bundle_type", kind != nullptr ? kind : "unknown"},
  };
  for (const auto& [name, value] : vars) {
    static constexpr std::pair<const char*, const char*> kBraces[] = {
        {"{{", "}}"}, {"%7B%7B", "%7D%7D"}, {"%7b%7b", "%7d%7d"}};
    for (const auto& [open, close] : kBraces) {
      replace_all(url, std::string(open) + name + close, value);
    }
  }
  return url;
}

CheckOutcome read_release(const std::string& body, const Settings& settings) {
  // With exceptions turned off, malformed JSON comes back as a discarded value.
  Json feed = Json::parse(body, nullptr, false);
  if (feed.is_discarded() || !feed.is_object()) return fail(kFeedError);

  const Json* version_field = nullptr;
  // "version" wins over "name", but one that is not a string is passed over and "name" is tried.
  for (const char* key : {"version", "name"}) {
    auto it = feed.find(key);
    if (it != feed.end() && it->is_string()) {
      version_field = &*it;
      break;
    }
  }
  if (version_field == nullptr) return fail(kFeedError);
  auto offered = parse_semver(version_field->get<std::string>());
  if (!offered) return fail(kFeedError);

  UpdateRecord rec;
  // Checked before the versions are compared, so a malformed date makes the feed unreadable even
  // when it offers nothing newer.
  if (!optional_text(feed, "notes", rec.notes) || !optional_text(feed, "pub_date", rec.pub_date) ||
      (rec.pub_date && !is_rfc3339(*rec.pub_date))) {
    return fail(kFeedError);
  }
  auto platforms = feed.find("platforms");
  if (platforms != feed.end() && !platforms->is_null() && !platforms->is_object()) {
    return fail(kFeedError);
  }

  auto current = parse_semver(settings.current_version);
  // This text differs from kFeedError, so check() stops here: another endpoint could not change
  // the running version.
  if (!current) return fail("the running version is not a semantic version");
  // An equal or older version is no update, so a feed cannot offer a downgrade.
  if (!(*offered > *current)) return {CheckOutcome::Kind::kNoUpdate, std::nullopt, {}};

  // A `platforms` object takes precedence over top-level `url` and `signature` members; an absent
  // or null one selects the flat form below.
  if (platforms != feed.end() && platforms->is_object()) {
    auto keys = platform_keys(settings);
    const Json* entry = nullptr;
    for (const auto& key : keys) {
      auto it = platforms->find(key);
      if (it != platforms->end()) {
        entry = &*it;
        rec.platform_key = key;
        break;
      }
    }
    if (entry == nullptr) {
      std::string text;
      if (keys.size() == 1) {
        text = "the platform `" + keys[0] + "` was not found in the response `platforms` object";
      } else {
        text = "none of the platforms";
        for (std::size_t i = 0; i < keys.size(); ++i) text += (i ? ", `" : " `") + keys[i] + "`";
        text += " was found in the response `platforms` object";
      }
      return {CheckOutcome::Kind::kPlatformNotFound, std::nullopt, text};
    }
    // Presence is tested before each operator[], which on a const object requires the key to
    // exist. A malformed entry is an error; the less specific key is not tried in its place.
    if (!entry->is_object() || !entry->contains("url") || !(*entry)["url"].is_string() ||
        !entry->contains("signature") || !(*entry)["signature"].is_string()) {
      return fail(kFeedError);
    }
    rec.download_url = (*entry)["url"].get<std::string>();
    rec.signature = (*entry)["signature"].get<std::string>();
  } else {
    auto url = feed.find("url");
    if (url == feed.end() || !url->is_string()) {
      return fail("the `url` field was not set on the updater response");
    }
    auto sig = feed.find("signature");
    if (sig == feed.end() || !sig->is_string()) {
      return fail("the `signature` field was not set on the updater response");
    }
    // The flat form names no platform, so the most specific key is recorded without any lookup.
    rec.platform_key = platform_keys(settings).front();
    rec.download_url = url->get<std::string>();
    rec.signature = sig->get<std::string>();
  }
  rec.current_version = settings.current_version;
  rec.version = offered->str();
  // Moved last, because the pointers and iterators used above refer into the feed.
  rec.raw_json = std::move(feed);
  return {CheckOutcome::Kind::kUpdate, std::move(rec), {}};
}

CheckOutcome check(const Settings& settings) {
  if (settings.endpoints.empty()) return fail("no update endpoint is configured");
  std::string last_error;
  for (const auto& endpoint : settings.endpoints) {
    auto resp = https_get(expand_endpoint(endpoint, settings), "application/json", kMaxFeedBytes,
                          settings.limits);
    if (!resp) {
      last_error = resp.error();
      continue;
    }
    long status = resp.value().status;
    // Handled ahead of the 2xx range: 204 has no body to parse and is a definite answer, so later
    // endpoints are not asked.
    if (status == 204) return {CheckOutcome::Kind::kNoUpdate, std::nullopt, {}};
    if (status < 200 || status > 299) {
      last_error = "status " + std::to_string(status);
      continue;
    }
    const auto& body = resp.value().body;
    CheckOutcome out = read_release(std::string(body.begin(), body.end()), settings);
    // Only an unreadable feed leads on to the next endpoint. Other errors, a missing platform and
    // no update are returned as they are.
    if (out.kind == CheckOutcome::Kind::kError && out.error == kFeedError) {
      last_error = "unreadable release JSON";
      continue;
    }
    return out;
  }
  // Just the failure of the last endpoint is reported, since each one overwrites the text before
  // it.
  return fail(std::string(kFeedError) + " (" + last_error + ")");
}

dvrl::Result<void> verify_package(const Settings& settings, const UpdateRecord& record, int fd) {
  auto key = minisign::parse_public_key(settings.pubkey);
  if (!key) return dvrl::Err(key.error());
  auto sig = minisign::parse_signature(record.signature);
  if (!sig) return dvrl::Err(sig.error());
  if (auto ok = minisign::verify_file(key.value(), sig.value(), fd); !ok) return ok;
  if (!settings.require_signed_version) return {};

  // Read only after verify_file() has accepted the signature. The view points into `sig`, which
  // must outlive it.
  std::string_view comment = sig.value().trusted_comment;
  std::optional<std::string_view> signed_version;
  // Walks the tab-separated fields and takes the first version. For "timestamp:1", a tab and
  // "version:1.2.0", the tab is at 11, 12 characters are dropped, and the next field yields
  // "1.2.0" after its 8-character prefix.
  while (true) {
    std::size_t tab = comment.find('\t');
    std::string_view field = comment.substr(0, tab);
    if (field.starts_with("version:")) {
      signed_version = field.substr(8);
      break;
    }
    if (tab == comment.npos) break;
    comment.remove_prefix(tab + 1);
  }
  if (!signed_version) {
    return dvrl::Err(
        "the signature does not name the version it was signed for, which the settings require");
  }
  auto signed_semver = parse_semver(*signed_version);
  auto offered = parse_semver(record.version);
  // Compared as parsed versions, not as text; a version that does not parse counts as a mismatch.
  if (!signed_semver || !offered || !(*signed_semver == *offered)) {
    return dvrl::Err("the signature was made for version " + std::string(*signed_version) +
                     ", not for the announced version " + record.version);
  }
  return {};
}

dvrl::Result<void> download_and_install(const Settings& settings, const UpdateRecord& record) {
  // Prepared before the download, so an unknown AppImage path or an unusable directory fails
  // before any transfer. The staging object owns the directory and descriptor, and its destructor
  // removes them on each return below.
  auto staging = Staging::prepare(settings);
  if (!staging) return dvrl::Err(staging.error());
  Staging& stage = staging.value();
  // Straight to the staging file, never whole in memory: what a mirror offers is untrusted until
  // its signature has been checked, and it may be large.
  auto status = https_get_to_file(record.download_url, "application/octet-stream",
                                  kMaxDownloadBytes, stage.fd(), stage.file(), settings.limits);
  if (!status) return dvrl::Err("download failed: " + status.error());
  // An HTTP error status still counts as a completed transfer, so its body is already in the
  // staging file and goes away with it.
  if (status.value() < 200 || status.value() > 299) {
    return dvrl::Err("Download request failed with status: " + std::to_string(status.value()));
  }
  // Must precede install(), which itself checks only the package's format, not its origin.
  if (auto ok = verify_package(settings, record, stage.fd()); !ok) return ok;
  return stage.install();
}

}  // namespace updater
