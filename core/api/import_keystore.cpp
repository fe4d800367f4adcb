// importKeystore: decrypts a keystore document and opens its wallet.
#include <string>

#include "accounts/keystore/keystore.h"
#include "api/call.h"
#include "common/bytes.h"

namespace api {

dvrl::Result<Value> ImportKeystore(const Args& args) {
  std::string document = args.Text(0);
  common::WipeOnExit wipe_doc(document);
  std::string password = args.Text(1);
  common::WipeOnExit wipe_pw(password);
  std::string doc_address;
  auto key = keystore::DecryptKey(document, common::AsBytes(password), &doc_address);
  if (!key) return dvrl::Err(codes::kKeystore);

  // The document's address is not covered by the encryption: compare it with the key's. A
  // refused key's wallet wipes itself when it goes out of scope.
  if (!keystore::AddressMatches(doc_address, key.value().Address)) {
    return dvrl::Err(codes::kKsAddr);
  }
  return setWallet(std::move(key.value().Wallet));
}

}  // namespace api
