// The command dispatcher over fake bodies: names, argument errors, inline versus background,
// and exactly one answer per command.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "keystore_fixture.h"
#include "main/dispatcher.h"
#include "main/keystore_store.h"

namespace {

using host::CommandResult;
using host::Json;

// Collects what the fake bodies were called with and the thread the last one ran on. note() locks
// because a body may run on a background thread. The tests read the fields without the lock, after
// run() has joined that thread.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> calls;  // body name and its arguments
  std::thread::id body_thread;
  void note(std::string what) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(what));
    body_thread = std::this_thread::get_id();
  }
};

// Builds a full set of bodies that record their call and give a fixed answer. The answers differ
// in kind (JSON values, an error, no answer), so a test can tell whether the dispatcher passes
// each on unchanged. The bodies hold a reference to the recorder, which must outlive them.
host::CommandBodies fake_bodies(Recorder& r) {
  // Quotes a language that was given, so that the string "none" could not be mistaken for an
  // absent one.
  auto opt = [](const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "none"; };
  host::CommandBodies b;
  b.ks_load = [&r] {
    r.note("ks_load");
    return CommandResult(Json("{\"stored\":1}"));
  };
  b.ks_save = [&r, opt](const std::string& json, const std::optional<std::string>& lang) {
    r.note("ks_save " + json + " " + opt(lang));
    return CommandResult(Json(nullptr));
  };
  b.ks_delete = [&r, opt](const std::optional<std::string>& lang) {
    r.note("ks_delete " + opt(lang));
    return CommandResult(Json(true));
  };
  b.save_backup = [&r](const std::string& json, const std::string& name) {
    r.note("save_backup " + json + " " + name);
    return CommandResult(Json(false));
  };
  b.copy_secret = [&r](const std::string& text) {
    r.note("copy_secret " + text);
    // The one body that fails, so the tests see an error from a body reach the page as it is.
    return CommandResult(dvrl::Err("E_CLIP"));
  };
  b.clear_secret = [&r] {
    r.note("clear_secret");
    return CommandResult(Json(nullptr));
  };
  b.guard_primary = [&r](bool on) {
    r.note(std::string("guard_primary ") + (on ? "on" : "off"));
    return CommandResult(Json(nullptr));
  };
  b.update_available = [&r] {
    r.note("update_available");
    return CommandResult(Json("0.2.0"));
  };
  b.update_install = [&r]() -> std::optional<CommandResult> {
    r.note("update_install");
    return std::nullopt;  // the program restarts: no answer
  };
  return b;
}

// What one dispatch did: whether the name was accepted, whether a background task was started, and
// how many answers came. The count matters as well as the last answer, because a second answer
// would otherwise go unnoticed.
struct Outcome {
  bool handled = false;
  bool spawned = false;
  int answers = 0;
  std::optional<shell::Answer> answer;
};

// Dispatches one command; background tasks run on a thread of their own, which is joined.
Outcome run(const host::CommandBodies& bodies, const std::string& cmd, Json args) {
  Outcome out;
  std::mutex m;
  // May be called from the background thread, so the count and the answer are written under the
  // lock.
  shell::Reply reply([&](shell::Answer a) {
    std::lock_guard lock(m);
    ++out.answers;
    out.answer = std::move(a);
  });
  // Holds a single task: assigning over a thread that is still joinable would end the program, so
  // run() relies on at most one spawn per command.
  std::thread task;
  out.handled = host::dispatch(
      bodies,
      [&](std::function<void()> fn) {
        out.spawned = true;
        task = std::thread(std::move(fn));
      },
      shell::Invoke{cmd, std::move(args), "main", reply});
  // The join must come before the return. The task uses locals of this function by reference, and
  // joining also makes its writes visible to the caller.
  if (task.joinable()) task.join();
  return out;
}

