// Copying a secret (a recovery phrase) to the clipboard, marked for clipboard managers, and taking
// it back later. The host remembers the copy only as a keyed 64-bit hash; the clipboard client
// holds the text while this process owns the selection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "dvrl/result.h"
#include "main/commands.h"

namespace host {

inline constexpr std::size_t kSecretMaxBytes = 4096;
inline constexpr std::chrono::milliseconds kClipboardReadTimeout{4000};

// Empties the clipboard when it still holds the last secret given to copy_secret, and forgets that
// secret either way. Callable from any thread; callers holding KS_LOCK and the keystore's file
// lock may call it (lock order: KS_LOCK, file lock, secret hash, clipboard). Fails only with an
// "E_KS_IO: " text.
[[nodiscard]] dvrl::Result<void> clear_clipboard_if_ours();

// One connection to the desktop clipboard (the CLIPBOARD selection).
class ClipboardConnection {
 public:
  virtual ~ClipboardConnection() = default;
  // Offers `text` as UTF-8 text together with the password-manager hint "secret".
  [[nodiscard]] virtual bool set_secret_text(std::string_view text) = 0;
  // The current text; none when there is no owner, no text form, invalid UTF-8 or no answer in
  // time.
  [[nodiscard]] virtual std::optional<std::string> read_text(std::chrono::milliseconds timeout) = 0;
};

using ClipboardOpener = std::function<std::unique_ptr<ClipboardConnection>()>;

// The clipboard connection slot: empty until an operation opens the connection, then kept.
struct ClipboardSlot {
  std::mutex mutex;
  std::unique_ptr<ClipboardConnection> connection;
  ClipboardOpener open;
};

// The hash of the last copied secret, or nothing.
struct SecretHashSlot {
  std::mutex mutex;
  std::optional<std::uint64_t> hash;
};

extern ClipboardSlot SHARED_CLIPBOARD;
extern SecretHashSlot SECRET_HASH;

// SipHash with c compression and d finalisation rounds; SipHash-1-3 is (1, 3).
std::uint64_t siphash_cd(int c, int d, std::uint64_t k0, std::uint64_t k1, std::string_view data);
// SipHash-1-3 of `data` under the 128-bit key (k0, k1).
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data);
// SipHash-1-3 of the text's bytes and one 0xFF byte, under a per-process random key.
std::uint64_t secret_hash(std::string_view text);

// The command bodies over given slots; copy_secret / clear_secret use the process-wide ones.
CommandResult copy_secret_in(ClipboardSlot& clipboard, SecretHashSlot& secret,
                             std::string_view text);
dvrl::Result<void> clear_clipboard_if_ours_in(ClipboardSlot& clipboard, SecretHashSlot& secret);

}  // namespace host
