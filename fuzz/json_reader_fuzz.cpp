// The core's JSON reader against the library's own: the same texts accepted, the same values
// (members compared by name, the last of a repeated name winning), and no refused member left.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json_reader.h"

namespace {

bool KeepShort(std::string_view k) { return k.size() <= 1; }

bool OnlyShortKeys(const common::Json& v) {
  if (v.is_object()) {
    for (const auto& [k, item] : v.items()) {
      if (!KeepShort(k) || !OnlyShortKeys(item)) return false;
    }
  } else if (v.is_array()) {
    for (const auto& item : v) {
      if (!OnlyShortKeys(item)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Deep texts are the reader's own test; the library's recursive comparison would overflow.
  if (size > 4096) return 0;
  auto mine = common::ReadJson(text);
  const bool accepted = nlohmann::json::accept(text.begin(), text.end());
  if (mine.ok() != accepted) __builtin_trap();
  if (!accepted) return 0;
  const auto theirs = nlohmann::json::parse(text.begin(), text.end());
  if (nlohmann::json::parse(mine.value().dump()) != theirs) __builtin_trap();
  auto filtered = common::ReadJson(text, KeepShort);
  if (!filtered || !OnlyShortKeys(filtered.value())) __builtin_trap();
  return 0;
}
