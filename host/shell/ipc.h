// Page IPC: one command from the page with its named arguments and a one-shot reply, the
// allow-list checked before any handler sees it, and the readers of the arguments.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dvrl/result.h"
#include "shell/context.h"
#include "shell/url.h"

namespace shell {

using Json = nlohmann::json;

// A command's answer: a JSON value, or an error text for the page's rejected promise.
using Answer = dvrl::Result<Json>;

// The reply channel of one command. Accepts exactly one answer, from any thread; later answers
// are dropped. Copies share the channel. Dropping every copy without answering sends nothing.
class Reply {
 public:
  using Sink = std::function<void(Answer)>;
  explicit Reply(Sink sink);
  void send(Answer answer) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One page command that passed the allow-list.
struct Invoke {
  std::string command;
  Json args;  // always an object
  std::string window_label;
  Reply reply;
};

// The shell's own texts for commands it does not pass on.
std::string refusal_text(std::string_view command);
std::string not_found_text(std::string_view command);

// The pages that may call commands: only those served from the embedded assets.
inline constexpr std::string_view kAssetScheme = "dvrl";
inline constexpr std::string_view kAssetHost = "localhost";
bool is_asset_origin(const Url& url);

// The allow-list: the window's label, a local page and a listed command.
bool command_allowed(const Capability& cap, std::string_view window_label, const Url& page,
                     std::string_view command);

// Argument readers. A missing or mistyped member is an error naming the member and command.
[[nodiscard]] dvrl::Result<std::string> arg_text(const Json& args, std::string_view key,
                                                 std::string_view command);
// Absent or null: no value.
[[nodiscard]] dvrl::Result<std::optional<std::string>> arg_optional_text(const Json& args,
                                                                         std::string_view key,
                                                                         std::string_view command);

[[nodiscard]] dvrl::Result<bool> arg_bool(const Json& args, std::string_view key,
                                          std::string_view command);

// The page side of the channel: publishes the shell's interface on the page's global object.
// The key travels with every message, so only the injected interface can reach the handler.
std::string bridge_script(std::string_view handler_name, std::string_view key);

// A page message as the bridge posts it: {"cmd", "args", "key"}. nullopt when malformed or the
// key differs.
struct PageMessage {
  std::string command;
  Json args;
};
[[nodiscard]] std::optional<PageMessage> parse_page_message(std::string_view text,
                                                            std::string_view key);

// The per-process IPC key: 16 bytes from the system's random source as 20 Z85 characters.
// nullopt when the random source fails.
[[nodiscard]] std::optional<std::string> make_ipc_key();

}  // namespace shell
