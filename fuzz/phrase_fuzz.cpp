// Phrase and hex-seed reading, through the calls and through the tagged argument form.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "api/call.h"
#include "api/wire.h"
#include "common/bytes.h"
#include "common/text.h"
#include "wallet/misc/mnemonic.h"

namespace {

// Either a known code or an unexpected failure; anything else is a fault.
void CheckEnvelope(const api::Value& v, const char* code) {
  if (!v.is_object() || v.size() != 2 || !v["ok"].is_boolean()) std::abort();
  if (v["ok"]) {
    if (!v["value"]["address"].is_string()) std::abort();
  } else if (v["error"] != code) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  (void)misc::MnemonicToBin(text);
  (void)common::FromHex(text);
  std::string lower = common::ToLowerUnicode(text);
  for (auto word : common::Fields(lower)) {
    if (word.empty()) std::abort();
  }

  CheckEnvelope(api::Invoke("importMnemonic", api::Args({api::PageValue::String(text)})),
                "E_MNEMONIC");
  CheckEnvelope(api::Invoke("importHexSeed", api::Args({api::PageValue::String(text)})), "E_SEED");
  api::Value valid = api::Invoke("validAddress", api::Args({api::PageValue::String(text)}));
  if (valid["ok"] != true || !valid["value"].is_boolean()) std::abort();

  // The same bytes as the glue's tagged form.
  api::Value wire = api::Value::parse(api::CallFromWire("importMnemonic", {data, size}));
  if (!wire["ok"].is_boolean()) std::abort();
  (void)api::Invoke("lock", api::Args());
  return 0;
}
