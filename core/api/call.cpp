/*
 * Carries a page call from its arguments to its answer and holds the wallet that stays open
 * between calls. Invoke looks the name up in the call table and hands the operation to Export,
 * which turns a result, an expected error or an exception into one envelope. Operations read their
 * arguments through Args and PageValue, which wipes its text when overwritten or destroyed. The
 * open wallet lives in a single static slot: setWallet fills it, lockWallet empties it, and
 * RequireOpenWallet fails until it is filled.
 */
#include "api/call.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "common/wipe.h"

namespace api {
namespace {

// The page's Number-to-text rule (shortest round-trip digits; plain notation from 1e-6 up to
// below 1e21, exponent notation outside).
std::string NumberText(double v) {
  if (std::isnan(v)) return "NaN";
  // Also catches -0, which compares equal to 0, so no sign is written.
  if (v == 0) return "0";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  std::string sign = v < 0 ? "-" : "";
  double a = std::fabs(v);
  char buf[40];
  // Tries 1 to 17 significant digits and stops at the first that reads back as the same double. 17
  // digits are enough for every finite double, so buf is right even when the loop runs out.
  for (int p = 0; p <= 16; ++p) {
    std::snprintf(buf, sizeof buf, "%.*e", p, a);
    if (std::strtod(buf, nullptr) == a) break;
  }
  // buf is "d.ddde+XX": collect the digits and the exponent.
  std::string digits;
  const char* c = buf;
  for (; *c != 'e'; ++c) {
    if (*c != '.') digits.push_back(*c);
  }
  int exp10 = std::atoi(c + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // k counts the digits and n says where the decimal point falls among them. 150 gives "15", k =
  // 2, n = 3 and one padding zero; 1.5 gives n = 1 and "1.5"; 0.05 gives "5", n = -1 and "0.05".
  const int k = static_cast<int>(digits.size());
  const int n = exp10 + 1;
  std::string out;
  if (k <= n && n <= 21) {
    out = digits + std::string(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out = digits.substr(0, static_cast<size_t>(n)) + "." + digits.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out = "0." + std::string(static_cast<size_t>(-n), '0') + digits;
  } else {
    // The sign is written apart from the magnitude because the page's form shows "+" too: 1e21 has
    // n = 22 and gives "1e+21", 1.5e-7 gives "1.5e-7".
    std::string e = (n - 1 >= 0 ? "+" : "-") + std::to_string(std::abs(n - 1));
    out = digits.substr(0, 1) + (k > 1 ? "." + digits.substr(1) : "") + "e" + e;
  }
  return sign + out;
}

std::shared_ptr<wallet::Wallet>& Slot() {
  static std::shared_ptr<wallet::Wallet> slot;
  return slot;
}

Value Failure(std::string text) {
  Value v = Value::object();
  v["ok"] = false;
  v["error"] = std::move(text);
  return v;
}

// Unexpected failures are shown unchanged by the page, so they must never look like a code.
std::string Unexpected(std::string text) {
  if (text.empty()) return "unexpected failure";
  if (text.rfind("E_", 0) == 0) return "unexpected failure: " + text;
  return text;
}

}  // namespace

PageValue& PageValue::operator=(const PageValue& other) {
  // Without this check, assigning a value to itself would wipe the text about to be copied.
  if (this != &other) {
    Clear();
    kind_ = other.kind_;
    boolean_ = other.boolean_;
    number_ = other.number_;
    text_ = other.text_;
    members_ = other.members_;
  }
  return *this;
}

PageValue& PageValue::operator=(PageValue&& other) noexcept {
  if (this != &other) {
    // Wipes the old text first, since replacing the string could free its buffer with the bytes
    // still in it.
    Clear();
    kind_ = other.kind_;
    boolean_ = other.boolean_;
    number_ = other.number_;
    text_ = std::move(other.text_);
    members_ = std::move(other.members_);
  }
  return *this;
}

PageValue::~PageValue() { Clear(); }

void PageValue::Clear() noexcept {
  common::Wipe(text_);
  // Destroying the members runs their own Clear, so nested texts are wiped too. The kind is left
  // as it was; the assignments set it afterwards.
  members_.clear();
}

const std::string& PageValue::Empty() {
  static const std::string empty;
  return empty;
}

PageValue PageValue::Null() {
  PageValue v;
  v.kind_ = Kind::kNull;
  return v;
}

PageValue PageValue::Boolean(bool b) {
  PageValue v;
  v.kind_ = Kind::kBoolean;
  v.boolean_ = b;
  return v;
}

PageValue PageValue::Number(double n) { return Number(n, NumberText(n)); }

PageValue PageValue::Number(double n, std::string text) {
  PageValue v;
  v.kind_ = Kind::kNumber;
  v.number_ = n;
  v.text_ = std::move(text);
  return v;
}

PageValue PageValue::String(std::string utf8) {
  PageValue v;
  v.kind_ = Kind::kString;
  v.text_ = std::move(utf8);
  return v;
}

PageValue PageValue::Object(Members members) {
  PageValue v;
  v.kind_ = Kind::kObject;
  v.members_ = std::move(members);
  return v;
}

PageValue PageValue::Function() {
  PageValue v;
  v.kind_ = Kind::kFunction;
  return v;
}

PageValue PageValue::Symbol() {
  PageValue v;
  v.kind_ = Kind::kSymbol;
  return v;
}

PageValue PageValue::BigInt(std::string digits) {
  PageValue v;
  v.kind_ = Kind::kBigInt;
  v.text_ = std::move(digits);
  return v;
}

std::string PageValue::Text() const {
  switch (kind_) {
    case Kind::kString:
      return text_;
    case Kind::kUndefined:
      return "<undefined>";
    case Kind::kNull:
      return "<null>";
    case Kind::kBoolean:
      return boolean_ ? "<boolean: true>" : "<boolean: false>";
    case Kind::kNumber:
      return "<number: " + text_ + ">";
    case Kind::kObject:
      return "<object>";
    case Kind::kFunction:
      return "<function>";
    case Kind::kSymbol:
      return "<symbol>";
    case Kind::kBigInt:
      return "<bigint: " + text_ + ">";
  }
  // Reached only if kind_ holds a number outside the enum.
  return "<undefined>";
}

bool PageValue::Truthy() const {
  switch (kind_) {
    case Kind::kUndefined:
    case Kind::kNull:
      return false;
    case Kind::kBoolean:
      return boolean_;
    case Kind::kNumber:
      return !(number_ == 0 || std::isnan(number_));
    case Kind::kString:
      return !text_.empty();
    case Kind::kBigInt:
      return !(text_ == "0" || text_ == "-0" || text_.empty());
    case Kind::kObject:
    case Kind::kFunction:
    case Kind::kSymbol:
      return true;
  }
  return false;
}

// The first of several equal names wins. Lookups can be chained, as a missing member yields the
// shared undefined value; a found one is a reference that lives only as long as this value.
const PageValue& PageValue::Member(std::string_view name) const {
  static const PageValue undefined;
  if (kind_ != Kind::kObject) return undefined;
  for (const auto& [key, value] : members_) {
    if (key == name) return value;
  }
  return undefined;
}

const PageValue& Args::At(size_t i) const {
  if (i >= values_.size()) {
    throw std::out_of_range("index out of range [" + std::to_string(i) + "] with length " +
                            std::to_string(values_.size()));
  }
  return values_[i];
}

Value Export(Operation op, const Args& args) noexcept {
  try {
    dvrl::Result<Value> r = op(args);
    // Expected errors pass through unaltered so the page can match their codes; only exception
    // texts go through Unexpected.
    if (!r) return Failure(r.error());
    Value v = Value::object();
    v["ok"] = true;
    v["value"] = std::move(r.value());
    return v;
  } catch (const std::exception& e) {
    return Failure(Unexpected(e.what()));
  } catch (...) {
    return Failure("unexpected failure");
  }
}

const Call* FindCall(std::string_view name) {
  for (const Call& c : CallTable()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

Value Invoke(std::string_view name, const Args& args) noexcept {
  const Call* c = FindCall(name);
  if (c == nullptr) return Failure("unknown call");
  return Export(c->op, args);
}

void WipeValue(Value& v) noexcept {
  if (v.is_string()) {
    // Takes a reference so the stored text itself is zeroed, not a copy. Member names, numbers and
    // booleans are left alone.
    common::Wipe(v.get_ref<std::string&>());
  } else if (v.is_structured()) {
    for (auto& item : v) WipeValue(item);
  }
}

// Null while locked. The pointer does not own the wallet, so don't hold it across setWallet or
// lockWallet.
wallet::Wallet* OpenWallet() { return Slot().get(); }

dvrl::Result<wallet::Wallet*> RequireOpenWallet() {
  if (!Slot()) return dvrl::Err(codes::kLocked);
  return Slot().get();
}

void wipeWallet(wallet::Wallet& w) {
  if (auto* record = wallet::InnerMLDSA87(w)) record->Wipe();
}

Value setWallet(std::shared_ptr<wallet::Wallet> w) {
  auto& slot = Slot();
  // Reopening the same wallet must not wipe it. A different one is wiped explicitly because
  // another owner may keep it alive after the slot lets go.
  if (slot && slot != w) wipeWallet(*slot);
  slot = std::move(w);
  Value v = Value::object();
  // Reads through the slot because w has been moved from; w must not be null.
  v["address"] = slot->GetAddress().String();
  return v;
}

void lockWallet() {
  auto& slot = Slot();
  // Wiping comes before the reset, which only drops this reference. Locking an empty slot does
  // nothing.
  if (slot) wipeWallet(*slot);
  slot.reset();
}

}  // namespace api
