#include "crypto/argon2id.h"

#include <string>

extern "C" {
#include <argon2.h>
// The library's switch for wiping its block memory before freeing it (on by default).
extern int FLAG_clear_internal_memory;
}

#include "common/wipe.h"

namespace argon2 {

dvrl::Result<void> IDKey(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                         std::uint32_t t, std::uint32_t m_kib, std::uint8_t p,
                         std::span<std::uint8_t> out) {
  // The library takes non-const pointers; it reads but does not change them (no clear flags set:
  // the buffers are the caller's to wipe).
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<std::uint32_t>(out.size());
  ctx.pwd = const_cast<std::uint8_t*>(password.data());
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.t_cost = t;
  ctx.m_cost = m_kib;
  ctx.lanes = p;
  ctx.threads = 1;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  if (out.size() > UINT32_MAX || password.size() > UINT32_MAX || salt.size() > UINT32_MAX) {
    return dvrl::Err("argon2: input too long");
  }
  FLAG_clear_internal_memory = 1;
  const int rc = argon2_ctx(&ctx, Argon2_id);
  common::Wipe(&ctx, sizeof ctx);
  if (rc != ARGON2_OK) {
    common::Wipe(out.data(), out.size());
    return dvrl::Err(std::string("argon2: ") + argon2_error_message(rc));
  }
  return {};
}

}  // namespace argon2
