// A user-chosen backup copy of the keystore document. Independent of the stored keystore: no
// lock and no archive.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "main/commands.h"

namespace host {

inline constexpr std::string_view kDefaultBackupName = "dvrl-keystore.json";
inline constexpr std::size_t kBackupNameMaxChars = 80;

// The suggestion offered in the save dialog: only ASCII letters, digits, "-", "." and "_", at
// most 80 of them, no leading dots, and ending in ".json"; otherwise the default name.
std::string clean_backup_name(std::string_view name);

// Writes the backup atomically, and directly when the folder refuses the temporary file for lack
// of permission. Answers true or an "E_KS_IO: " text.
CommandResult write_backup(const std::filesystem::path& path, std::string_view json);

// Asks where to save (none: cancelled; error: not a local path).
using SaveDialogFn =
    std::function<dvrl::Result<std::optional<std::filesystem::path>>(const std::string&)>;

CommandResult save_backup_with(const SaveDialogFn& ask, const std::string& json,
                               const std::string& name);

}  // namespace host
