// The internal asset scheme: serves the embedded, brotli-compressed front-end to the web view,
// every HTML page with the content security policy and its script hashes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/context.h"

namespace shell {

struct ServedAsset {
  std::string body;
  std::string mime;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The policy with the script hashes added to its "script-src" directive.
std::string policy_with_hashes(std::string_view csp, std::span<const std::string_view> hashes);

// The response for one path ("/index.html"); nullopt when the table has no such file or its
// bytes do not decompress.
[[nodiscard]] std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view csp,
                                                     std::string_view path);

// Registers the scheme on the web context; the table and the policy must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AssetTable& table,
                           const std::string& csp);

}  // namespace shell
