#include "updater/http.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

namespace updater {
namespace {

// libcurl's soname; its ABI has been 4 since 2006.
constexpr const char* kCurlLibrary = "libcurl.so.4";

// The libcurl calls this client makes, resolved once from the library loaded at the first
// request. Loading it with the program cost about 20 ms before main and 4 MiB (libcurl and the
// dozen libraries it brings), though a check runs only 2 s after start.
struct Curl {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

template <class Fn>
bool resolve(void* lib, const char* name, Fn*& out) {
  out = reinterpret_cast<Fn*>(::dlsym(lib, name));
  return out != nullptr;
}

// The loaded library, or the reason it could not be loaded or started.
const dvrl::Result<Curl>& curl() {
  static const dvrl::Result<Curl> loaded = []() -> dvrl::Result<Curl> {
    // Kept for the life of the process: never unloaded.
    void* lib = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* why = ::dlerror();
      return dvrl::Err(std::string("libcurl failed to load: ") + (why ? why : kCurlLibrary));
    }
    Curl c{};
    if (!resolve(lib, "curl_global_init", c.global_init) ||
        !resolve(lib, "curl_easy_init", c.easy_init) ||
        !resolve(lib, "curl_easy_cleanup", c.easy_cleanup) ||
        !resolve(lib, "curl_easy_setopt", c.easy_setopt) ||
        !resolve(lib, "curl_easy_perform", c.easy_perform) ||
        !resolve(lib, "curl_easy_getinfo", c.easy_getinfo) ||
        !resolve(lib, "curl_easy_strerror", c.easy_strerror) ||
        !resolve(lib, "curl_slist_append", c.slist_append) ||
        !resolve(lib, "curl_slist_free_all", c.slist_free_all)) {
      return dvrl::Err("libcurl failed to load: a function is missing");
    }
    if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return dvrl::Err("libcurl failed to start");
    return c;
  }();
  return loaded;
}

// Takes the body piece by piece; false stops the transfer.
using BodySink = std::function<bool(const char*, std::size_t)>;

struct Transfer {
  const BodySink* sink;
  std::size_t max;
  const TransferLimits* limits;
  std::chrono::steady_clock::time_point start;
  std::size_t received = 0;
  bool overflow = false;
  bool refused = false;   // the sink refused a piece
  bool too_slow = false;  // below the minimum average rate after the grace
};

std::size_t on_data(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  if (len > t->max - t->received) {
    t->overflow = true;
    return 0;  // aborts the transfer
  }
  if (!(*t->sink)(data, len)) {
    t->refused = true;
    return 0;
  }
  t->received += len;
  return len;
}

// Transfers in flight, and whether the process has begun to end: its exit tears down the TLS
// library that a transfer on another thread may still be inside. Never destroyed, since it is
// used during that exit.
struct Gate {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
  std::atomic<bool> closed{false};
};
Gate& gate() {
  static Gate* g = new Gate;
  return *g;
}

// Leaves the gate once the handle and everything else of the transfer are gone.
struct GatePass {
  bool entered = false;
  GatePass() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    if (g.closed.load()) return;
    ++g.running;
    entered = true;
  }
  ~GatePass() {
    if (!entered) return;
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    --g.running;
    g.idle.notify_all();
  }
  GatePass(const GatePass&) = delete;
  GatePass& operator=(const GatePass&) = delete;
};

// libcurl calls it about once a second and more often while data flow, connecting included, so a
// transfer too slow to finish in sensible time ends within a second of falling behind.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  if (gate().closed.load()) return 1;
  auto* t = static_cast<Transfer*>(user);
  const auto elapsed = std::chrono::steady_clock::now() - t->start;
  if (elapsed <= t->limits->grace) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  if (t->received < t->limits->min_average_bytes_per_second * static_cast<std::uint64_t>(seconds)) {
    t->too_slow = true;
    return 1;
  }
  return 0;
}

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

