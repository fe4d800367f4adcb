// The call table: every call the page can make on dvrlWallet. Each operation lives in its own
// file under core/api/; add its declaration and its row here.
#include "api/call.h"

namespace api {

dvrl::Result<Value> Create(const Args& args);
dvrl::Result<Value> ImportMnemonic(const Args& args);
dvrl::Result<Value> ImportHexSeed(const Args& args);
dvrl::Result<Value> Mnemonic(const Args& args);
dvrl::Result<Value> Lock(const Args& args);
dvrl::Result<Value> ValidAddress(const Args& args);
dvrl::Result<Value> ImportKeystore(const Args& args);
dvrl::Result<Value> ExportKeystore(const Args& args);
dvrl::Result<Value> ToPlanck(const Args& args);
dvrl::Result<Value> SignTransfer(const Args& args);
dvrl::Result<Value> SignCall(const Args& args);
dvrl::Result<Value> DecodeCall(const Args& args);
dvrl::Result<Value> TokenData(const Args& args);
dvrl::Result<Value> TokenResult(const Args& args);

namespace {

constexpr Call kCalls[] = {
    {"create", Create},
    {"importMnemonic", ImportMnemonic},
    {"importHexSeed", ImportHexSeed},
    {"mnemonic", Mnemonic},
    {"lock", Lock},
    {"validAddress", ValidAddress},
    {"importKeystore", ImportKeystore},
    {"exportKeystore", ExportKeystore},
    {"toPlanck", ToPlanck},
    {"signTransfer", SignTransfer},
    {"signCall", SignCall},
    {"decodeCall", DecodeCall},
    {"tokenData", TokenData},
    {"tokenResult", TokenResult},
};

}  // namespace

std::span<const Call> CallTable() { return kCalls; }

}  // namespace api
