// The module's entry: publishes dvrlWallet and announces it once; then serves calls from the glue.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/wire.h"
#include "common/wipe.h"

extern "C" {
// Supplied by the glue (library.js).
void dvrl_publish(const char* names_json, size_t len);
void dvrl_ready();
}

extern "C" {

// One call: name and tagged arguments in, the envelope's JSON text out (malloc'd; the glue hands
// it back through dvrl_free). The glue zeroes and frees the argument buffer itself.
__attribute__((used)) char* dvrl_call(const char* name, size_t name_len, const uint8_t* args,
                                      size_t args_len, size_t* out_len) {
  std::string answer =
      api::CallFromWire(std::string_view(name, name_len), std::span<const uint8_t>(args, args_len));
  char* out = static_cast<char*>(std::malloc(answer.size() + 1));
  if (out == nullptr) std::abort();
  std::memcpy(out, answer.data(), answer.size());
  out[answer.size()] = '\0';
  *out_len = answer.size();
  common::Wipe(answer);
  return out;
}

// Answers may hold a phrase: zeroed before the memory is given back.
__attribute__((used)) void dvrl_free(char* p, size_t len) {
  common::Wipe(p, len);
  std::free(p);
}

}  // extern "C"

int main() {
  std::string names = api::CallNamesJson();
  dvrl_publish(names.data(), names.size());
  dvrl_ready();
  // Returning keeps the runtime alive (no exit on return), so the module serves calls for the
  // life of the page.
  return 0;
}
