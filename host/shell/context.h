// What the shell is given at start: the application's identity, its windows, the content
// security policy, the embedded assets and the command allow-list. Built once and never changed.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One window the shell can build. Settings not listed keep GTK's defaults (resizable,
// decorated, not maximised, no fixed position).
struct WindowConfig {
  std::string label;
  std::string url;  // an application path served from the embedded assets, e.g. "index.html"
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  // True: the shell builds the window itself before the setup hook runs.
  bool create = true;
};

// One embedded file: its path ("/index.html"), media type and brotli-compressed bytes.
struct Asset {
  std::string_view path;
  std::string_view mime;
  std::string_view brotli;
  std::size_t size = 0;  // uncompressed
};

// The embedded front-end, generated at build time from dist/.
struct AssetTable {
  std::span<const Asset> files;
  // "'sha256-…'" of every script in the table, added to the policy of each HTML page.
  std::span<const std::string_view> script_hashes;
};

// The commands a page may send: only from the window with this label, only from a page served
// from the embedded assets.
struct Capability {
  std::string window_label;
  std::vector<std::string> commands;
};

struct Context {
  std::string product_name;
  std::string identifier;  // reverse-domain application id; also the session-bus name
  std::string version;
  std::vector<WindowConfig> windows;
  std::string csp;  // applied to every HTML page served from the assets
  AssetTable assets;
  Capability capability;
  // Test builds only: WebKit automation, so that WebKitWebDriver can drive the windows.
  bool automation = false;
  // A restart starts the image file that APPIMAGE names, when set: an AppImage's program runs
  // from the image's mount, which ends with this process. Otherwise it starts the program's own
  // file, which a system package's update has replaced.
  bool restart_appimage = false;
};

}  // namespace shell
