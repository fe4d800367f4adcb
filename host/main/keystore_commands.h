// The bodies of ks_load, ks_save and ks_delete over an explicit environment (where the keystore
// lives, how the user is asked), so that the same code runs under the real dialog and in tests.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "main/commands.h"

namespace host {

// One question to the user: a warning box with two buttons; true only for the OK button.
struct ConfirmText {
  std::string title;
  std::string message;
  std::string ok;
  std::string cancel;
};

struct KeystoreEnv {
  std::function<dvrl::Result<std::filesystem::path>()> path;
  std::function<bool(const ConfirmText&)> confirm;
};

// The product's environment: the compiled-in identifier's data directory and the native dialog.
KeystoreEnv default_keystore_env();

// Vietnamese exactly when `lang` is the two bytes "vi".
bool dialog_lang_vi(const std::optional<std::string>& lang);

// "Q", the first 10 digits, "…" and the last 8 digits of a host view of an address.
std::string short_wallet_label(std::string_view address);
// The stored wallet's label for the replace dialog, or the unreadable-file text.
std::string existing_wallet_or_unreadable(const dvrl::Result<std::string>& stored, bool vi);

ConfirmText replace_dialog_text(bool vi, std::string_view stored_label, std::string_view new_label);
ConfirmText remove_dialog_text(bool vi, std::string_view label);

CommandResult ks_load_in(const KeystoreEnv& env);
CommandResult ks_save_in(const KeystoreEnv& env, const std::string& json,
                         const std::optional<std::string>& lang);
CommandResult ks_delete_in(const KeystoreEnv& env, const std::optional<std::string>& lang);

}  // namespace host
