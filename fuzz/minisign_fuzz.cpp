// Minisign public keys and signatures as the configuration and the feed carry them (base64 of the
// whole file). Inputs whose first byte is odd are base64-encoded here first, so that the file's
// own lines are reached as well as the decoder's refusals. A signature that parses is checked
// against a small file and a fixed key: it must never verify.
#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "updater/minisign.h"

namespace {

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A small file to verify against, made once.
int data_file() {
  static const int fd = [] {
    const int f = ::memfd_create("signed", MFD_CLOEXEC);
    if (f < 0 || ::write(f, "dovrelaine", 10) != 10) __builtin_trap();
    return f;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || sodium_init() < 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = (data[0] & 1) ? base64(rest) : std::string(rest);
  if (data[0] & 1) {
    auto decoded = updater::minisign::base64_decode(text);
    if (!decoded || decoded.value() != rest) __builtin_trap();
  }
  (void)updater::minisign::parse_public_key(text);
  auto sig = updater::minisign::parse_signature(text);
  if (sig) {
    updater::minisign::PublicKey key;
    key.key_id = sig.value().key_id;
    key.key.fill(0x5a);
    if (updater::minisign::verify_file(key, sig.value(), data_file())) __builtin_trap();
  }
  return 0;
}
