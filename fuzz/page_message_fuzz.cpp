// Messages posted to the shell's IPC handler: any page script can post one. Only a JSON object
// with this process's key and a text "cmd" passes, its arguments always an object, and the
// argument readers answer a text or an error for whatever members it holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/ipc.h"

namespace {

constexpr std::string_view kKey = "0123456789abcdefABCD";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto msg = shell::parse_page_message(text, kKey);
  if (!msg) return 0;
  if (!msg->args.is_object()) __builtin_trap();
  const auto whole = shell::Json::parse(text, nullptr, false);
  if (!whole.is_object() || whole.value("key", std::string()) != kKey ||
      whole.value("cmd", std::string()) != msg->command) {
    __builtin_trap();
  }
  for (const char* key : {"json", "name", "text", "lang"}) {
    (void)shell::arg_text(msg->args, key, msg->command);
    (void)shell::arg_optional_text(msg->args, key, msg->command);
  }
  return 0;
}
