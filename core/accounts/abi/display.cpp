#include "accounts/abi/display.h"

#include <utf8proc.h>

#include <cstdio>

#include "common/hexutil.h"

namespace accounts::abi {
namespace {

bool Printable(utf8proc_int32_t c) {
  if (c == ' ') return true;
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

void AppendEscape(std::string& out, const char* format, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    utf8proc_int32_t c = -1;
    utf8proc_ssize_t n =
        utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(text.size() - i), &c);
    if (n <= 0) {
      AppendEscape(out, "\\x%02x", p[i]);
      ++i;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (Printable(c)) {
          out.append(text.substr(i, static_cast<std::size_t>(n)));
        } else {
          AppendEscape(out, c < 0x10000 ? "\\u%04x" : "\\U%08x", static_cast<unsigned>(c));
        }
    }
    i += static_cast<std::size_t>(n);
  }
  return out + "\"";
}

std::string ByteList(std::span<const std::uint8_t> bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    out += std::to_string(bytes[i]);
  }
  return out + "]";
}

std::string Display(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kAddress:
      return v.address.String();
    case Value::Kind::kInteger:
      return v.integer.str();
    case Value::Kind::kBool:
      return v.boolean ? "true" : "false";
    case Value::Kind::kString:
      return Quote(v.text);
    case Value::Kind::kBytes:
      return hexutil::Encode(v.bytes);
    case Value::Kind::kFixedBytes:
      return ByteList(v.bytes);
    case Value::Kind::kFunction:
      return "[" + v.address.String() + " " + hexutil::Encode(v.bytes) + "]";
    case Value::Kind::kList: {
      std::string out = "[";
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i > 0) out += ' ';
        out += Display(v.items[i]);
      }
      return out + "]";
    }
  }
  return "";
}

}  // namespace accounts::abi