bool starts_with_https(const std::string& url) {
  if (url.size() < 8) return false;
  std::string scheme = url.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

// One GET; the body goes to `sink`. A refusal by the sink is reported as `sink_error`.
dvrl::Result<long> get(const std::string& url, const std::string& accept, std::size_t max_bytes,
                       const TransferLimits& limits, const BodySink& sink,
                       const std::function<std::string()>& sink_error) {
  const auto& loaded = curl();
  if (!loaded) return dvrl::Err(loaded.error());
  const Curl& c = loaded.value();
  if (!starts_with_https(url)) return dvrl::Err("refused a non-https address");
  const GatePass pass;
  if (!pass.entered) return dvrl::Err(kProgramEnding);

  std::unique_ptr<CURL, void (*)(CURL*)> handle(c.easy_init(), c.easy_cleanup);
  if (!handle) return dvrl::Err("libcurl failed to start");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, c.slist_free_all);
  const std::string accept_header = "Accept: " + accept;
  headers.reset(c.slist_append(nullptr, accept_header.c_str()));

  Transfer transfer{&sink, max_bytes, &limits, std::chrono::steady_clock::now()};
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* h = handle.get();
  c.easy_setopt(h, CURLOPT_URL, url.c_str());
  c.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  c.easy_setopt(h, CURLOPT_USERAGENT, "dovrelaine-wallet-updater");
  // Never anything but TLS, also after a redirect.
  c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  c.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  c.easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  c.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  c.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl reads the proxy variables itself, but not the certificate-location ones.
  if (const char* ca = env("CURL_CA_BUNDLE")) {
    c.easy_setopt(h, CURLOPT_CAINFO, ca);
  } else if (const char* file = env("SSL_CERT_FILE")) {
    c.easy_setopt(h, CURLOPT_CAINFO, file);
  }
  if (const char* dir = env("SSL_CERT_DIR")) c.easy_setopt(h, CURLOPT_CAPATH, dir);
  c.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer ends after a minute without progress, a slow one when the progress
  // callback finds it behind the minimum average rate, any one at the overall bound.
  c.easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  c.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  c.easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(limits.max_time.count()));
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // An answer that announces more than the cap is refused before its first byte.
  c.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  c.easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  c.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  c.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  c.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  c.easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode rc = c.easy_perform(h);
  if (transfer.overflow || rc == CURLE_FILESIZE_EXCEEDED) {
    return dvrl::Err("the answer is larger than allowed");
  }
  if (transfer.refused) return dvrl::Err(sink_error());
  if (transfer.too_slow) {
    const auto ran = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - transfer.start);
    return dvrl::Err(std::string(kTooSlow) + ": " + std::to_string(transfer.received) +
                     " bytes in " + std::to_string(ran.count()) + " s");
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK) return dvrl::Err(kProgramEnding);
  if (rc != CURLE_OK) {
    return dvrl::Err(std::string(errbuf[0] != '\0' ? errbuf : c.easy_strerror(rc)));
  }
  long status = 0;
  c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

void end_transfers() {
  Gate& g = gate();
  std::unique_lock lock(g.mutex);
  g.closed.store(true);
  // A transfer sees the flag within about a second; a wait without bound could hold the exit.
  g.idle.wait_for(lock, std::chrono::seconds(5), [&] { return g.running == 0; });
}

bool transfers_ended() { return gate().closed.load(); }

dvrl::Result<HttpResponse> https_get(const std::string& url, const std::string& accept,
                                     std::size_t max_bytes, const TransferLimits& limits) {
  HttpResponse resp;
  const BodySink sink = [&](const char* data, std::size_t n) {
    resp.body.insert(resp.body.end(), data, data + n);
    return true;
  };
  auto status =
      get(url, accept, max_bytes, limits, sink, [] { return std::string("out of memory"); });
  if (!status) return dvrl::Err(status.error());
  resp.status = status.value();
  return resp;
}

dvrl::Result<long> https_get_to_file(const std::string& url, const std::string& accept,
                                     std::size_t max_bytes, int fd, const std::string& file_name,
                                     const TransferLimits& limits) {
  int write_errno = 0;
  const BodySink sink = [&](const char* data, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        write_errno = w < 0 ? errno : EIO;
        return false;
      }
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  };
  return get(url, accept, max_bytes, limits, sink,
             [&] { return "cannot write " + file_name + ": " + std::strerror(write_errno); });
}

}  // namespace updater
