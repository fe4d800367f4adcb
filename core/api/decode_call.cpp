// decodeCall: contract call data as a readable description, for showing before signing. The
// caller's interface text and the data are both untrusted: everything that goes wrong inside the
// decoding makes the call "not described" rather than a failure.
#include <algorithm>
#include <array>
#include <exception>
#include <string>

#include "accounts/abi/abi.h"
#include "accounts/abi/builtin.h"
#include "accounts/abi/display.h"
#include "api/call.h"
#include "common/hexutil.h"
#include "common/strings.h"

namespace api {
namespace {

namespace abi = accounts::abi;

constexpr std::size_t kMaxInterfaceText = 65536;
constexpr int kMaxInterfaceDepth = 6;
constexpr std::size_t kMaxMethods = 500;
constexpr std::size_t kMaxDisplayBytes = 300;
constexpr std::size_t kMaxIdentifierLength = 64;

// "^[A-Za-z_$][A-Za-z0-9_$]{0,63}$"
bool IsIdentifier(std::string_view s) {
  auto head = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
  };
  if (s.empty() || s.size() > kMaxIdentifierLength || !head(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(),
                     [&](char c) { return head(c) || (c >= '0' && c <= '9'); });
}

// The deepest bracket nesting outside JSON strings, found without parsing.
int NestingDepth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

// Cuts at the last character boundary at or before the limit and marks the cut.
std::string CutDisplay(std::string text, bool& truncated) {
  if (text.size() <= kMaxDisplayBytes) return text;
  std::size_t cut = kMaxDisplayBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  truncated = true;
  return text + "\xE2\x80\xA6";  // …
}

// Describes data (selector included) with one interface into result; false when it cannot.
// Only a canonical encoding is described: the decoded values must pack back to the same bytes.
bool Describe(const abi::ABI& iface, std::span<const uint8_t> data, const char* source,
              bool check_names, Value& result) {
  try {
    auto method = iface.MethodById(data);
    if (!method) return false;
    const abi::Method& m = *method.value();
    if (check_names) {
      if (!IsIdentifier(m.Name)) return false;
      for (const abi::Argument& a : m.Inputs.list) {
        if (!a.Name.empty() && !IsIdentifier(a.Name)) return false;
      }
    }
    auto body = data.subspan(4);
    auto values = m.Inputs.Unpack(body);
    if (!values || values.value().size() != m.Inputs.size()) return false;
    auto again = m.Inputs.Pack(values.value());
    if (!again ||
        !std::equal(again.value().begin(), again.value().end(), body.begin(), body.end())) {
      return false;
    }
    bool truncated = false;
    Value list = Value::array();
    for (std::size_t i = 0; i < m.Inputs.size(); ++i) {
      Value arg = Value::object();
      arg["name"] = m.Inputs.list[i].Name;
      arg["type"] = m.Inputs.list[i].Type.String();
      arg["value"] = CutDisplay(abi::Display(values.value()[i]), truncated);
      list.push_back(std::move(arg));
    }
    result["name"] = m.Name;
    result["signature"] = m.Sig;
    result["args"] = std::move(list);
    result["truncated"] = truncated;
    result["source"] = source;
    return true;
  } catch (...) {
    // Hostile input that breaks the decoder (or exhausts memory) leaves the call undescribed.
    return false;
  }
}

bool HasSelector(const abi::ABI& iface, std::span<const uint8_t> data) {
  return static_cast<bool>(iface.MethodById(data));
}

}  // namespace

dvrl::Result<Value> DecodeCall(const Args& args) {
  auto data = hexutil::Decode(common::TrimSpace(args.Text(0)));
  if (!data) return dvrl::Err(std::string(codes::kTxParams) + ": data");
  if (data.value().size() > kMaxCallData) return dvrl::Err(codes::kDataBig);
  const std::vector<uint8_t>& bytes = data.value();

  Value result = Value::object();
  result["selector"] = "";
  result["name"] = "";
  result["signature"] = "";
  result["args"] = Value::array();
  result["truncated"] = false;
  result["source"] = "none";
  if (bytes.size() < 4) return result;
  result["selector"] = hexutil::Encode(std::span(bytes).first(4));

  // A known selector is never looked up in the caller's text, even when it does not decode.
  const abi::ABI& known = abi::KnownCallsABI();
  if (Describe(known, bytes, "builtin", false, result) || HasSelector(known, bytes)) return result;

  if (!args.Has(1) || !args.At(1).IsString()) return result;
  const std::string& text = args.At(1).Str();
  if (text.empty() || text.size() > kMaxInterfaceText) return result;
  if (NestingDepth(text) > kMaxInterfaceDepth) return result;
  try {
    // Events and errors count towards the cap too: each costs reading like a method.
    auto site = abi::JSON(text, kMaxMethods);
    if (!site) return result;
    Describe(site.value(), bytes, "site", true, result);
  } catch (...) {
    // As in Describe: an interface text that breaks the reader is simply not used.
  }
  return result;
}

}  // namespace api
