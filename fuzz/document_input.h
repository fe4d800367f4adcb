// How a fuzz input becomes a document for the targets that read one: when the first byte is even
// the rest is the document as it stands; when it is odd the rest edits a valid template, three
// bytes an edit (position in two bytes, value), so that the rules past the reader's refusals are
// reached often.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string document_from(const std::uint8_t* data, std::size_t size,
                                 const std::string& tmpl) {
  if (size == 0) return {};
  if ((data[0] & 1) == 0) return std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string doc = tmpl;
  for (std::size_t i = 1; i + 3 <= size; i += 3) {
    doc[(static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % doc.size()] =
        static_cast<char>(data[i + 2]);
  }
  return doc;
}
