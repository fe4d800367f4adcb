// ML-DSA-87 key generation and signing natively, through the same calls the module serves
// (importHexSeed: SHA-256, KeyGen_internal, the weak-key check, the address; signTransfer: the
// transaction digest and one hedged signature), so that the module's figures compare like for
// like. Prints "<name> <milliseconds per operation> <operations>".
#include <chrono>
#include <cstdio>
#include <string>

#include "api/call.h"
#include "bench_request.h"

namespace {

template <class F>
void Measure(const char* name, F&& op) {
  using clock = std::chrono::steady_clock;
  int n = 0;
  const auto start = clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double, std::milli>(clock::now() - start).count();
  };
  while (n < 20 || elapsed() < 1000) {
    if (!op()) {
      std::printf("%s failed\n", name);
      return;
    }
    ++n;
  }
  std::printf("%s %.3f %d\n", name, elapsed() / n, n);
}

}  // namespace

int main() {
  using api::PageValue;
  const std::string seed = bench::kSeedHex;
  Measure("keygen", [&] {
    return api::Invoke("importHexSeed", api::Args({PageValue::String(seed)}))["ok"] == true;
  });
  if (api::FindCall("signTransfer") == nullptr) {
    std::printf("sign unavailable\n");
    return 0;
  }
  PageValue::Members req;
  for (const auto& [k, v] : bench::kTransfer) req.emplace_back(k, PageValue::String(v));
  api::Args args({PageValue::Object(req)});
  Measure("sign", [&] {
    api::Value r = api::Invoke("signTransfer", args);
    if (r["ok"] != true) std::printf("sign: %s\n", r.dump().c_str());
    return r["ok"] == true;
  });
  return 0;
}
