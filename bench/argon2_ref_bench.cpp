// Argon2id with the keystore's two parameter sets over the portable reference implementation
// (no SIMD), natively: the yardstick for the module's derivation. Prints one line per set:
// "<name> <milliseconds> <peak KiB>".
#include <argon2.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  struct Set {
    const char* name;
    std::uint32_t t, m;
  };
  const Set sets[] = {{"standard", 4, 65536}, {"strong", 8, 262144}};
  const char pwd[] = "benchmark password";
  std::uint8_t salt[32];
  std::memset(salt, 7, sizeof salt);
  for (const auto& s : sets) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
      std::uint8_t out[32];
      const auto t0 = std::chrono::steady_clock::now();
      const int rc =
          argon2id_hash_raw(s.t, s.m, 1, pwd, sizeof pwd - 1, salt, sizeof salt, out, sizeof out);
      const auto t1 = std::chrono::steady_clock::now();
      if (rc != ARGON2_OK) {
        std::fprintf(stderr, "argon2: %s\n", argon2_error_message(rc));
        return 1;
      }
      const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
      if (ms < best) best = ms;
    }
    std::printf("%s %.1f %ld\n", s.name, best, PeakKiB());
  }
  return 0;
}
