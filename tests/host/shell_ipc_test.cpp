// The shell's page IPC: the allow-list, the argument readers, page messages and the reply.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "main/config.h"
#include "shell/ipc.h"

namespace {

using shell::Json;

// Window label, page address and command name must all fit. The loop starts from an allowed call
// and changes the window or the page alone, so a refusal can be put down to that one condition.
TEST(ShellIpc, AllowListNeedsWindowLocalPageAndListedCommand) {
  const shell::Capability cap = host::config().capability;
  const auto local = *shell::parse_url("dvrl://localhost/index.html");
  const auto remote = *shell::parse_url("https://dovrelaine.example/index.html");
  for (const char* cmd : host::kHostCommands) {
    EXPECT_TRUE(shell::command_allowed(cap, "main", local, cmd)) << cmd;
    EXPECT_FALSE(shell::command_allowed(cap, "other", local, cmd)) << cmd;
    EXPECT_FALSE(shell::command_allowed(cap, "main", remote, cmd)) << cmd;
  }
  // Names are matched exactly: another case, a trailing space or an empty name is refused like an
  // unlisted command.
  for (const char* cmd : {"KS_LOAD", "ks_load ", "", "plugin:dialog|open", "open_url"}) {
    EXPECT_FALSE(shell::command_allowed(cap, "main", local, cmd)) << cmd;
  }
  // A port makes it a different origin, even with the right scheme and host.
  EXPECT_FALSE(
      shell::command_allowed(cap, "main", *shell::parse_url("dvrl://localhost:1/x"), "ks_load"));
}

// The optional reader treats null like a missing key and gives nullopt; the required reader
// refuses both, with different messages.
TEST(ShellIpc, ArgumentReaders) {
  const Json args = {{"s", "text"}, {"n", 5}, {"z", nullptr}, {"b", true}, {"o", Json::object()}};
  EXPECT_EQ(shell::arg_text(args, "s", "cmd").value(), "text");
  EXPECT_EQ(shell::arg_optional_text(args, "s", "cmd").value(), "text");
  EXPECT_EQ(shell::arg_optional_text(args, "missing", "cmd").value(), std::nullopt);
  EXPECT_EQ(shell::arg_optional_text(args, "z", "cmd").value(), std::nullopt);

  struct Bad {
    const char* key;
    bool optional;
    const char* why;
  };
  // Being optional excuses absence, not a wrong type: a boolean or an object is still an error.
  for (const Bad& b : std::vector<Bad>{{"missing", false, "missing required text"},
                                       {"z", false, "got null"},
                                       {"n", false, "got a number"},
                                       {"b", true, "got a boolean"},
                                       {"o", true, "got an object"}}) {
    const std::string err = b.optional ? shell::arg_optional_text(args, b.key, "ks_save").error()
                                       : shell::arg_text(args, b.key, "ks_save").error();
    EXPECT_NE(err.find(std::string("'") + b.key + "'"), std::string::npos) << err;
    EXPECT_NE(err.find("ks_save"), std::string::npos) << err;
    EXPECT_NE(err.find(b.why), std::string::npos) << err;
    // Errors such as E_CLIP are codes that commands answer with; a badly formed call must not look
    // like one.
    EXPECT_FALSE(err.starts_with("E_")) << err;
  }
}

TEST(ShellIpc, PageMessagesNeedTheKey) {
  const auto key = shell::make_ipc_key();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 20u);
  // A second call gives another key, so a key is not a constant of the program.
  EXPECT_NE(*key, *shell::make_ipc_key());

  // The refused messages below are mostly copies of this one with a single change, so the change
  // explains the refusal.
  const Json ok = {{"cmd", "ks_save"}, {"args", {{"json", "{}"}}}, {"key", *key}};
  const auto msg = shell::parse_page_message(ok.dump(), *key);
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->command, "ks_save");
  EXPECT_EQ(msg->args, Json({{"json", "{}"}}));

  Json wrong = ok;
  wrong["key"] = "x";
  EXPECT_FALSE(shell::parse_page_message(wrong.dump(), *key));
  Json nokey = ok;
  nokey.erase("key");
  EXPECT_FALSE(shell::parse_page_message(nokey.dump(), *key));
  EXPECT_FALSE(shell::parse_page_message("not json", *key));
  // The key is right here; the message fails because its command is a number.
  EXPECT_FALSE(shell::parse_page_message(Json({{"cmd", 1}, {"key", *key}}).dump(), *key));

  // Arguments that are not an object reach the readers as an empty object.
  Json array_args = ok;
  array_args["args"] = Json::array({1, 2});
  EXPECT_EQ(shell::parse_page_message(array_args.dump(), *key)->args, Json::object());
}

// The threads hold copies of the Reply, and the copies share one answered state: the first send
// wins and the other seven have no effect. The original was not used to send, yet reports the
// answer too.
TEST(ShellIpc, ReplyTakesOneAnswerFromAnyThread) {
  std::atomic<int> answers{0};
  shell::Reply reply([&](shell::Answer) { ++answers; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([reply] { reply.send(Json(nullptr)); });
  // The count is final once the threads have joined; reading it earlier could miss a second
  // answer.
  for (auto& t : threads) t.join();
  EXPECT_EQ(answers.load(), 1);
  EXPECT_TRUE(reply.answered());
}

}  // namespace
