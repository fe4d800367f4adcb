// The compiled-in configuration: everything the program's authors chose, from the build
// settings. Built once per process and never changed.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "updater/settings.h"

namespace host {

struct Config {
  std::string product_name;  // also the window title
  std::string version;       // the running version the update check compares against
  std::string description;
  std::string package_name;
  std::vector<std::string> authors;
  std::string identifier;  // names the data directory and the single-instance bus name
  std::string site_domain;
  std::array<std::string, 5> community_links;
  std::string api_base;  // the wallet server's base address, ending in "/"
  std::vector<shell::WindowConfig> windows;
  std::string csp;
  std::vector<std::string> bundle_icons;
  shell::Capability capability;  // the nine host commands, window "main", local pages only
  updater::Settings updater;
  bool automation = false;  // WebKit automation: the local (test) profile only
};

// The configuration of this build. Thread-safe; the first call builds it.
const Config& config();

// A fresh copy, for start-up and for tests that need a changed one.
Config make_config();

// The updater's kind for the package kind that the build records ("AppImage", "deb" or "rpm").
updater::PackageKind package_kind(std::string_view recorded);

// The nine host commands, the only ones a page may send.
inline constexpr std::array<const char*, 9> kHostCommands = {
    "ks_load",      "ks_save",       "ks_delete",        "save_backup",   "copy_secret",
    "clear_secret", "guard_primary", "update_available", "update_install"};

}  // namespace host
