/*
 * Turns decoded values into text for people to read. Display picks the form by the value's kind
 * and calls itself for the items of a list, while strings go through Quote. Quote walks the text
 * one code point at a time and copies it, escapes it by name, or escapes it by number.
 */
#include "accounts/abi/display.h"

#include <cstdio>

#include "common/bytes.h"
#include "common/hexutil.h"
#include "common/text.h"

namespace accounts::abi {
namespace {

// The space and every letter, mark, number, punctuation and symbol character.
bool Printable(std::int32_t c) {
  // The space needs its own test because its category, Zs, is not among the accepted classes.
  // Other spaces, such as U+00A0, are escaped.
  if (c == ' ') return true;
  return std::string_view("LMNPS").find(common::GeneralCategory(c)[0]) != std::string_view::npos;
}

// The longest result is a backslash, U and eight digits, which with the terminator takes 11 of the
// 16 bytes.
void AppendEscape(std::string& out, const char* format, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = 0;
    const std::int32_t c = common::DecodeCodePoint(text.substr(i), n);
    if (c < 0) {
      // Only one byte is consumed, so decoding resumes right after it: the bytes ff 41 give \xff
      // and then A. The cast to unsigned char stops a negative char from widening to ffffffff.
      AppendEscape(out, "\\x%02x", static_cast<unsigned char>(text[i]));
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
          out.append(text.substr(i, n));
        } else {
          AppendEscape(out, c < 0x10000 ? "\\u%04x" : "\\U%08x", static_cast<unsigned>(c));
        }
    }
    i += n;
  }
  return out + "\"";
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
      return common::ByteList(v.bytes);
    case Value::Kind::kFunction:
      return "[" + v.address.String() + " " + hexutil::Encode(v.bytes) + "]";
    case Value::Kind::kList: {
      std::string out = "[";
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        // Items are separated by a space: a list of 1, 2 and 3 gives [1 2 3], and an empty list
        // gives [].
        if (i > 0) out += ' ';
        out += Display(v.items[i]);
      }
      return out + "]";
    }
  }
  return "";
}

}  // namespace accounts::abi
