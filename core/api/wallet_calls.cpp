// The calls that open, show and close the wallet: create, importMnemonic, importHexSeed,
// mnemonic, lock, and validAddress.
#include <string>

#include "api/call.h"
#include "common/address.h"
#include "common/strings.h"
#include "common/text.h"
#include "common/wipe.h"
#include "wallet/ml_dsa_87/wallet.h"
#include "wallet/wallet.h"

namespace api {

dvrl::Result<Value> Create(const Args&) {
  auto w = wallet::Generate(wallettype::WalletType::ML_DSA_87);
  if (!w) return dvrl::Err(w.error());
  return setWallet(std::move(w.value()));
}

// Normalizes the typed phrase before decoding it: lower case, one space between words and none at
// the ends, so " Able  BAKER " becomes "able baker". Each of the three strings that hold the
// phrase has its own wipe guard, which also covers the early return.
dvrl::Result<Value> ImportMnemonic(const Args& args) {
  std::string text = args.Text(0);
  common::WipeOnExit wipe_text(text);
  std::string lower = common::ToLowerUnicode(text);
  common::WipeOnExit wipe_lower(lower);
  std::string phrase;
  common::WipeOnExit wipe_phrase(phrase);
  auto words = common::Fields(lower);
  size_t size = 0;
  // Counts one separator per word, one more than needed, so the appends stay within the reserved
  // space. Growing the phrase instead would leave pieces of it in freed memory that the guard
  // cannot reach.
  for (auto w : words) size += w.size() + 1;
  phrase.reserve(size);
  for (auto w : words) {
    if (!phrase.empty()) phrase.push_back(' ');
    phrase.append(w);
  }
  auto w = ml_dsa_87::NewWalletFromMnemonic(phrase);
  if (!w) return dvrl::Err(codes::kMnemonic);
  return setWallet(std::make_shared<wallet::MLDSA87Wallet>(std::move(w.value())));
}

dvrl::Result<Value> ImportHexSeed(const Args& args) {
  std::string text = args.Text(0);
  common::WipeOnExit wipe_text(text);
  // A view into text, so trimming and dropping the prefix make no second copy of the seed to wipe.
  std::string_view hex = common::TrimSpace(text);
  if (hex.starts_with("0x")) hex.remove_prefix(2);
  auto w = wallet::RestoreFromSeedHex(hex);
  if (!w) return dvrl::Err(codes::kSeed);
  return setWallet(std::move(w.value()));
}

dvrl::Result<Value> Mnemonic(const Args&) {
  auto open = RequireOpenWallet();
  if (!open) return dvrl::Err(open.error());
  const ml_dsa_87::Wallet* record = wallet::InnerMLDSA87(*open.value());
  if (record == nullptr) return dvrl::Err(codes::kWalletType);
  auto phrase = record->GetMnemonic();
  if (!phrase) return dvrl::Err(phrase.error());
  Value v = std::move(phrase.value());
  // A moved-from string is valid but its content is unspecified, so whatever the source still
  // holds is wiped here.
  common::Wipe(phrase.value());
  return v;
}

dvrl::Result<Value> Lock(const Args&) {
  lockWallet();
  return Value(true);
}

dvrl::Result<Value> ValidAddress(const Args& args) {
  std::string text = args.Text(0);
  return Value(common::IsAddress(common::TrimSpace(text)));
}

}  // namespace api
