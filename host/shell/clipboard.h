// A client of the X11 CLIPBOARD selection over GtkClipboard. Callable from any thread: the GTK
// work runs on the GUI thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

class Clipboard {
 public:
  // None when there is no display to talk to.
  static std::unique_ptr<Clipboard> open();

  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;
  ~Clipboard() = default;

  // Takes the selection and offers `text` as UTF-8 text (and GTK's other text forms) plus the
  // extra target `hint_target` whose content is `hint_value`. Does not wait for a clipboard
  // manager. The client keeps the text, wiped when the selection is lost or replaced.
  [[nodiscard]] bool set_text(std::string_view text, std::string_view hint_target,
                              std::string_view hint_value);

  // The selection's UTF-8 text bytes: from the own copy while this process owns the selection,
  // otherwise from the owner, waiting at most `timeout`. None on any failure.
  [[nodiscard]] std::optional<std::string> read_text(std::chrono::milliseconds timeout);

 private:
  Clipboard() = default;
};

}  // namespace shell
