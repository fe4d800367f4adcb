/*
 * Carries commands from the page to the program and the answers back. bridge_script() builds the
 * page-side function that posts a command as JSON text, and parse_page_message() takes that text
 * apart, dropping it unless it holds the key built into the script. command_allowed() judges the
 * command, the argument readers turn its members into C++ values or error texts, and a Reply takes
 * the answer. Script and parser must agree on the member names cmd, args and key.
 */
#include "shell/ipc.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

namespace shell {

struct Reply::State {
  Sink sink;
  std::atomic<bool> answered{false};
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Reply::send(Answer answer) const {
  // The exchange tests and sets the flag in one step, so of two threads answering together just
  // one gets past. It comes before the sink call, so a send() from inside the sink is dropped too.
  if (state_->answered.exchange(true)) return;
  state_->sink(std::move(answer));
}

// Turns true before the sink has run, so it does not mean that the answer has been delivered.
bool Reply::answered() const { return state_->answered.load(); }

std::string refusal_text(std::string_view command) {
  return "command " + std::string(command) + " is not allowed";
}

std::string not_found_text(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

bool is_asset_origin(const Url& url) {
  // A port or a user name makes it a different origin. The host is optional, and an absent one
  // compares unequal to the asset host.
  return !url.port && url.user.empty() && url.scheme == kAssetScheme && url.host == kAssetHost;
}

bool command_allowed(const Capability& cap, std::string_view window_label, const Url& page,
                     std::string_view command) {
  return window_label == cap.window_label && is_asset_origin(page) &&
         std::find(cap.commands.begin(), cap.commands.end(), command) != cap.commands.end();
}

namespace {

const char* type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a text";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "a number";
  }
}

std::string arg_error(std::string_view key, std::string_view command, std::string_view why) {
  return "invalid argument '" + std::string(key) + "' of command " + std::string(command) + ": " +
         std::string(why);
}

}  // namespace

dvrl::Result<std::string> arg_text(const Json& args, std::string_view key,
                                   std::string_view command) {
  const auto it = args.find(key);
  // find() gives end() for an absent member and also when args is not an object, so both read as
  // missing.
  if (it == args.end()) return dvrl::Err(arg_error(key, command, "missing required text"));
  if (!it->is_string()) {
    return dvrl::Err(
        arg_error(key, command, std::string("expected a text, got ") + type_name(*it)));
  }
  return it->get<std::string>();
}

dvrl::Result<std::optional<std::string>> arg_optional_text(const Json& args, std::string_view key,
                                                           std::string_view command) {
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  // A wrong type, such as the number 5, is an error here and is not treated as an absent value.
  if (!it->is_string()) {
    return dvrl::Err(
        arg_error(key, command, std::string("expected a text or null, got ") + type_name(*it)));
  }
  return std::optional<std::string>(it->get<std::string>());
}

dvrl::Result<bool> arg_bool(const Json& args, std::string_view key, std::string_view command) {
  const auto it = args.find(key);
  if (it == args.end()) return dvrl::Err(arg_error(key, command, "missing required boolean"));
  if (!it->is_boolean()) {
    return dvrl::Err(
        arg_error(key, command, std::string("expected a boolean, got ") + type_name(*it)));
  }
  return it->get<bool>();
}

std::string bridge_script(std::string_view handler_name, std::string_view key) {
  // Arguments are serialised here, so a value that JSON cannot carry rejects at once instead of
  // leaving the page waiting for an answer that never comes.
  const Json name = std::string(handler_name);
  // dump() writes a quoted, escaped literal, so a quote or backslash in the name or key cannot end
  // the string early in the script.
  const Json k = std::string(key);
  // The answer arrives as JSON text and is parsed before the promise resolves. The published
  // property can be neither changed nor redefined, so running the script twice in one page throws.
  return "(() => {\n"
         "  'use strict';\n"
         // Taken before any page script runs, so that none can stand in for them later.
         "  const handler = window.webkit.messageHandlers[" +
         name.dump() +
         "];\n"
         "  const post = handler.postMessage.bind(handler);\n"
         "  const stringify = JSON.stringify, parse = JSON.parse;\n"
         "  const key = " +
         k.dump() +
         ";\n"
         "  function invoke(cmd, args = {}) {\n"
         "    let text;\n"
         "    try {\n"
         "      text = stringify({ cmd: String(cmd), args: args ?? {}, key });\n"
         "    } catch (e) {\n"
         "      return Promise.reject(String(e && e.message ? e.message : e));\n"
         "    }\n"
         "    return post(text).then((answer) => parse(answer),\n"
         "      (e) => { throw (e && e.message !== undefined ? e.message : String(e)); });\n"
         "  }\n"
         "  Object.defineProperty(window, '__DVRL_SHELL__', {\n"
         "    value: Object.freeze({ invoke }), enumerable: false, configurable: false,\n"
         "    writable: false\n"
         "  });\n"
         "})();\n";
}

std::optional<PageMessage> parse_page_message(std::string_view text, std::string_view key) {
  // With exceptions turned off, broken JSON gives a discarded value, which is not an object and so
  // fails the next test.
  const Json msg = Json::parse(text, nullptr, false);
  if (!msg.is_object()) return std::nullopt;
  const auto k = msg.find("key");
  const auto cmd = msg.find("cmd");
  if (k == msg.end() || !k->is_string() || k->get<std::string>() != key) return std::nullopt;
  if (cmd == msg.end() || !cmd->is_string()) return std::nullopt;
  PageMessage out;
  out.command = cmd->get<std::string>();
  const auto args = msg.find("args");
  // A page may send anything as arguments; the readers only see an object.
  out.args = (args != msg.end() && args->is_object()) ? *args : Json::object();
  return out;
}

std::optional<std::string> make_ipc_key() {
  std::array<unsigned char, 16> raw{};
  std::size_t got = 0;
  while (got < raw.size()) {
    // getrandom() may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // goes on from `got` until the array is full.
    const ssize_t n = getrandom(raw.data() + got, raw.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kZ85[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::string out;
  // Four bytes form one big-endian number, written as five base-85 digits; five are enough because
  // 85^5 exceeds 2^32.
  for (std::size_t i = 0; i < raw.size(); i += 4) {
    std::uint32_t v = (std::uint32_t{raw[i]} << 24) | (std::uint32_t{raw[i + 1]} << 16) |
                      (std::uint32_t{raw[i + 2]} << 8) | raw[i + 3];
    char block[5];
    // Filled from the back, since the remainder yields the lowest digit first: bytes 0, 0, 0, 86
    // make v = 86, whose remainder and quotient by 85 are both 1, giving "00011".
    for (int j = 4; j >= 0; --j) {
      block[j] = kZ85[v % 85];
      v /= 85;
    }
    out.append(block, 5);
  }
  return out;
}

}  // namespace shell
