// The rendering path of the window, chosen once at start before GTK reads its environment.
//
// Without a usable GPU, GTK's GL and WebKit's DMA-BUF renderer run on software OpenGL: the web
// process then compiles shaders for most of a second before the first frame and holds far more
// memory. The plain software path paints sooner there. With a GPU, hardware acceleration stays.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host {

enum class RenderPath { kHardware, kSoftware };

// What the decision looks at, so that tests can give it any machine.
struct RenderEnvironment {
  // The value of an environment variable, nullopt when it is unset.
  std::function<std::optional<std::string>(const std::string&)> getenv;
  // One entry per DRM render node (/dev/dri/renderD*): the node's name and its kernel driver
  // (empty when unknown).
  std::vector<std::pair<std::string, std::string>> render_nodes;
};

struct RenderDecision {
  RenderPath path = RenderPath::kHardware;
  // The variables start-up sets, in order. A variable that the user set is never among them:
  // the user's own value wins, which is also how a path is forced (GDK_GL=disable with
  // WEBKIT_DISABLE_DMABUF_RENDERER=1 for software, WEBKIT_DISABLE_DMABUF_RENDERER=0 with an
  // empty GDK_GL for hardware).
  std::vector<std::pair<std::string, std::string>> set;
  // One line for diagnostics: the path, why, and which user settings were kept.
  std::string reason;
};

// The decision alone; reads nothing but `env`.
[[nodiscard]] RenderDecision decide_render_path(const RenderEnvironment& env);

// This machine's environment and render nodes.
[[nodiscard]] RenderEnvironment current_render_environment();

// Decides for this machine and sets the variables. Call before GTK starts and before any other
// thread exists (setenv). The reason goes to GLib's debug log (G_MESSAGES_DEBUG=dovrelaine),
// never to the standard error stream by default.
RenderDecision choose_render_path();

}  // namespace host
