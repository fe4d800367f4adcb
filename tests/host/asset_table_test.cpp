// The embedded asset table as built from dist/, and how the asset scheme serves it.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "assets/script_hash.h"
#include "main/config.h"
#include "main/embedded_assets.h"
#include "shell/asset_scheme.h"

namespace {

// Maps each path the table may hold to the MIME type it must be stored with. The keys carry the
// leading slash that the table and the asset scheme use for lookups. A new front-end file needs an
// entry here and a higher count in the first test.
const std::map<std::string, std::string> kExpected = {
    {"/index.html", "text/html"},
    {"/style.css", "text/css"},
    {"/dvrl.js", "text/javascript"},
    {"/i18n.js", "text/javascript"},
    {"/desktop-config.js", "text/javascript"},
    {"/platform.js", "text/javascript"},
    {"/app.js", "text/javascript"},
    {"/dvrl.wasm", "application/wasm"},
    {"/favicon.ico", "image/vnd.microsoft.icon"},
    {"/logo.svg", "image/svg+xml"},
    {"/icon-192.png", "image/png"},
    {"/icon-512.png", "image/png"},
    {"/icon-maskable-192.png", "image/png"},
    {"/icon-maskable-512.png", "image/png"},
};

// Tells the two kinds of build apart by looking for the wasm file in the table itself, so the
// expected counts below follow the build that was made.
bool have_core() {
  for (const auto& a : host::embedded_assets().files) {
    if (a.path == "/dvrl.wasm") return true;
  }
  return false;
}

TEST(AssetTable, HoldsTheFrontEndWithTheRightTypes) {
  const auto& table = host::embedded_assets();
  // Without DVRL_WASM_DIR the build leaves out the core's two files and says so.
  EXPECT_EQ(table.files.size(), have_core() ? 14u : 12u);
  // With the exact count above and no path seen twice, matching each entry against the map also
  // shows that none of the expected files is absent.
  std::set<std::string> seen;
  for (const auto& a : table.files) {
    const auto it = kExpected.find(std::string(a.path));
    // Asserted, not just expected, because the next line dereferences the iterator.
    ASSERT_NE(it, kExpected.end()) << a.path;
    EXPECT_EQ(a.mime, it->second) << a.path;
    EXPECT_TRUE(seen.insert(std::string(a.path)).second) << a.path;
    // Incompressible input can grow a little when compressed, so the stored form may exceed the
    // original by up to 16 bytes: a 100-byte file may take 116.
    EXPECT_LE(a.brotli.size(), a.size + 16) << a.path;
  }
}

TEST(AssetTable, ScriptHashesMatchTheServedScriptsAndReachThePolicy) {
  const auto& table = host::embedded_assets();
  const std::string csp = host::config().csp;
  // Filled in table order, which is also the order required of the table's own hashes and of the
  // sources in the policy.
  std::vector<std::string> expected;
  for (const auto& a : table.files) {
    if (a.mime != "text/javascript") continue;
    const auto served = shell::serve_asset(table, csp, a.path);
    ASSERT_TRUE(served) << a.path;
    // The recorded size is that of the decompressed body, the bytes the page receives and the
    // browser hashes.
    EXPECT_EQ(served->body.size(), a.size);
    expected.push_back(host::script_hash_source(served->body));
  }
  EXPECT_EQ(expected.size(), have_core() ? 5u : 4u);
  // The loop indexes both lists by position, so their lengths must agree first.
  ASSERT_EQ(table.script_hashes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table.script_hashes[i], expected[i]);
    // A source is a quote, "sha256-", 44 base64 characters for the 32-byte digest and a closing
    // quote: 1 + 7 + 44 + 1 = 53.
    EXPECT_EQ(table.script_hashes[i].size(), 53u);
  }

