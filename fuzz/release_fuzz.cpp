// The update feed's answer, as any server on the way could write it. The first byte picks how
// this build was shipped (the platform keys looked up); the rest is the body. An offered update
// must be newer than the running version and name one of this build's platform keys.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "updater/client.h"
#include "updater/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  updater::Settings settings;
  settings.current_version = "0.1.11";
  settings.package_kind = static_cast<updater::PackageKind>(data[0] % 4);
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  const updater::CheckOutcome out = updater::read_release(body, settings);
  if (out.kind != updater::CheckOutcome::Kind::kUpdate) {
    if (out.record) __builtin_trap();
    return 0;
  }
  if (!out.record) __builtin_trap();
  const auto& rec = *out.record;
  const auto offered = updater::parse_semver(rec.version);
  if (!offered || !(*offered > *updater::parse_semver(settings.current_version))) __builtin_trap();
  const auto keys = updater::platform_keys(settings);
  if (std::find(keys.begin(), keys.end(), rec.platform_key) == keys.end()) __builtin_trap();
  (void)rec.raw_json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
