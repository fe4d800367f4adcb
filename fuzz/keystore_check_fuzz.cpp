// The host's check of a keystore text from the page or the disk. Besides never trapping, its
// answer must agree with a plain reading of the same text as a JSON document: an object whose
// "crypto" is an object and whose "address" normalises to 128 lower-case hex digits, nested at
// most 128 levels deep. Edits of a valid document (document_input.h) reach the address rules often.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "document_input.h"
#include "main/keystore_store.h"

namespace {

using Json = nlohmann::json;

int depth(const Json& v) {
  if (!v.is_structured()) return 0;
  int deepest = 0;
  for (const auto& child : v) deepest = std::max(deepest, depth(child));
  return deepest + 1;
}

// The host view of the address by the plain reading, or empty when the text is refused.
std::string expected_view(std::string_view text) {
  if (text.size() > host::kKeystoreMaxBytes) return {};
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || depth(doc) > host::kKeystoreMaxDepth) return {};
  const auto crypto = doc.find("crypto");
  const auto address = doc.find("address");
  if (crypto == doc.end() || !crypto->is_object() || address == doc.end() ||
      !address->is_string()) {
    return {};
  }
  std::string_view a = address->get_ref<const std::string&>();
  while (a.starts_with("0x")) a.remove_prefix(2);
  while (a.starts_with("Q")) a.remove_prefix(1);
  std::string view;
  for (char c : a) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
    view.push_back(c);
  }
  return view.size() == host::kAddressDigits ? view : std::string();
}

const std::string kTemplate =
    R"({"address":"0x0xQQ0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef)"
    R"(0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef",)"
    R"("crypto":{"cipher":"aes-256-gcm","kdfparams":{"m":1}},"id":"x","version":1})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string doc = document_from(data, size, kTemplate);
  const std::string_view text = doc;
  const auto checked = host::validate_keystore(text);
  const std::string expected = expected_view(text);
  if (checked.ok() != !expected.empty()) __builtin_trap();
  if (checked && checked.value() != expected) __builtin_trap();
  if (!checked && checked.error() != "E_KS_INVALID" && checked.error() != "E_KS_TOO_BIG") {
    __builtin_trap();
  }
  return 0;
}
