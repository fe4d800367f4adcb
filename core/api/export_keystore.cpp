// exportKeystore: the open wallet as a keystore document under a password.
#include <string>

#include "accounts/keystore/keystore.h"
#include "api/call.h"
#include "common/bytes.h"

namespace api {

inline constexpr std::size_t kMinPasswordBytes = 8;

dvrl::Result<Value> ExportKeystore(const Args& args) {
  auto w = RequireOpenWallet();
  if (!w) return dvrl::Err(w.error());
  std::string password = args.Text(0);
  common::WipeOnExit wipe(password);
  if (password.size() < kMinPasswordBytes) return dvrl::Err(codes::kPwShort);
  const bool strong = args.Flag(1);
  const std::uint32_t t = strong ? keystore::kStrongT : keystore::kStandardT;
  const std::uint32_t m = strong ? keystore::kStrongM : keystore::kStandardM;
  const auto id = keystore::NewRandomUUID();
  auto doc = keystore::EncryptKey(id, *w.value(), common::AsBytes(password), t, m, keystore::kP);
  if (!doc) return dvrl::Err(doc.error());
  return Value(std::move(doc.value()));
}

}  // namespace api
