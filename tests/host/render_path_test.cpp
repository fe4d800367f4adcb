// The start-up's choice of rendering path on machines described by their environment and
// render nodes; nothing is read from the machine running the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main/render_path.h"

namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

struct Machine {
  std::map<std::string, std::string> env;
  Vars nodes;
};

// The lambda holds its own copy of m.env, so the result stays usable after the Machine is gone. A
// name missing from the map gives nullopt, while a name mapped to "" gives an empty string; the
// row with GDK_GL="" relies on that difference.
host::RenderEnvironment environment(const Machine& m) {
  host::RenderEnvironment e;
  e.getenv = [env = m.env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  e.render_nodes = m.nodes;
  return e;
}

// The order counts, since the table compares whole vectors: the decision must list GDK_GL before
// WEBKIT_DISABLE_DMABUF_RENDERER.
const Vars kSoftwareVars = {{"GDK_GL", "disable"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};

// Path and variables are judged separately. The path follows the Mesa settings and the nodes, even
// where the user's own values pull the other way, and the set holds just what the start-up still
// has to add. With a GPU and both variables set by the user the path stays kHardware, the set is
// empty, and the reason names the values kept.
TEST(RenderPath, DecisionTable) {
  using host::RenderPath;
  struct Case {
    const char* name;
    Machine machine;
    RenderPath path;
    // Variables still to be set: empty on the hardware path, and on the software path without
    // those the user already has.
    Vars set;
    const char* reason;
  };
  // A node is a name and its driver. With an empty driver the node still counts as a GPU, and the
  // reason leaves out the parentheses.
  const Vars gpu = {{"renderD128", "i915"}};
  const Case cases[] = {
      {"no render node",
       {{}, {}},
       RenderPath::kSoftware,
       kSoftwareVars,
       "software rendering: no usable GPU render node in /dev/dri"},
      {"a GPU", {{}, gpu}, RenderPath::kHardware, {}, "hardware rendering: renderD128 (i915)"},
      {"a GPU with an unknown driver",
       {{}, {{"renderD129", ""}}},
       RenderPath::kHardware,
       {},
       "hardware rendering: renderD129"},
      {"only a virtual GEM node",
       {{}, {{"renderD128", "vgem"}}},
       RenderPath::kSoftware,
       kSoftwareVars,
       "software rendering: only software render nodes in /dev/dri"},
      {"a virtual node before a GPU",
       {{}, {{"renderD128", "vgem"}, {"renderD129", "amdgpu"}}},
       RenderPath::kHardware,
       {},
       "hardware rendering: renderD129 (amdgpu)"},
      // software rendering reported by the user's Mesa settings, whatever the nodes say
      {"LIBGL_ALWAYS_SOFTWARE=1",
       {{{"LIBGL_ALWAYS_SOFTWARE", "1"}}, gpu},
       RenderPath::kSoftware,
       kSoftwareVars,
       "software rendering: LIBGL_ALWAYS_SOFTWARE is set"},
      {"LIBGL_ALWAYS_SOFTWARE=true",
       {{{"LIBGL_ALWAYS_SOFTWARE", "True"}}, gpu},
       RenderPath::kSoftware,
       kSoftwareVars,
       "software rendering: LIBGL_ALWAYS_SOFTWARE is set"},
      {"LIBGL_ALWAYS_SOFTWARE=0",
       {{{"LIBGL_ALWAYS_SOFTWARE", "0"}}, gpu},
       RenderPath::kHardware,
       {},
       "hardware rendering: renderD128 (i915)"},
      {"GALLIUM_DRIVER=llvmpipe",
       {{{"GALLIUM_DRIVER", "llvmpipe"}}, gpu},
       RenderPath::kSoftware,
       kSoftwareVars,
       "software rendering: GALLIUM_DRIVER selects llvmpipe"},
      {"GALLIUM_DRIVER=iris",
       {{{"GALLIUM_DRIVER", "iris"}}, gpu},
       RenderPath::kHardware,
       {},
       "hardware rendering: renderD128 (i915)"},
      // the user's own values win, one variable at a time; empty counts as set
      {"user forces software on a GPU",
       {{{"GDK_GL", "disable"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}, gpu},
       RenderPath::kHardware,
       {},
       "hardware rendering: renderD128 (i915); kept the user's GDK_GL=disable, "
       "WEBKIT_DISABLE_DMABUF_RENDERER=1"},
      {"user forces hardware without a GPU",
       {{{"GDK_GL", ""}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, {}},
       RenderPath::kSoftware,
       {},
       "software rendering: no usable GPU render node in /dev/dri; kept the user's GDK_GL=, "
       "WEBKIT_DISABLE_DMABUF_RENDERER=0"},
      {"user keeps the DMA-BUF renderer only",
       {{{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, {}},
       RenderPath::kSoftware,
       {{"GDK_GL", "disable"}},
       "software rendering: no usable GPU render node in /dev/dri; kept the user's "
       "WEBKIT_DISABLE_DMABUF_RENDERER=0"},
      {"user sets GDK_GL only",
       {{{"GDK_GL", "gles"}}, {}},
       RenderPath::kSoftware,
       {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}},
       "software rendering: no usable GPU render node in /dev/dri; kept the user's GDK_GL=gles"},
  };
  // The checks inside do not stop the loop, so one failing row leaves the others running, and
  // c.name tells which row it was.
  for (const auto& c : cases) {
    const auto d = host::decide_render_path(environment(c.machine));
    EXPECT_EQ(d.path, c.path) << c.name;
    EXPECT_EQ(d.set, c.set) << c.name;
    EXPECT_EQ(d.reason, c.reason) << c.name;
    EXPECT_EQ(d.reason.find('\n'), std::string::npos) << c.name;
  }
}

// The real start-up keeps a variable the user set and sets the other one.
TEST(RenderPath, ChooseKeepsTheUsersValue) {
  // The variables changed below belong to the whole process, so their values are kept and put back
  // for the tests that run later.
  const char* names[] = {"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER", "LIBGL_ALWAYS_SOFTWARE"};
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* n : names) {
    const char* v = getenv(n);
    // The text is copied because a later setenv or unsetenv may invalidate the pointer from
    // getenv. nullopt records a variable that was not set, which differs from one set to "".
    saved[n] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  setenv("GDK_GL", "gles", 1);
  // Asks for software rendering whatever render nodes the machine has, so the expected path does
  // not depend on where the test runs.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  const auto d = host::choose_render_path();
  EXPECT_EQ(d.path, host::RenderPath::kSoftware);
  // Read back from the process environment: unlike decide_render_path, which just returns its
  // decision, this call also applies it.
  EXPECT_STREQ(getenv("GDK_GL"), "gles");
  EXPECT_STREQ(getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  // Reached even when a check above failed, because EXPECT does not leave the test.
  for (const auto& [n, v] : saved) {
    if (v) {
      setenv(n.c_str(), v->c_str(), 1);
    } else {
      unsetenv(n.c_str());
    }
  }
}

}  // namespace
