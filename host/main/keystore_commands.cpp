/*
 * Loads, saves and deletes the single stored keystore, asking the user before an existing wallet
 * is replaced or removed. The public commands pass a default environment to the _in functions,
 * which do the work with whatever path lookup and confirmation they are given. Saving and deleting
 * take the process lock and then the file lock, and hold both while the dialog is open, so that
 * the document the user was asked about is the one acted on. Loading takes neither lock, so it
 * does not wait behind an open dialog.
 */
#include "main/keystore_commands.h"

#include "main/keystore_store.h"
#include "shell/dialogs.h"

namespace host {

KeystoreEnv default_keystore_env() {
  return {[] { return keystore_path(); },
          [](const ConfirmText& q) {
            return shell::confirm_dialog(q.title, q.message, q.ok, q.cancel);
          }};
}

CommandResult ks_load() { return ks_load_in(default_keystore_env()); }

CommandResult ks_save(const std::string& json, const std::optional<std::string>& lang) {
  return ks_save_in(default_keystore_env(), json, lang);
}

CommandResult ks_delete(const std::optional<std::string>& lang) {
  return ks_delete_in(default_keystore_env(), lang);
}

// A missing language, or a value other than exactly "vi", selects English.
bool dialog_lang_vi(const std::optional<std::string>& lang) { return lang && *lang == "vi"; }

std::string short_wallet_label(std::string_view address) {
  // Appended in place: "Q" + std::string trips g++ 12's -Wrestrict in release builds.
  std::string label = "Q";
  // The shortened form shows the first 10 and last 8 characters, so below 18 the two pieces would
  // overlap and the address is shown whole.
  if (address.size() < 18) return label.append(address);
  return label.append(address.substr(0, 10))
      .append("\u2026")
      .append(address.substr(address.size() - 8));
}

// A stored file that fails validation still gets a label, so it can be replaced after the user
// confirms.
std::string existing_wallet_or_unreadable(const dvrl::Result<std::string>& stored, bool vi) {
  if (stored) return short_wallet_label(stored.value());
  return vi ? "(tệp ví hiện có không đọc được)" : "(the existing wallet file cannot be read)";
}

ConfirmText replace_dialog_text(bool vi, std::string_view stored_label,
                                std::string_view new_label) {
  const std::string stored(stored_label), fresh(new_label);
  if (vi) {
    return {"Thay ví trên máy này?",
            "Máy này đang có ví " + stored + ".\nLưu sẽ THAY bằng ví " + fresh +
                ".\n\nChỉ đồng ý nếu chính bạn vừa tạo hoặc nhập "
                "ví. Tệp ví cũ vẫn được giữ lại trong thư "
                "mục dữ liệu của ứng dụng.",
            "Thay ví", "Hủy"};
  }
  return {
      "Replace the wallet on this computer?",
      "This computer has wallet " + stored + ".\nSaving will REPLACE it with wallet " + fresh +
          ".\n\nOnly continue if you just created or imported a wallet yourself. The old wallet "
          "file is kept in the app data folder.",
      "Replace", "Cancel"};
}

ConfirmText remove_dialog_text(bool vi, std::string_view label) {
  const std::string l(label);
  if (vi) {
    return {"Xóa ví khỏi máy này?",
            "Ví " + l +
                " sẽ bị gỡ khỏi ứng dụng. Chỉ làm khi bạn đã có "
                "cụm từ khôi phục hoặc tệp sao lưu.",
            "Xóa ví", "Hủy"};
  }
  return {"Remove wallet from this computer?",
          "Wallet " + l +
              " will be removed from the app. Only do this if you have the recovery phrase or a "
              "backup file.",
          "Remove", "Cancel"};
}

CommandResult ks_load_in(const KeystoreEnv& env) {
  auto path = env.path();
  if (!path) return dvrl::Err(path.error());
  auto stored = read_keystore(path.value());
  if (!stored) return dvrl::Err(stored.error());
  // No stored keystore is a normal state and answers null, not an error.
  if (!stored.value()) return Json(nullptr);
  auto check = validate_keystore(*stored.value());
  if (!check) return dvrl::Err(check.error());
  return Json(std::move(*stored.value()));
}

CommandResult ks_save_in(const KeystoreEnv& env, const std::string& json,
                         const std::optional<std::string>& lang) {
  // Validated before the locks are taken, so a bad document is refused without waiting. The result
  // is the new wallet's address, used in the dialog.
  auto fresh = validate_keystore(json);
  if (!fresh) return dvrl::Err(fresh.error());
  auto path = env.path();
  if (!path) return dvrl::Err(path.error());

  // ks_delete_in takes the two locks in this same order; reversing it in one place could make the
  // two wait for each other.
  std::lock_guard lock(KS_LOCK);
  const KeystoreFileLock file_lock(path.value());
  auto stored = read_keystore(path.value());
  if (!stored) return dvrl::Err(stored.error());
  // Compares the whole text, not the address, so the same wallet saved with different text also
  // asks. Identical text, or nothing stored, goes straight to the plain write below.
  if (stored.value() && *stored.value() != json) {
    const bool vi = dialog_lang_vi(lang);
    const std::string old_label =
        existing_wallet_or_unreadable(validate_keystore(*stored.value()), vi);
    if (!env.confirm(replace_dialog_text(vi, old_label, short_wallet_label(fresh.value())))) {
      // Cancelling a save is an error, while cancelling a delete answers false.
      return dvrl::Err("E_CANCELLED");
    }
    if (auto replaced = replace_keystore(path.value(), json, "old"); !replaced) {
      return dvrl::Err(replaced.error());
    }
    return Json(nullptr);
  }
  if (auto ec = write_atomic(path.value(), json)) return dvrl::Err(ks_io_error(ec));
  return Json(nullptr);
}

CommandResult ks_delete_in(const KeystoreEnv& env, const std::optional<std::string>& lang) {
  auto path = env.path();
  if (!path) return dvrl::Err(path.error());

  std::lock_guard lock(KS_LOCK);
  const KeystoreFileLock file_lock(path.value());
  auto stored = read_keystore(path.value());
  if (!stored) return dvrl::Err(stored.error());
  // Nothing to delete counts as done, and no dialog is shown.
  if (!stored.value()) return Json(true);
  auto check = validate_keystore(*stored.value());
  // A document that fails validation can still be removed; only its label is left empty.
  const std::string label = check ? short_wallet_label(check.value()) : std::string();
  if (!env.confirm(remove_dialog_text(dialog_lang_vi(lang), label))) return Json(false);
  // The file is archived instead of erased, and only after the user has agreed.
  if (auto archived = archive_keystore(path.value(), "removed"); !archived) {
    return dvrl::Err(archived.error());
  }
  return Json(true);
}

}  // namespace host
