// The two native dialogs of the host: a warning box with two custom buttons and a save-file
// dialog. Both run on the GUI thread; a caller on another thread blocks until the dialog closes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "dvrl/result.h"

namespace shell {

// A modal warning box without a parent window. True only when the OK button was chosen; the
// Cancel button or closing the box otherwise gives false.
bool confirm_dialog(const std::string& title, const std::string& message,
                    const std::string& ok_label, const std::string& cancel_label);

struct SaveFilter {
  std::string name;       // "Keystore (JSON)"
  std::string extension;  // "json"
};

// A save-file dialog suggesting `suggested_name`, with one filter and overwrite confirmation.
// None when the user cancelled; an error text when the choice is not a local file path.
[[nodiscard]] dvrl::Result<std::optional<std::filesystem::path>> save_file_dialog(
    const std::string& suggested_name, const SaveFilter& filter);

}  // namespace shell
