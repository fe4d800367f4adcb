// exportKeystore: the open wallet as a keystore document under a password.
#include <string>

#include "accounts/keystore/keystore.h"
#include "api/call.h"

namespace api {

inline constexpr std::size_t kMinPasswordBytes = 8;

dvrl::Result<Value> ExportKeystore(const Args& args) {
  auto w = RequireOpenWallet();
  if (!w) return dvrl::Err(w.error());
  std::string password = args.Text(0);
  WipeOnExit wipe(password);
  if (password.size() < kMinPasswordBytes) return dvrl::Err(codes::kPwShort);
  const bool strong = args.Flag(1);
  const std::uint32_t t = strong ? keystore::kStrongT : keystore::kStandardT;
  const std::uint32_t m = strong ? keystore::kStrongM : keystore::kStandardM;
  const auto id = keystore::NewRandomUUID();
  const std::span<const std::uint8_t> pw(reinterpret_cast<const std::uint8_t*>(password.data()),
                                         password.size());
  auto doc = keystore::EncryptKey(id, *w.value(), pw, t, m, keystore::kP);
  if (!doc) return dvrl::Err(doc.error());
  return Value(std::move(doc.value()));
}

}  // namespace api
