// exportKeystore: the open wallet as a keystore document under a password.
#include <string>

#include "accounts/keystore/keystore.h"
#include "api/call.h"
#include "common/bytes.h"

namespace api {

inline constexpr std::size_t kMinPasswordBytes = 8;
// Not a code: no page flow passes anything but a string, so this is a caller's fault to show as is.
inline constexpr std::string_view kErrPasswordNotText = "the password is not a text";

dvrl::Result<Value> ExportKeystore(const Args& args) {
  auto w = RequireOpenWallet();
  if (!w) return dvrl::Err(w.error());
  // Read as text, any other value is a public placeholder ("<undefined>", "<object>"): a caller's
  // slip would seal the seed under a constant anyone can guess.
  if (!args.At(0).IsString()) return dvrl::Err(std::string(kErrPasswordNotText));
  std::string password = args.Text(0);
  common::WipeOnExit wipe(password);
  if (password.size() < kMinPasswordBytes) return dvrl::Err(codes::kPwShort);
  const bool strong = args.Flag(1);
  const std::uint32_t t = strong ? keystore::kStrongT : keystore::kStandardT;
  const std::uint32_t m = strong ? keystore::kStrongM : keystore::kStandardM;
  const auto id = keystore::NewRandomUUID();
  if (!id) return dvrl::Err(id.error());
  auto doc =
      keystore::EncryptKey(id.value(), *w.value(), common::AsBytes(password), t, m, keystore::kP);
  if (!doc) return dvrl::Err(doc.error());
  return Value(std::move(doc.value()));
}

}  // namespace api
