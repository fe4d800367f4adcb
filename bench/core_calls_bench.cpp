// The native core on the same inputs as core_calls_wasm_bench.mjs: toPlanck on long amounts and
// decodeCall on caller texts at the size limit. Prints "<case> <milliseconds, median of 3>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "api/call.h"

namespace {

using api::PageValue;

constexpr std::size_t kLimit = 65536;

// Building the arguments inside f is timed; checking the result is not. A failed call is reported
// but its time still counts.
template <class F>
double MedianMs(F f) {
  std::vector<double> ms;
  for (int i = 0; i < 3; ++i) {
    const auto t = std::chrono::steady_clock::now();
    api::Value r = f();
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
    if (!r["ok"].get<bool>()) std::printf("failed: %s\n", r.dump().c_str());
  }
  std::sort(ms.begin(), ms.end());
  // Index 1 is the median only because there are three samples: 9, 4, 5 sort to 4, 5, 9 and give
  // 5.
  return ms[1];
}

// Each entry costs its length plus a comma, after last and the two brackets are set aside. The
// 16-byte event entry with the 81-byte fn gives (65536 - 81 - 2) / 17 = 3850 entries, 65533 bytes
// in all. A last longer than kLimit - 2 would wrap the unsigned subtraction.
std::string Filled(const std::string& entry, const std::string& last) {
  const std::size_t n = (kLimit - last.size() - 2) / (entry.size() + 1);
  std::string t = "[";
  for (std::size_t i = 0; i < n; ++i) t += entry + ",";
  return t + last + "]";
}

}  // namespace

int main() {
  std::printf("--- toPlanck (ms): digits, whole number\n");
  // With tenfold steps, linear work takes about 10 times longer per row and quadratic work about
  // 100 times.
  for (std::size_t n : {10000u, 100000u, 1000000u}) {
    const std::string digits(n, '7');
    const double ms =
        MedianMs([&] { return api::Invoke("toPlanck", api::Args({PageValue::String(digits)})); });
    std::printf("%8zu %9.2f\n", n, ms);
  }

  std::printf("--- decodeCall with a caller text at the size limit (ms)\n");
  const std::string fn =
      R"({"type":"function","name":"setLabel","inputs":[{"name":"label","type":"string"}]})";
  std::string many_inputs = R"([{"type":"function","name":"f","inputs":[)";
  // 3400 inputs of 18 bytes, 3399 commas and 44 bytes around them make 64643 bytes, just under
  // kLimit.
  for (int i = 0; i < 3400; ++i) many_inputs += std::string(i ? "," : "") + R"({"type":"uint256"})";
  many_inputs += "]}]";
  const std::pair<const char*, std::string> cases[] = {
      {"nameless events", Filled(R"({"type":"event"})", fn)},
      {"nameless functions", Filled(R"({"type":"function"})", fn)},
      {"a function of many inputs", many_inputs},
  };
  const std::string data = "0xa1b2c3d4" + std::string(128, '0');
  for (const auto& [name, text] : cases) {
    const double ms = MedianMs([&] {
      return api::Invoke("decodeCall",
                         api::Args({PageValue::String(data), PageValue::String(text)}));
    });
    std::printf("%-28s %6zu bytes %8.2f\n", name, text.size(), ms);
  }
}
