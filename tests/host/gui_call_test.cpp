// Handing work to the GUI thread: what workers post or call runs there, in the order given, and
// a GUI thread waiting for a lock keeps serving it.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "gui_loop.h"
#include "shell/gui_call.h"

namespace {

using namespace std::chrono_literals;

// The test's own thread is the GUI thread.
using host_test::pump_until;

TEST(GuiCall, WorkFromAWorkerRunsOnTheGuiThreadInOrder) {
  ASSERT_TRUE(shell::on_gui_thread());
  std::vector<int> order;  // touched on the GUI thread only
  std::vector<bool> on_gui;
  auto record = [&](int n) {
    order.push_back(n);
    on_gui.push_back(shell::on_gui_thread());
  };
  auto worker = std::async(std::launch::async, [&] {
    EXPECT_FALSE(shell::on_gui_thread());
    shell::post_to_gui([&] { record(1); });
    EXPECT_TRUE(shell::call_on_gui([&] { record(2); }));
    shell::post_to_gui([&] { record(3); });
  });
  ASSERT_TRUE(pump_until([&] { return order.size() == 3; }));
  worker.get();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(on_gui, (std::vector<bool>{true, true, true}));
}

TEST(GuiCall, OnTheGuiThreadACallRunsAtOnceAndAPostWaitsForTheLoop) {
  bool called = false;
  EXPECT_TRUE(shell::call_on_gui([&] { called = true; }));
  EXPECT_TRUE(called);
  bool posted = false;
  shell::post_to_gui([&] { posted = true; });
  EXPECT_FALSE(posted);
  EXPECT_TRUE(pump_until([&] { return posted; }));
}

TEST(GuiCall, ACallNotStartedInTimeNeverRuns) {
  bool ran = false;
  auto worker =
      std::async(std::launch::async, [&] { return shell::call_on_gui([&] { ran = true; }, 50ms); });
  EXPECT_FALSE(worker.get());  // the GUI thread was not turning its loop
  pump_until([] { return false; }, 200ms);
  EXPECT_FALSE(ran);
}

TEST(GuiCall, WaitingForALockTheGuiThreadServesTheHolder) {
  std::mutex m;
  std::promise<void> held;
  bool served = false;
  auto worker = std::async(std::launch::async, [&] {
    std::lock_guard lock(m);
    held.set_value();
    // Both kinds of hand-over are served while the GUI thread waits for `m`.
    shell::post_to_gui([&] { served = true; });
    EXPECT_TRUE(shell::call_on_gui([] {}));
  });
  held.get_future().wait();
  auto lock = shell::lock_serving_gui(m);
  EXPECT_TRUE(lock.owns_lock());
  EXPECT_TRUE(served);
  worker.get();
}

}  // namespace
