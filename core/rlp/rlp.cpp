/*
 * Writes RLP items straight into one growing buffer. A string's length is known up front, so its
 * header goes first; a list's length is known only once its items are in, so EndList inserts the
 * header at the remembered start and shifts the items back. Nested lists must therefore be closed
 * innermost first.
 */
#include "rlp/rlp.h"

namespace rlp {
namespace {

// Header for a payload of n bytes with the short base (0x80 strings, 0xc0 lists).
std::size_t Header(std::uint8_t* h, std::uint8_t base, std::size_t n) {
  if (n <= 55) {
    h[0] = static_cast<std::uint8_t>(base + n);
    return 1;
  }
  // Longer payloads carry their length in big-endian bytes after the first byte. For a string of
  // 1024 bytes, len collects 00 04, k is 2, and the header is b9 04 00.
  std::uint8_t len[sizeof(std::size_t)];
  std::size_t k = 0;
  for (std::size_t v = n; v != 0; v >>= 8) len[k++] = static_cast<std::uint8_t>(v);
  h[0] = static_cast<std::uint8_t>(base + 55 + k);
  for (std::size_t i = 0; i < k; ++i) h[1 + i] = len[k - 1 - i];
  return 1 + k;
}

void AppendWithHeader(Buffer& out, std::span<const std::uint8_t> b) {
  std::uint8_t h[1 + sizeof(std::size_t)];
  const std::size_t hn = Header(h, 0x80, b.size());
  out.insert(out.end(), h, h + hn);
  out.insert(out.end(), b.begin(), b.end());
}

}  // namespace

void AppendString(Buffer& out, std::span<const std::uint8_t> b) {
  if (b.size() == 1 && b[0] < 0x80) {
    out.push_back(b[0]);
    return;
  }
  AppendWithHeader(out, b);
}

void AppendFixed(Buffer& out, std::span<const std::uint8_t> b) { AppendWithHeader(out, b); }

bool AppendBig(Buffer& out, const hexutil::BigInt& n) {
  // Tested before anything is written, so a negative value leaves out unchanged.
  if (n < 0) return false;
  std::vector<std::uint8_t> be;
  boost::multiprecision::export_bits(n, std::back_inserter(be), 8, true);
  // export_bits writes one zero byte for zero; the minimal form is empty.
  std::size_t skip = 0;
  while (skip < be.size() && be[skip] == 0) ++skip;
  AppendString(out, std::span<const std::uint8_t>(be).subspan(skip));
  return true;
}

void AppendUint(Buffer& out, std::uint64_t n) {
  std::uint8_t be[8];
  std::size_t k = 0;
  for (int shift = 56; shift >= 0; shift -= 8) {
    const auto byte = static_cast<std::uint8_t>(n >> shift);
    // Leading zero bytes are skipped: 1024 becomes 04 00, and zero leaves k at 0, which encodes as
    // 0x80.
    if (k == 0 && byte == 0) continue;
    be[k++] = byte;
  }
  AppendString(out, std::span<const std::uint8_t>(be, k));
}

std::size_t StartList(const Buffer& out) { return out.size(); }

void EndList(Buffer& out, std::size_t start) {
  std::uint8_t h[1 + sizeof(std::size_t)];
  const std::size_t hn = Header(h, 0xc0, out.size() - start);
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(start), h, h + hn);
}

}  // namespace rlp
