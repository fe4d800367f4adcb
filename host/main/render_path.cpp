// Decides at startup between hardware and software rendering and prepares the environment
// variables that GDK and WebKit read. current_render_environment gathers the facts,
// decide_render_path turns them into a decision without touching the process, and
// choose_render_path applies it. Variables the user has already set are kept.
#define G_LOG_DOMAIN "dovrelaine"
#include "main/render_path.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace host {
namespace {

constexpr char kGdkGl[] = "GDK_GL";
constexpr char kDmabuf[] = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Mesa's reading of a boolean variable.
bool mesa_true(const std::optional<std::string>& v) {
  if (!v) return false;
  std::string s = *v;
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s == "1" || s == "true" || s == "y" || s == "yes";
}

// Kernel drivers that expose a render node but no GPU behind it.
bool renders_in_software(std::string_view driver) { return driver == "vgem" || driver == "vkms"; }

// Why there is no usable GPU, or nullopt when there is one; `gpu` names it.
std::optional<std::string> software_reason(const RenderEnvironment& env, std::string& gpu) {
  // Explicit requests for software rendering come before the device scan, so they win even when a
  // GPU is present.
  if (mesa_true(env.getenv("LIBGL_ALWAYS_SOFTWARE"))) return "LIBGL_ALWAYS_SOFTWARE is set";
  if (auto g = env.getenv("GALLIUM_DRIVER");
      g && (*g == "llvmpipe" || *g == "softpipe" || *g == "swrast")) {
    return "GALLIUM_DRIVER selects " + *g;
  }
  for (const auto& [node, driver] : env.render_nodes) {
    if (renders_in_software(driver)) continue;
    // The first node not known as software wins. An empty driver name, from an unreadable link,
    // counts as a GPU.
    gpu = node + (driver.empty() ? "" : " (" + driver + ")");
    return std::nullopt;
  }
  if (env.render_nodes.empty()) return "no usable GPU render node in /dev/dri";
  return "only software render nodes in /dev/dri";
}

}  // namespace

RenderDecision decide_render_path(const RenderEnvironment& env) {
  RenderDecision d;
  std::string gpu;
  const auto why = software_reason(env, gpu);
  d.path = why ? RenderPath::kSoftware : RenderPath::kHardware;
  d.reason = why ? "software rendering: " + *why : "hardware rendering: " + gpu;
  std::vector<std::string> kept;
  const std::pair<const char*, const char*> software_vars[] = {{kGdkGl, "disable"}, {kDmabuf, "1"}};
  for (const auto& [name, value] : software_vars) {
    // Presence decides, not content: even an empty value set by the user is kept and named in the
    // reason. Without a software reason, nothing is added.
    if (env.getenv(name)) {
      kept.push_back(std::string(name) + "=" + *env.getenv(name));
    } else if (why) {
      d.set.emplace_back(name, value);
    }
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    d.reason += (i == 0 ? "; kept the user's " : ", ") + kept[i];
  }
  return d;
}

RenderEnvironment current_render_environment() {
  RenderEnvironment env;
  env.getenv = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  namespace fs = std::filesystem;
  std::error_code ec;
  // If /dev/dri is missing, ec is set and the loop has no entries, which leads to software
  // rendering.
  for (const auto& entry : fs::directory_iterator("/dev/dri", ec)) {
    const std::string node = entry.path().filename().string();
    if (!node.starts_with("renderD")) continue;
    // A node this user cannot open is no GPU for this process.
    if (access(entry.path().c_str(), R_OK | W_OK) != 0) continue;
    std::error_code lec;
    // The link's last component is the driver's name.
    const auto driver = fs::read_symlink("/sys/class/drm/" + node + "/device/driver", lec);
    env.render_nodes.emplace_back(node, lec ? "" : driver.filename().string());
  }
  // Directory order is arbitrary; sorting makes the choice among several GPUs repeatable.
  std::sort(env.render_nodes.begin(), env.render_nodes.end());
  return env;
}

RenderDecision choose_render_path() {
  RenderDecision d = decide_render_path(current_render_environment());
  // Has to run before GDK and WebKit read these variables, and before other threads start, since
  // setenv is not safe beside a concurrent getenv. The 0 forbids overwriting.
  for (const auto& [name, value] : d.set) setenv(name.c_str(), value.c_str(), 0);
  g_debug("%s", d.reason.c_str());
  return d;
}

}  // namespace host