  const auto page = shell::serve_asset(table, csp, "/index.html");
  ASSERT_TRUE(page);
  std::map<std::string, std::string> headers(page->headers.begin(), page->headers.end());
  EXPECT_EQ(headers["Content-Type"], "text/html");
  EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff");
  const std::string policy = headers["Content-Security-Policy"];
  std::string script_src = "script-src 'self' 'wasm-unsafe-eval'";
  // Searching for the whole directive up to the following "; style-src" shows that the hashes
  // stand in table order with nothing added after them.
  for (const auto& h : expected) script_src += " " + h;
  EXPECT_NE(policy.find(script_src + "; style-src 'self'"), std::string::npos) << policy;
  EXPECT_TRUE(policy.starts_with("default-src 'self'; ")) << policy;

  // Scripts and other files carry their type in the headers but no policy of their own.
  const auto style = shell::serve_asset(table, csp, "/style.css");
  ASSERT_TRUE(style);
  std::map<std::string, std::string> sh(style->headers.begin(), style->headers.end());
  EXPECT_EQ(sh["Content-Type"], "text/css");
  // Uses count() because operator[] would insert the header it is asked about.
  EXPECT_EQ(sh.count("Content-Security-Policy"), 0u);
}

TEST(AssetTable, EveryPathThePageNamesIsInTheTable) {
  const auto& table = host::embedded_assets();
  const auto page = shell::serve_asset(table, host::config().csp, "/index.html");
  ASSERT_TRUE(page);
  int refs = 0;
  const std::string& html = page->body;
  for (const std::string attr : {"src=\"", "href=\""}) {
    // Resuming one character past the last match finds each further occurrence, and the loop ends
    // when find() gives npos.
    for (std::size_t at = html.find(attr); at != std::string::npos; at = html.find(attr, at + 1)) {
      const std::size_t start = at + attr.size();
      // For src="app.js" the value starts 5 characters after the match and runs up to the next
      // quote, giving "app.js".
      const std::string target = html.substr(start, html.find('"', start) - start);
      if (target.find(':') != std::string::npos) continue;  // the community links
      if (target.starts_with('#')) continue;                // a place within the page
      const std::string path = "/" + target;
      // The page names this script in both kinds of build, so its absence is accepted when the
      // core was left out.
      if (path == "/dvrl.js" && !have_core()) continue;
      ++refs;
      EXPECT_TRUE(shell::serve_asset(table, "", path)) << path;
    }
  }
  // Keeps the test from passing on a scan that matched nothing or nearly nothing.
  EXPECT_GE(refs, 8);
  // The order of the five scripts is the page's load order.
  const auto& b = page->body;
  EXPECT_LT(b.find("dvrl.js"), b.find("i18n.js"));
  EXPECT_LT(b.find("i18n.js"), b.find("desktop-config.js"));
  EXPECT_LT(b.find("desktop-config.js"), b.find("platform.js"));
  // The longer search text also pins the defer attribute of the last script.
  EXPECT_LT(b.find("platform.js"), b.find("src=\"app.js\" defer"));
}

TEST(AssetTable, UnknownPathsAreNotServed) {
  const auto& table = host::embedded_assets();
  // Lookup is by exact path: the root has no default page, a missing or extra slash does not
  // match, and dot segments are not resolved.
  for (const char* p : {"/", "/index", "/index.html/", "index.html", "/../index.html", "/x.js"}) {
    EXPECT_FALSE(shell::serve_asset(table, "", p)) << p;
  }
}

TEST(AssetTable, PolicyHashesGoIntoScriptSrc) {
  const std::string_view hashes[] = {"'sha256-A'", "'sha256-B'"};
  // Three cases: script-src in the middle gets the hashes before its semicolon, script-src at the
  // end gets them at the end of the text, and a policy without script-src comes back unchanged.
  EXPECT_EQ(
      shell::policy_with_hashes("default-src 'self'; script-src 'self'; style-src 'self'", hashes),
      "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; style-src 'self'");
  EXPECT_EQ(shell::policy_with_hashes("script-src 'self'", hashes),
            "script-src 'self' 'sha256-A' 'sha256-B'");
  EXPECT_EQ(shell::policy_with_hashes("default-src 'self'", hashes), "default-src 'self'");
}

}  // namespace
