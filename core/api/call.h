// The core's call interface: page values, argument reading, the answer envelope, the call table
// and the one open-wallet slot. Plain C++ so that native tests exercise exactly what the module
// runs; the glue only marshals page values in and the envelope out.
//
// Errors: an operation returns its expected failures as dvrl::Err with a code of the table below
// (or a code, ": " and a detail). Anything thrown inside an operation is an unexpected failure;
// Export catches it and answers its description, which never begins with "E_". Nothing throws
// past Export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/codes.h"
#include "common/wipe.h"
#include "dvrl/result.h"
#include "wallet/wallet.h"

namespace api {

// An answer value: a text, a boolean, a record (member order kept) or null.
using Value = nlohmann::ordered_json;

// Call data longer than this is refused with "E_DATA_BIG" by the calls that read it.
inline constexpr std::size_t kMaxCallData = 49152;

// The page's value types (JavaScript's typeof, with null apart).
enum class Kind : uint8_t {
  kUndefined = 0,
  kNull = 1,
  kBoolean = 2,
  kNumber = 3,
  kString = 4,
  kObject = 5,
  kFunction = 6,
  kSymbol = 7,
  kBigInt = 8,
};

// One page value as the core sees it. Strings are held as UTF-8 and wiped on destruction, since
// arguments may be passwords, phrases or keystore documents. Objects carry their members (one
// level: a member that is itself an object has no members).
class PageValue {
 public:
  using Members = std::vector<std::pair<std::string, PageValue>>;

  PageValue() = default;  // undefined
  PageValue(const PageValue& other) = default;
  PageValue(PageValue&& other) noexcept = default;
  PageValue& operator=(const PageValue& other);
  PageValue& operator=(PageValue&& other) noexcept;
  ~PageValue();

  static PageValue Undefined() { return PageValue(); }
  static PageValue Null();
  static PageValue Boolean(bool b);
  // The text form follows the page's own number-to-text rule ("5", "1.5", "NaN", "1e+21").
  static PageValue Number(double n);
  // As the page wrote the number (the glue passes the page's own text).
  static PageValue Number(double n, std::string text);
  static PageValue String(std::string utf8);
  static PageValue Object(Members members = {});
  static PageValue Function();
  static PageValue Symbol();
  // digits: the page's decimal text of the big integer ("-12", "0").
  static PageValue BigInt(std::string digits);

  Kind kind() const { return kind_; }
  bool IsString() const { return kind_ == Kind::kString; }
  // The string's UTF-8 bytes; empty for other kinds.
  const std::string& Str() const { return IsString() ? text_ : Empty(); }
  double NumberValue() const { return number_; }

  // Reading as text: a string gives its UTF-8 text; any other value a placeholder naming its
  // type: "<undefined>", "<null>", "<boolean: true>", "<number: 5>", "<object>", "<function>",
  // "<symbol>", "<bigint: 5>".
  std::string Text() const;
  // The page's truthiness: false, 0, -0, NaN, "", 0n, null and undefined are false.
  bool Truthy() const;
  // The member by name; undefined when absent or when this value is not an object.
  const PageValue& Member(std::string_view name) const;
  const Members& members() const { return members_; }

 private:
  static const std::string& Empty();
  void Clear() noexcept;

  Kind kind_ = Kind::kUndefined;
  bool boolean_ = false;
  double number_ = 0;
  std::string text_;  // string bytes, or the number's / big integer's text
  Members members_;
};

// The page's argument list of one call.
class Args {
 public:
  Args() = default;
  explicit Args(std::vector<PageValue> values) : values_(std::move(values)) {}

  size_t size() const { return values_.size(); }
  bool Has(size_t i) const { return i < values_.size(); }
  // A required argument. A missing one is an unexpected failure: throws std::out_of_range with
  // "index out of range [i] with length n".
  const PageValue& At(size_t i) const;
  // A required text argument (At(i).Text()). The caller wipes it when it may hold a secret.
  std::string Text(size_t i) const { return At(i).Text(); }
  // An optional flag by the page's truthiness; a missing one is false.
  bool Flag(size_t i) const { return Has(i) && values_[i].Truthy(); }

 private:
  std::vector<PageValue> values_;
};

using Operation = dvrl::Result<Value> (*)(const Args& args);

struct Call {
  const char* name;
  Operation op;
};

// The call table (core/api/calls.cpp): one row per call, in table order.
std::span<const Call> CallTable();
// The row of a call by name; null when there is none.
const Call* FindCall(std::string_view name);

// Runs one operation inside the guard and builds its envelope: {"ok": true, "value": v} or
// {"ok": false, "error": text}. Never throws.
Value Export(Operation op, const Args& args) noexcept;
// The envelope of the named call; an unknown name answers a failure that is no error code.
Value Invoke(std::string_view name, const Args& args) noexcept;
// Zeroes every text inside an answer before it is dropped (answers may hold a phrase).
void WipeValue(Value& v) noexcept;

// The open-wallet slot. Calls never keep a wallet between calls; they reach it here.
wallet::Wallet* OpenWallet();
// The open-wallet rule: "E_LOCKED" when no wallet is open. Check it before reading any argument.
[[nodiscard]] dvrl::Result<wallet::Wallet*> RequireOpenWallet();
// Opens the wallet (wiping a different one it replaces) and answers {"address": checksummed}.
// Shared ownership only lets a test observe that a replaced wallet was wiped; the slot is the
// one owner in the module.
Value setWallet(std::shared_ptr<wallet::Wallet> w);
// lock: wipes and empties the slot.
void lockWallet();
// Zeroes the secrets of an ML-DSA-87 wallet in place; public key, descriptor and address stay.
void wipeWallet(wallet::Wallet& w);

}  // namespace api
