// The compiled-in configuration and the context that start-up builds from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "main/config.h"
#include "main/embedded_assets.h"
#include "main/startup.h"
#include "settings/build_settings.h"

namespace {

// Pins the identity values literally, so a change of name, version, window size or policy has to
// be made here as well.
TEST(HostConfig, IdentityWindowAndPolicy) {
  const host::Config& c = host::config();
  EXPECT_EQ(c.product_name, "Dovrelaine Wallet");
  EXPECT_EQ(c.version, "0.1.11");
  EXPECT_EQ(c.description, "Dovrelaine (DVRL) desktop wallet");
  EXPECT_EQ(c.package_name, "dovrelaine-wallet");
  EXPECT_TRUE(c.authors.empty());
  // The identifier is the site domain reversed, label by label.
  EXPECT_EQ(c.site_domain, "dovrelaine.example");
  EXPECT_EQ(c.identifier, "example.dovrelaine");

  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Dovrelaine Wallet");
  EXPECT_EQ(w.width, 560);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 380);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.create);

  // Compared as a whole, so an added, removed or reordered source fails. Only the wallet server's
  // origin comes from the build settings. The script hashes are not part of this text; they are
  // added when the page is served.
  EXPECT_EQ(c.csp,
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
            "img-src 'self' data:; connect-src 'self' " +
                std::string(settings::kApiOrigin) +
                "; object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'");
  EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
  EXPECT_EQ(c.capability.window_label, "main");
  // The same nine names that the dispatcher tests cover, compared in order. A command added to the
  // program needs its place in this list too.
  EXPECT_EQ(c.capability.commands,
            (std::vector<std::string>{"ks_load", "ks_save", "ks_delete", "save_backup",
                                      "copy_secret", "clear_secret", "guard_primary",
                                      "update_available", "update_install"}));
}

TEST(HostConfig, SettingsOfTheUpdaterAndTheLinks) {
  const host::Config& c = host::config();
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(c.updater.endpoints[0].ends_with("/downloads/wallet/latest.json"));
  EXPECT_EQ(c.updater.pubkey.size(), 152u);
  EXPECT_TRUE(c.updater.require_signed_version);
  EXPECT_EQ(c.updater.current_version, "0.1.11");
  // The kind that configure recorded (AppImage unless a packager chose deb or rpm).
  EXPECT_NE(c.updater.package_kind, updater::PackageKind::kUnknown) << settings::kPackageKind;
  EXPECT_EQ(c.updater.package_kind, host::package_kind(settings::kPackageKind));
  EXPECT_TRUE(c.api_base.ends_with("/"));
  for (const auto& link : c.community_links) {
    EXPECT_TRUE(link.starts_with("https://")) << link;
    EXPECT_FALSE(link.ends_with("/")) << link;
    EXPECT_EQ(link.find_first_of("?#"), std::string::npos) << link;
  }
  // Automation is the local profile's alone.
  EXPECT_EQ(c.automation, std::string(settings::kApiBase).starts_with("http://127.0.0.1"));
}

// The page may connect to its own origin and to the wallet server's origin, nothing else: the
// origin is the base address up to its path, and the release build reaches it over https only.
TEST(HostConfig, ConnectSourcesAreTheWalletServersOriginOnly) {
  const host::Config& c = host::config();
  const std::string base(settings::kApiBase);
  const auto scheme_end = base.find("://");
  ASSERT_NE(scheme_end, std::string::npos) << base;
  const std::string origin = base.substr(0, base.find('/', scheme_end + 3));
  const auto start = c.csp.find("connect-src ");
  ASSERT_NE(start, std::string::npos);
  const auto end = c.csp.find(';', start);
  // Takes the directive from its name up to, but not including, the semicolon, so an extra source
  // of any kind shows up.
  EXPECT_EQ(c.csp.substr(start, end - start), "connect-src 'self' " + origin);
  // None of these characters belongs in a plain origin: a star would widen the match, an @ would
  // bring in user information, and a space, comma or semicolon would end the source early.
  EXPECT_EQ(origin.find_first_of("*@ ,;"), std::string::npos) << origin;
  if (c.automation) {
    EXPECT_EQ(origin, "http://127.0.0.1:47979");  // the local test network
  } else {
    EXPECT_TRUE(origin.starts_with("https://")) << origin;
  }
}

TEST(HostConfig, ContextAndMainWindowLookup) {
  auto ctx = host::make_context(host::config(), host::embedded_assets());
  ASSERT_TRUE(ctx) << ctx.error();
  EXPECT_EQ(host::main_window_config(ctx.value()).value().label, "main");

  // make_config() gives a value that the test can change, while host::config() stays as it is for
  // the other tests.
  host::Config renamed = host::make_config();
  renamed.windows[0].label = "Main";
  auto other = host::make_context(renamed, host::embedded_assets());
  ASSERT_TRUE(other);
  // The context itself is accepted with the renamed window. It is the lookup, exact to the letter
  // case, that does not find "Main".
  EXPECT_EQ(host::main_window_config(other.value()).error(), "missing main window config");

  host::Config unknown_page = host::make_config();
  unknown_page.windows[0].url = "missing.html";
  auto bad = host::make_context(unknown_page, host::embedded_assets());
  ASSERT_FALSE(bad);
  // A window whose page is not in the asset table is refused when the context is built, and the
  // error names the page.
  EXPECT_NE(bad.error().find("missing.html"), std::string::npos);
}

// Each kind a packager may choose reaches the updater as itself, and decides where a restart
// starts from: a system package's own file, an AppImage's image.
TEST(HostConfig, PackageKinds) {
  using K = updater::PackageKind;
  const std::pair<const char*, K> kinds[] = {{"AppImage", K::kAppImage}, {"deb", K::kDeb},
                                             {"rpm", K::kRpm},           {"appimage", K::kUnknown},
                                             {"DEB", K::kUnknown},       {"", K::kUnknown}};
  for (const auto& [recorded, kind] : kinds) {
    EXPECT_EQ(host::package_kind(recorded), kind) << recorded;
    host::Config c = host::make_config();
    c.updater.package_kind = kind;
    auto ctx = host::make_context(c, host::embedded_assets());
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_EQ(ctx.value().restart_appimage, kind != K::kDeb && kind != K::kRpm) << recorded;
  }
}

// Two compile threads at most, one on a machine with one or two cores; a user's own value of
// the engine's variable is kept.
TEST(HostConfig, WasmCompileThreads) {
  // A negative count is treated as a single core. The step lies between 2 and 3 cores, and 64
  // still gives 2.
  for (const auto& [cores, threads] : {std::pair{-1L, 1}, {1L, 1}, {2L, 1}, {3L, 2}, {64L, 2}}) {
    EXPECT_EQ(host::wasm_compile_threads(cores), threads) << cores;
  }
  const char* name = host::kWasmCompileThreadsVar;
  const char* before = getenv(name);
  // Copied into a string because the pointer from getenv may no longer be valid once the variable
  // is changed.
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  unsetenv(name);
  host::limit_wasm_compile_threads();
  ASSERT_NE(getenv(name), nullptr);
  // The value depends on the cores of the machine running the test, so both possible results are
  // accepted.
  EXPECT_TRUE(std::string(getenv(name)) == "1" || std::string(getenv(name)) == "2");
  setenv(name, "7", 1);
  host::limit_wasm_compile_threads();
  EXPECT_STREQ(getenv(name), "7");
  // The environment belongs to the whole process, so the earlier state is put back for the tests
  // that follow, including the state of not being set.
  if (saved) {
    setenv(name, saved->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace
