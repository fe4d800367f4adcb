/*
 * Puts a secret on the desktop clipboard and later empties the clipboard only if that secret is
 * still there. Copying offers the text through a connection opened on first use, then keeps just a
 * keyed hash of it. Clearing takes that hash out, reads the clipboard back, hashes what it finds
 * and overwrites it on a match. The two slots have a mutex each, and where both are held the
 * hash's is taken first.
 */
#include "main/secret_clipboard.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "main/keystore_store.h"
#include "shell/clipboard.h"
#include "shell/gui_call.h"
#include "shell/primary_selection.h"

namespace host {

namespace {

constexpr std::string_view kHintTarget = "x-kde-passwordManagerHint";
constexpr std::string_view kHintValue = "secret";

class GtkClipboardConnection : public ClipboardConnection {
 public:
  explicit GtkClipboardConnection(std::unique_ptr<shell::Clipboard> clipboard)
      : clipboard_(std::move(clipboard)) {}

  bool set_secret_text(std::string_view text) override {
    return clipboard_->set_text(text, kHintTarget, kHintValue);
  }

  std::optional<std::string> read_text(std::chrono::milliseconds timeout) override {
    auto text = clipboard_->read_text(timeout);
    // Text that is not UTF-8 is wiped before it is dropped, since it may still be sensitive.
    if (text && !is_utf8(*text)) {
      sodium_memzero(text->data(), text->size());
      return std::nullopt;
    }
    return text;
  }

 private:
  std::unique_ptr<shell::Clipboard> clipboard_;
};

std::unique_ptr<ClipboardConnection> open_desktop_clipboard() {
  auto clipboard = shell::Clipboard::open();
  if (!clipboard) return nullptr;
  return std::make_unique<GtkClipboardConnection>(std::move(clipboard));
}

void wipe(std::string& s) { sodium_memzero(s.data(), s.size()); }

// Needs b from 1 to 63: with 0 the right shift would be by 64, which is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

// Opens the slot's connection when it has none; false when that fails.
bool ensure_connection(ClipboardSlot& slot) {
  // A failed open leaves the connection null, so the next operation tries again.
  if (!slot.connection && slot.open) slot.connection = slot.open();
  return slot.connection != nullptr;
}

}  // namespace

ClipboardSlot SHARED_CLIPBOARD{{}, nullptr, open_desktop_clipboard};
SecretHashSlot SECRET_HASH;

std::uint64_t siphash_cd(int c, int d, std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  const std::size_t whole = n - n % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // Builds the word with p[i] as its lowest byte, whatever the machine's byte order.
    for (int k = 7; k >= 0; --k) m = (m << 8) | p[i + k];
    s.v3 ^= m;
    for (int r = 0; r < c; ++r) s.round();
    s.v0 ^= m;
  }
  // The length's low byte fills the top byte and at most seven tail bytes fill the rest, so they
  // never overlap. For 13 bytes, whole is 8, the five left over take bits 0 to 39, and 13 sits in
  // bits 56 to 63.
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
  for (std::size_t k = 0; k < n % 8; ++k)
    last |= static_cast<std::uint64_t>(p[whole + k]) << (8 * k);
  s.v3 ^= last;
  for (int r = 0; r < c; ++r) s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  for (int r = 0; r < d; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  return siphash_cd(1, 3, k0, k1, data);
}

std::uint64_t secret_hash(std::string_view text) {
  // The key is drawn once per process and never leaves it, so a hash means nothing elsewhere.
  static const auto keys = [] {
    std::uint64_t k[2];
    // sodium_init returns 1 when it has already run, so only a negative value is a failure.
    if (sodium_init() < 0) std::abort();
    randombytes_buf(k, sizeof k);
    return std::pair<std::uint64_t, std::uint64_t>(k[0], k[1]);
  }();
  std::string input;
  // Reserving the extra byte keeps push_back from reallocating, which would leave an unwiped copy
  // of the secret in freed memory.
  input.reserve(text.size() + 1);
  input.append(text);
  input.push_back('\xff');
  const std::uint64_t h = siphash13(keys.first, keys.second, input);
  wipe(input);
  return h;
}

CommandResult copy_secret_in(ClipboardSlot& clipboard, SecretHashSlot& secret,
                             std::string_view text) {
  // The limit counts bytes, not characters: 4096 pass, 4097 are refused.
  if (text.empty() || text.size() > kSecretMaxBytes) return dvrl::Err("E_CLIP");
  {
    // This lock ends with the block, before the hash's is taken. Clearing nests them the other way
    // round, so holding both here could deadlock.
    auto lock = shell::lock_serving_gui(clipboard.mutex);
    if (!ensure_connection(clipboard)) return dvrl::Err("E_CLIP");
    if (!clipboard.connection->set_secret_text(text)) return dvrl::Err("E_CLIP");
  }
  const std::uint64_t h = secret_hash(text);
  auto lock = shell::lock_serving_gui(secret.mutex);
  // Reached only once the clipboard took the text; a failed copy leaves the earlier hash in place.
  secret.hash = h;
  return Json(nullptr);
}

dvrl::Result<void> clear_clipboard_if_ours_in(ClipboardSlot& clipboard, SecretHashSlot& secret) {
  auto secret_lock = shell::lock_serving_gui(secret.mutex);
  const std::optional<std::uint64_t> ours = secret.hash;
  // Forgotten before anything can return early, so a second call finds no hash and leaves the
  // clipboard alone.
  secret.hash.reset();
  if (!ours) return {};

  std::optional<std::string> current;
  {
    auto lock = shell::lock_serving_gui(clipboard.mutex);
    if (!ensure_connection(clipboard)) return {};
    current = clipboard.connection->read_text(kClipboardReadTimeout);
  }
  // Without readable text there is nothing to compare, so the clipboard stays as it is.
  if (!current) return {};
  const bool still_ours = secret_hash(*current) == *ours;
  wipe(*current);
  if (!still_ours) return {};

  auto lock = shell::lock_serving_gui(clipboard.mutex);
  // Goes straight to the connection because copy_secret_in refuses empty text.
  if (ensure_connection(clipboard)) (void)clipboard.connection->set_secret_text("");
  return {};
}

dvrl::Result<void> clear_clipboard_if_ours() {
  return clear_clipboard_if_ours_in(SHARED_CLIPBOARD, SECRET_HASH);
}

CommandResult copy_secret(const std::string& text) {
  return copy_secret_in(SHARED_CLIPBOARD, SECRET_HASH, text);
}

CommandResult clear_secret() {
  if (auto cleared = clear_clipboard_if_ours(); !cleared) return dvrl::Err(cleared.error());
  return Json(nullptr);
}

CommandResult guard_primary(bool on) {
  shell::guard_primary(on);
  return Json(nullptr);
}

}  // namespace host
