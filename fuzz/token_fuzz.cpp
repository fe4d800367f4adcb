// Token contracts and callers' interface texts are untrusted: tokenResult and decodeCall must
// answer an envelope within their bounds for any input, never trap.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "accounts/abi/abi.h"
#include "api/call.h"
#include "common/bytes.h"
#include "common/hexutil.h"

namespace {

constexpr const char* kKinds[] = {"balanceOf", "decimals", "symbol", "name", "transfer", "x"};
// Known selectors first, so that the decoder's deeper paths are reached often.
constexpr const char* kSelectors[] = {"a9059cbb", "095ea7b3", "23b872dd", "39509351", "a22cb465"};

void Require(bool ok) {
  if (!ok) std::abort();
}

void CheckTokenResult(const api::Value& v, std::string_view kind) {
  Require(v.is_object() && v.size() == 2 && v["ok"].is_boolean());
  if (!v["ok"]) {
    const std::string& e = v["error"].get_ref<const std::string&>();
    Require(e == "E_TOKEN_DATA" || e == "E_TOKEN_SYMBOL" || e == "E_TX_PARAMS");
    return;
  }
  const api::Value& value = v["value"];
  if (kind == "decimals") Require(value.is_number_unsigned() && value.get<unsigned>() <= 36);
  if (kind == "name")
    Require(value.is_string() && value.get_ref<const std::string&>().size() <= 32);
  if (kind == "symbol")
    Require(value.is_string() && value.get_ref<const std::string&>().size() <= 11);
  if (kind == "transfer") Require(value.is_boolean());
  if (kind == "balanceOf") Require(value.is_string());
}

void CheckDecodeCall(const api::Value& v) {
  Require(v.is_object() && v.size() == 2 && v["ok"].is_boolean());
  if (!v["ok"]) {
    const std::string& e = v["error"].get_ref<const std::string&>();
    Require(e == "E_TX_PARAMS: data" || e == "E_DATA_BIG");
    return;
  }
  const api::Value& d = v["value"];
  const std::string& source = d["source"].get_ref<const std::string&>();
  Require(source == "none" || source == "builtin" || source == "site");
  for (const api::Value& arg : d["args"]) {
    // 300 bytes and the 3-byte cut mark at most.
    Require(arg["value"].get_ref<const std::string&>().size() <= 303);
  }
  // The answer must be writable as the page receives it.
  (void)v.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t pick = data[1];
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::span<const uint8_t> rest_bytes(data + 2, size - 2);

  if (mode % 2 == 0) {
    // Result data as the node would send it (hex of the input), or the raw text.
    const char* kind = kKinds[pick % std::size(kKinds)];
    std::string result = mode & 2 ? std::string(rest) : hexutil::Encode(rest_bytes);
    CheckTokenResult(api::Invoke("tokenResult", api::Args({api::PageValue::String(kind),
                                                           api::PageValue::String(result)})),
                     kind);
    return 0;
  }

  // Call data and an interface text, separated by the first zero byte.
  const std::size_t cut = rest.find('\0');
  std::string_view call = rest.substr(0, cut);
  std::string_view iface =
      cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
  std::string hex = hexutil::Encode(common::AsBytes(call));
  if (mode & 2) hex.insert(2, kSelectors[pick % std::size(kSelectors)]);
  if (mode & 4) {
    // Aim at a method of the interface text, so that its types meet the data; random bytes would
    // almost never hit a selector.
    auto site = accounts::abi::JSON(iface);
    if (site && !site.value().order.empty()) {
      const auto& m = site.value().Methods.at(site.value().order[pick % site.value().order.size()]);
      hex.insert(2, hexutil::EncodeNoPrefix(m.ID));
    }
  }
  api::Args args =
      iface.empty()
          ? api::Args({api::PageValue::String(hex)})
          : api::Args({api::PageValue::String(hex), api::PageValue::String(std::string(iface))});
  CheckDecodeCall(api::Invoke("decodeCall", args));
  return 0;
}
