/*
 * Saves a copy of the keystore JSON to a place the user picks. The document is validated first, so
 * a bad one never opens a dialog; then the proposed name is cleaned, the dialog asks for a path,
 * and the file is written. The answer is true when written, false when cancelled, and an error
 * text otherwise.
 */
#include "main/backup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "main/keystore_store.h"
#include "shell/dialogs.h"

namespace host {

namespace {

bool kept_in_name(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Creates or truncates the file and writes it all, without a temporary file or a flush.
std::error_code write_in_place(const std::filesystem::path& path, std::string_view bytes) {
  // O_TRUNC empties an existing file before the first write, so this path is taken only after the
  // atomic write was refused.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {errno, std::system_category()};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // The errno is saved before close, which may change it. A write of zero bytes sets none, so
      // EIO stands for it.
      const std::error_code ec(put < 0 ? errno : EIO, std::system_category());
      ::close(fd);
      return ec;
    }
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
  return {};
}

}  // namespace

std::string clean_backup_name(std::string_view name) {
  // Bytes outside ASCII never match, so every byte of a multi-byte character is dropped.
  std::string kept;
  for (char c : name) {
    // The limit counts kept characters and can cut off the extension: 90 letters followed by
    // ".json" end as 80 letters, and the default name is used.
    if (kept.size() == kBackupNameMaxChars) break;
    if (kept_in_name(c)) kept.push_back(c);
  }
  // Dots are stripped after filtering, since dropping other characters can bring a dot to the
  // front.
  const std::size_t first = kept.find_first_not_of('.');
  kept.erase(0, first == std::string::npos ? kept.size() : first);
  if (kept.size() > 5 && kept.ends_with(".json")) return kept;
  return std::string(kDefaultBackupName);
}

CommandResult write_backup(const std::filesystem::path& path, std::string_view json) {
  const std::error_code ec = write_atomic(path, json);
  if (!ec) return Json(true);
  if (ec.value() == EACCES || ec.value() == EPERM) {
    if (auto direct = write_in_place(path, json)) return dvrl::Err(ks_io_error(direct));
    return Json(true);
  }
  return dvrl::Err(ks_io_error(ec));
}

CommandResult save_backup_with(const SaveDialogFn& ask, const std::string& json,
                               const std::string& name) {
  if (auto check = validate_keystore(json); !check) return dvrl::Err(check.error());
  auto chosen = ask(clean_backup_name(name));
  if (!chosen) return dvrl::Err("E_KS_IO: " + chosen.error());
  if (!chosen.value()) return Json(false);
  return write_backup(*chosen.value(), json);
}

CommandResult save_backup(const std::string& json, const std::string& name) {
  return save_backup_with(
      [](const std::string& suggested) {
        return shell::save_file_dialog(suggested, {"Keystore (JSON)", "json"});
      },
      json, name);
}

}  // namespace host
