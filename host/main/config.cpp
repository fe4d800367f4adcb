/*
 * Turns the build's settings constants into a Config. make_config fills a fresh value, with
 * csp_text supplying the page policy and package_kind the updater's kind, while config() keeps one
 * such value for the whole process. The run_app overload without a Config takes its own copy from
 * make_config, so changing one copy leaves the other as it was.
 */
#include "main/config.h"

#include "settings/build_settings.h"

namespace host {
namespace {

std::string csp_text() {
  // Only our origin, the wallet server and wasm compilation; no inline or evaluated script. The
  // shell's IPC is a script-message channel, so it needs no fetchable origin here.
  return "default-src 'self'; "
         "script-src 'self' 'wasm-unsafe-eval'; "
         "style-src 'self'; "
         "img-src 'self' data:; "
         "connect-src 'self' " +
         std::string(settings::kApiOrigin) +
         "; "
         "object-src 'none'; "
         "base-uri 'none'; "
         "form-action 'none'; "
         "frame-src 'none'";
}

}  // namespace

// The match is exact and case-sensitive: "deb" gives kDeb, but "DEB" gives kUnknown, which
// make_context treats like an AppImage for restarts.
updater::PackageKind package_kind(std::string_view recorded) {
  if (recorded == "AppImage") return updater::PackageKind::kAppImage;
  if (recorded == "deb") return updater::PackageKind::kDeb;
  if (recorded == "rpm") return updater::PackageKind::kRpm;
  return updater::PackageKind::kUnknown;
}

Config make_config() {
  Config c;
  c.product_name = settings::kProductName;
  c.version = settings::kVersion;
  c.description = settings::kDescription;
  c.package_name = settings::kPackageName;
  c.identifier = settings::kAppId;
  c.site_domain = settings::kSiteDomain;
  for (std::size_t i = 0; i < c.community_links.size(); ++i) {
    c.community_links[i] = settings::kCommunityLinks[i];
  }
  c.api_base = settings::kApiBase;

  shell::WindowConfig main;
  // main_window_config finds the window by this exact label, and the capability below must name
  // the same one.
  main.label = "main";
  // make_context looks this up as "/index.html" among the embedded assets and answers an error
  // when it is absent.
  main.url = "index.html";
  main.title = c.product_name;
  main.width = 560;
  main.height = 900;
  main.min_width = 380;
  main.min_height = 600;
  main.create = false;  // setup_app builds it, with the window policies attached
  c.windows.push_back(std::move(main));

  c.csp = csp_text();
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  c.capability.window_label = "main";
  c.capability.commands.assign(kHostCommands.begin(), kHostCommands.end());

  c.updater.endpoints = {std::string(settings::kUpdateEndpoint)};
  c.updater.pubkey = settings::kUpdatePubkey;
  c.updater.require_signed_version = true;
  // Copied from c.version, which must therefore be set before this line.
  c.updater.current_version = c.version;
  c.updater.package_kind = package_kind(settings::kPackageKind);
  c.automation = settings::kAutomation;
  return c;
}

const Config& config() {
  static const Config c = make_config();
  return c;
}

}  // namespace host
