// For tests that act as the GUI thread: turning the default main context while waiting.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

namespace host_test {

// Turns the loop until `done` answers true; false when `limit` passes first.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

}  // namespace host_test