TEST(Dispatcher, EachCommandRunsItsBodyWhereItBelongs) {
  struct Case {
    const char* cmd;
    Json args;
    bool background;
    const char* call;
    std::optional<Json> value;  // nullopt: an error or no answer
  };
  // Covers each command at least once. Unknown arguments are ignored, and a null lang counts the
  // same as a missing one. Background is true for the commands that must not hold up the GUI
  // thread; the others run inline.
  const std::vector<Case> cases = {
      {"ks_load", Json::object(), false, "ks_load", Json("{\"stored\":1}")},
      {"ks_load", {{"ignored", 1}}, false, "ks_load", Json("{\"stored\":1}")},
      {"copy_secret", {{"text", "w1 w2"}, {"extra", 5}}, false, "copy_secret w1 w2", std::nullopt},
      {"guard_primary", {{"on", true}}, false, "guard_primary on", Json(nullptr)},
      {"guard_primary", {{"on", false}}, false, "guard_primary off", Json(nullptr)},
      {"update_available", Json::object(), false, "update_available", Json("0.2.0")},
      {"ks_save", {{"json", "{}"}}, true, "ks_save {} none", Json(nullptr)},
      {"ks_save", {{"json", "{}"}, {"lang", nullptr}}, true, "ks_save {} none", Json(nullptr)},
      {"ks_save", {{"json", "{}"}, {"lang", "vi"}}, true, "ks_save {} \"vi\"", Json(nullptr)},
      {"ks_delete", Json::object(), true, "ks_delete none", Json(true)},
      {"save_backup",
       {{"json", "{}"}, {"name", "b.json"}},
       true,
       "save_backup {} b.json",
       Json(false)},
      {"clear_secret", {{"x", 1}}, true, "clear_secret", Json(nullptr)},
      {"update_install", Json::object(), true, "update_install", std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh recorder per case, so the comparison below also fails if a body runs twice or
    // another body runs too.
    Recorder r;
    const auto bodies = fake_bodies(r);
    const auto gui = std::this_thread::get_id();
    const Outcome o = run(bodies, c.cmd, c.args);
    EXPECT_TRUE(o.handled) << c.cmd;
    EXPECT_EQ(o.spawned, c.background) << c.cmd;
    ASSERT_EQ(r.calls, std::vector<std::string>{c.call}) << c.cmd;
    // Checks the thread that the body really ran on, not just that a task was spawned.
    EXPECT_EQ(r.body_thread != gui, c.background) << c.cmd;
    // The fake body gives nullopt, and the dispatcher must then leave the reply unused.
    if (std::string(c.cmd) == "update_install") {
      EXPECT_EQ(o.answers, 0);
    } else {
      EXPECT_EQ(o.answers, 1) << c.cmd;
      ASSERT_TRUE(o.answer) << c.cmd;
      if (c.value) {
        ASSERT_TRUE(o.answer->ok()) << c.cmd;
        EXPECT_EQ(o.answer->value(), *c.value) << c.cmd;
      } else {
        EXPECT_EQ(o.answer->error(), "E_CLIP") << c.cmd;
      }
    }
  }
}

TEST(Dispatcher, ArgumentErrorsStopBeforeTheBody) {
  struct Case {
    const char* cmd;
    Json args;
    const char* member;
  };
  // Required arguments are tried missing, null and of the wrong type. Types are not converted: the
  // string "true" and the number 1 are both refused for a boolean. An optional lang may be absent,
  // but a value that is present must be a string.
  const std::vector<Case> cases = {
      {"ks_save", Json::object(), "json"},
      {"ks_save", {{"json", 7}}, "json"},
      {"ks_save", {{"json", nullptr}}, "json"},
      {"ks_save", {{"json", "{}"}, {"lang", 1}}, "lang"},
      {"ks_delete", {{"lang", Json::array()}}, "lang"},
      {"save_backup", {{"json", "{}"}}, "name"},
      {"save_backup", {{"name", "x.json"}}, "json"},
      {"copy_secret", Json::object(), "text"},
      {"copy_secret", {{"text", false}}, "text"},
      {"guard_primary", Json::object(), "on"},
      {"guard_primary", {{"on", "true"}}, "on"},
      {"guard_primary", {{"on", 1}}, "on"},
      {"guard_primary", {{"on", nullptr}}, "on"},
  };
  for (const auto& c : cases) {
    Recorder r;
    const Outcome o = run(fake_bodies(r), c.cmd, c.args);
    EXPECT_TRUE(o.handled) << c.cmd;
    EXPECT_TRUE(r.calls.empty()) << c.cmd << ": the body ran";
    ASSERT_EQ(o.answers, 1) << c.cmd;
    ASSERT_FALSE(o.answer->ok()) << c.cmd;
    // The message must name the offending argument in single quotes as well as the command.
    const std::string& err = o.answer->error();
    EXPECT_NE(err.find(std::string("'") + c.member + "'"), std::string::npos) << err;
    EXPECT_NE(err.find(c.cmd), std::string::npos) << err;
  }
}

TEST(Dispatcher, UnknownNamesAndMissingBodiesAreNotHandled) {
  Recorder r;
  const auto bodies = fake_bodies(r);
  // Names match exactly, including case, length and the underscore.
  for (const char* cmd : {"KS_LOAD", "Ks_load", "ks_loadx", "ks_", "", "update-install"}) {
    const Outcome o = run(bodies, cmd, Json::object());
    EXPECT_FALSE(o.handled) << cmd;
    EXPECT_EQ(o.answers, 0) << cmd;
  }
  // A set with one body filled in: a known name whose body is empty is refused just like an
  // unknown one, without an answer.
  host::CommandBodies partial;
  partial.ks_load = bodies.ks_load;
  EXPECT_TRUE(run(partial, "ks_load", Json::object()).handled);
  EXPECT_FALSE(run(partial, "ks_save", {{"json", "{}"}}).handled);
  // Only the one ks_load above reached a body.
  EXPECT_TRUE(r.calls.size() == 1);
}

TEST(Dispatcher, ABodyThatThrowsStillAnswers) {
  Recorder r;
  auto bodies = fake_bodies(r);
  // clear_secret runs in the background, where an exception leaving the thread function would end
  // the whole process. The dispatcher has to catch it and turn its text into an error answer.
  bodies.clear_secret = []() -> CommandResult { throw std::runtime_error("boom"); };
  const Outcome o = run(bodies, "clear_secret", Json::object());
  ASSERT_EQ(o.answers, 1);
  EXPECT_FALSE(o.answer->ok());
  EXPECT_NE(o.answer->error().find("boom"), std::string::npos);
}

TEST(Dispatcher, BackToBackSavesBothAnswer) {
  std::mutex ks_lock;  // stands for the keystore lock the real body holds while it works
  host::CommandBodies bodies;
  bodies.ks_save = [&](const std::string&, const std::optional<std::string>&) {
    std::lock_guard lock(ks_lock);
    // Long enough that the second save normally arrives while the first still holds the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return CommandResult(Json(nullptr));
  };
  std::vector<std::thread> tasks;
  std::promise<void> first, second;
  // Each task gets its own thread, so the second can start while the first is still working.
  auto spawn = [&](std::function<void()> fn) { tasks.emplace_back(std::move(fn)); };
  host::dispatch(bodies, spawn,
                 {"ks_save", {{"json", "a"}}, "main", shell::Reply([&](shell::Answer) {
                    first.set_value();
                  })});
  host::dispatch(bodies, spawn,
                 {"ks_save", {{"json", "b"}}, "main", shell::Reply([&](shell::Answer) {
                    second.set_value();
                  })});
  // A bounded wait turns a lost answer into a failed expectation here.
  EXPECT_EQ(first.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(second.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The tasks use the lock and the promises by reference and must end before these go out of
  // scope.
  for (auto& t : tasks) t.join();
}

// The product's commands on the product's workers: with four commands waiting for the keystore
// lock (as many as the shared pool has workers), clear_secret still answers at once.
class DispatcherPools : public hoststore_test::TempDataTest {};

TEST_F(DispatcherPools, ClearSecretNeverWaitsBehindBlockedCommands) {
  const std::string doc = hoststore_test::keystore_doc("Q" + hoststore_test::digits('d'));
  // Taken before any save is dispatched, so that none of them can finish early.
  std::unique_lock held(host::KS_LOCK);
  std::vector<std::future<void>> saves;
  // Created at full size up front: the reply callbacks keep references to the elements, which
  // growth of the vector would break.
  std::vector<std::promise<void>> saved(4);
  for (auto& p : saved) {
    saves.push_back(p.get_future());
    ASSERT_TRUE(host::dispatch_command(
        {"ks_save", {{"json", doc}}, "main", shell::Reply([&p](shell::Answer a) {
           EXPECT_TRUE(a.ok()) << a.error();
           p.set_value();
         })}));
  }
  // A timeout is the wanted result here: it shows that the saves are really blocked, without which
  // the rest would prove nothing.
  EXPECT_EQ(saves[0].wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "the saves wait for the keystore lock";

  std::promise<shell::Answer> cleared;
  ASSERT_TRUE(
      host::dispatch_command({"clear_secret", Json::object(), "main",
                              shell::Reply([&](shell::Answer a) { cleared.set_value(a); })}));
  auto answer = cleared.get_future();
  // The result is kept and checked only after the lock is released. Leaving the test at this point
  // would destroy the promises while the blocked saves still refer to them.
  const bool on_time = answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  held.unlock();
  // Waits for the saves to finish, since their callbacks write to promises that live in this test.
  for (auto& s : saves) EXPECT_EQ(s.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(on_time) << "clear_secret queued behind the blocked commands";
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(answer.get().ok());
}

}  // namespace
