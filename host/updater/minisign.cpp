/*
 * Parses minisign public keys and signatures and checks a file against them with libsodium. Both
 * arrive as base64 of a whole minisign text file whose key and signature lines are base64 again,
 * so the parsers decode twice and then cut the fixed-size fields out of the bytes. verify_file
 * compares the key ids first, then reads the file from its start, wherever the descriptor's offset
 * stands. It passes either the mapped bytes or their digest to verify_message, which checks the
 * data's signature and then the trusted comment's.
 */
#include "updater/minisign.h"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

namespace updater::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kKeyLineBytes = 2 + kKeyIdBytes + kPublicKeyBytes;
constexpr std::size_t kSigLineBytes = 2 + kKeyIdBytes + kSignatureBytes;

bool init_sodium() {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Splits at newlines and drops one trailing carriage return: "a\r\nb\n" gives "a" and "b", with no
// empty line after the last newline. The views point into the text, which must outlive them.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == text.npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

dvrl::Result<std::string> base64_decode(std::string_view text) {
  if (!init_sodium()) return dvrl::Err("libsodium failed to start");
  text = trim(text);
  // Four characters give three bytes, and the extra 3 covers a rest lost in the division: 56
  // characters get 45 bytes of room, cut to 42 once the length is known.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first character it cannot use without failing for
  // it, so the end must be compared as well. A line break inside the text is therefore an error.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return dvrl::Err("invalid base64 text");
  }
  out.resize(len);
  return out;
}

dvrl::Result<PublicKey> parse_public_key(std::string_view base64_file) {
  auto file = base64_decode(base64_file);
  if (!file) return dvrl::Err("invalid public key: " + file.error());
  // Stays empty when the file holds only comments and blank lines; that decodes to no bytes and
  // fails the length test below.
  std::string_view key_line;
  for (std::string_view line : lines(file.value())) {
    if (line.starts_with(kUntrusted) || trim(line).empty()) continue;
    key_line = line;
    break;
  }
  auto raw = base64_decode(key_line);
  if (!raw || raw.value().size() != kKeyLineBytes) return dvrl::Err("invalid public key");
  const std::string& b = raw.value();
  if (b[0] != 'E' || b[1] != 'd') return dvrl::Err("unsupported public key algorithm");
  PublicKey key;
  std::memcpy(key.key_id.data(), b.data() + 2, kKeyIdBytes);
  std::memcpy(key.key.data(), b.data() + 2 + kKeyIdBytes, kPublicKeyBytes);
  return key;
}

dvrl::Result<Signature> parse_signature(std::string_view base64_file) {
  auto file = base64_decode(base64_file);
  if (!file) return dvrl::Err("invalid signature: " + file.error());
  auto ls = lines(file.value());
  // Untrusted comment, signature, trusted comment, global signature.
  if (ls.size() < 4 || !ls[0].starts_with(kUntrusted) || !ls[2].starts_with(kTrusted)) {
    return dvrl::Err("invalid signature: not a minisign signature file");
  }
  for (std::size_t i = 4; i < ls.size(); ++i) {
    if (!trim(ls[i]).empty()) return dvrl::Err("invalid signature: trailing data");
  }
  auto raw = base64_decode(ls[1]);
  // The exact length is tested first, so the two letters and both copies below stay inside the
  // decoded bytes.
  if (!raw || raw.value().size() != kSigLineBytes) return dvrl::Err("invalid signature");
  const std::string& b = raw.value();
  Signature sig;
  if (b[0] == 'E' && b[1] == 'd') {
    sig.prehashed = false;
  } else if (b[0] == 'E' && b[1] == 'D') {
    sig.prehashed = true;
  } else {
    return dvrl::Err("unsupported signature algorithm");
  }
  std::memcpy(sig.key_id.data(), b.data() + 2, kKeyIdBytes);
  std::memcpy(sig.sig.data(), b.data() + 2 + kKeyIdBytes, kSignatureBytes);
  // Copied out, because the view points into the decoded file, which ends with this function.
  sig.trusted_comment = std::string(ls[2].substr(kTrusted.size()));
  auto global = base64_decode(ls[3]);
  if (!global || global.value().size() != kSignatureBytes) {
    return dvrl::Err("invalid signature: bad trusted comment signature");
  }
  std::memcpy(sig.global_sig.data(), global.value().data(), kSignatureBytes);
  return sig;
}

namespace {

// The data's part of a check: the signature over the data (legacy) or its BLAKE2b-512 digest
// (prehashed), then the trusted comment's own signature, which binds it to this signature.
dvrl::Result<void> verify_message(const PublicKey& key, const Signature& sig,
                                  std::span<const std::uint8_t> message) {
  if (crypto_sign_verify_detached(sig.sig.data(), message.data(), message.size(), key.key.data()) !=
      0) {
    return dvrl::Err("the signature does not match the downloaded data");
  }
  // The second signature covers the first signature's bytes followed by the comment text, in that
  // order, so a comment taken from another signature file fails here.
  std::vector<std::uint8_t> global(sig.sig.begin(), sig.sig.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_sig.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return dvrl::Err("the trusted comment's signature does not verify");
  }
  return {};
}

// A matching id proves nothing by itself; it gives a clear error for the wrong key before the file
// is read.
dvrl::Result<void> check_key(const PublicKey& key, const Signature& sig) {
  if (!init_sodium()) return dvrl::Err("libsodium failed to start");
  if (sig.key_id != key.key_id) {
    return dvrl::Err("the signature was made with another key than the configured one");
  }
  return {};
}

std::string read_error() {
  return std::string("cannot read the download: ") + std::strerror(errno);
}

}  // namespace

dvrl::Result<void> verify_file(const PublicKey& key, const Signature& sig, int fd) {
  if (auto ok = check_key(key, sig); !ok) return ok;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return dvrl::Err(read_error());
  const auto size = static_cast<std::size_t>(st.st_size);
  if (!sig.prehashed) {
    // Ed25519 over the message itself needs it in one piece: map it rather than copy it.
    if (size == 0) return verify_message(key, sig, {});
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return dvrl::Err(read_error());
    ::madvise(map, size, MADV_SEQUENTIAL);
    auto r = verify_message(key, sig, {static_cast<const std::uint8_t*>(map), size});
    ::munmap(map, size);
    return r;
  }
  crypto_generichash_state state;
  // Unkeyed, with the longest output. The length enters the hash itself, so the final call must
  // ask for the same one.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<std::uint8_t> buf(64 * 1024);
  // The offset moves only after a successful read, so an interrupted one is repeated at the same
  // place.
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return dvrl::Err(read_error());
    if (n == 0) break;
    crypto_generichash_update(&state, buf.data(), static_cast<std::size_t>(n));
    at += n;
  }
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return verify_message(key, sig, digest);
}

}  // namespace updater::minisign
