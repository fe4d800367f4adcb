// The window's navigation policy and the external-link allow-list, on URLs in the form WebKit
// hands them over (already parsed and serialised: lower-case host, default port dropped).
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "main/policies.h"
#include "shell/url.h"

namespace {

const std::string kSite = "dovrelaine.example";
const std::array<std::string, 5> kCommunity = {
    "https://x.example/DovrelaineDVRL", "https://facebook.example/DovrelaineWallet",
    "https://facebook.example/groups/DovrelaineCommunity",
    "https://instagram.example/dovrelaine.wallet", "https://discord.example/invite/Dvr8Lq2"};

struct LinkCase {
  const char* url;
  bool opened;
};

TEST(LinkPolicy, AllowListTable) {
  const LinkCase cases[] = {
      // the maker's domain and its subdomains, any path, query or fragment
      {"https://dovrelaine.example/", true},
      {"https://dovrelaine.example/downloads?x=1#top", true},
      {"https://wallet.dovrelaine.example/tx/0xab", true},
      {"https://a.b.c.dovrelaine.example/deep/path?q#f", true},
      {"https://dovrelaine.example/?", true},
      {"https://dovrelaine.example/#", true},
      // a host typed in capitals arrives lower-cased from the parser
      {"https://www.dovrelaine.example/Path/CASE", true},
      // the domain's letters without the dot before them: another registrable domain
      {"https://evildovrelaine.example/", false},
      {"https://dovrelaine.example.evil.example/", false},
      {"https://example/", false},
      // not https, explicit ports, user names and passwords
      {"http://dovrelaine.example/", false},
      {"https://dovrelaine.example:8443/", false},
      {"https://dovrelaine.example:80/", false},
      {"https://user@dovrelaine.example/", false},
      {"https://user:pw@dovrelaine.example/", false},
      {"https://:pw@dovrelaine.example/", false},
      // the five community pages, with any number of trailing "/"
      {"https://x.example/DovrelaineDVRL", true},
      {"https://x.example/DovrelaineDVRL/", true},
      {"https://x.example/DovrelaineDVRL///", true},
      {"https://facebook.example/DovrelaineWallet", true},
      {"https://facebook.example/groups/DovrelaineCommunity/", true},
      {"https://instagram.example/dovrelaine.wallet", true},
      {"https://discord.example/invite/Dvr8Lq2//", true},
      // ...but never with a query or fragment, even a lone "?" or "#"
      {"https://x.example/DovrelaineDVRL?ref=1", false},
      {"https://x.example/DovrelaineDVRL?", false},
      {"https://x.example/DovrelaineDVRL#", false},
      {"https://x.example/DovrelaineDVRL/#about", false},
      // letter case in the path matters; other pages of the same sites do not match
      {"https://x.example/dovrelainedvrl", false},
      {"https://discord.example/invite/dvr8lq2", false},
      {"https://x.example/DovrelaineDVRL/extra", false},
      {"https://x.example/", false},
      {"https://x.example:444/DovrelaineDVRL", false},
      {"https://u@x.example/DovrelaineDVRL", false},
      {"http://x.example/DovrelaineDVRL", false},
      // other schemes
      {"data:text/html,<p>hi</p>", false},
      {"about:blank", false},
      {"file:///etc/passwd", false},
      {"mailto:team@dovrelaine.example", false},
      {"javascript:alert(1)", false},
      {"dvrl://localhost/index.html", false},
  };
  for (const auto& c : cases) {
    const auto url = shell::parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(host::link_admitted(kSite, kCommunity, *url), c.opened) << c.url;
  }
}

TEST(LinkPolicy, CommunityLinkMatching) {
  EXPECT_TRUE(host::matches_social_link(kCommunity, "https://x.example/DovrelaineDVRL"));
  EXPECT_TRUE(host::matches_social_link(kCommunity, "https://x.example/DovrelaineDVRL////"));
  EXPECT_FALSE(host::matches_social_link(kCommunity, "https://x.example/DovrelaineDVR"));
  EXPECT_FALSE(host::matches_social_link(kCommunity, "https://x.example/DovrelaineDVRLL"));
  EXPECT_FALSE(host::matches_social_link(kCommunity, ""));
  EXPECT_FALSE(host::matches_social_link(kCommunity, "////"));
}

TEST(LinkPolicy, WindowLoadsOnlyTheAssetOrigin) {
  const LinkCase cases[] = {
      {"dvrl://localhost/index.html", true},
      {"dvrl://localhost/index.html?reload=1#x", true},
      {"dvrl://localhost/anything/else", true},
      {"dvrl://localhost:8080/index.html", false},
      {"dvrl://user@localhost/index.html", false},
      {"dvrl://other/index.html", false},
      {"http://localhost/index.html", false},
      {"http://dvrl.localhost/index.html", false},
      {"https://dovrelaine.example/", false},
      {"about:blank", false},
      {"data:text/html,x", false},
      {"file:///index.html", false},
  };
  for (const auto& c : cases) {
    const auto url = shell::parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(host::navigation_allowed(*url), c.opened) << c.url;
  }
}

TEST(UrlSplit, ComponentsOfSerialisedUrls) {
  auto u = shell::parse_url("https://u:p@a.example:8443/p/q?x=1?y#f?g");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->user, "u");
  EXPECT_EQ(u->password, "p");
  EXPECT_EQ(u->host, "a.example");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, "/p/q");
  EXPECT_EQ(u->query, "x=1?y");
  EXPECT_EQ(u->fragment, "f?g");

  u = shell::parse_url("https://a.example/x?");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->query, "");
  EXPECT_FALSE(u->fragment);

  u = shell::parse_url("https://[::1]:99/");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->host, "[::1]");
  EXPECT_EQ(u->port, 99);

  u = shell::parse_url("mailto:a@b.example");
  ASSERT_TRUE(u);
  EXPECT_FALSE(u->host);
  EXPECT_EQ(u->path, "a@b.example");

  EXPECT_FALSE(shell::parse_url("no-scheme"));
  EXPECT_FALSE(shell::parse_url("https://a.example"));
  EXPECT_FALSE(shell::parse_url("https://a.example?x"));
  EXPECT_FALSE(shell::parse_url("https://a.example:99999/"));
  EXPECT_FALSE(shell::parse_url("https://a.example:12ab/"));
}

// A URL that does not arrive whole is refused, never judged in part: a NUL cuts the text at
// every C-string hand-over, WebKit's to the host (the policy would see the part before it) and
// the host's to the URL opener (the browser would get the part before it).
TEST(LinkPolicy, UrlsThatDoNotSurviveTheHandOverWholeAreRefused) {
  using namespace std::string_literals;
  const std::string cases[] = {
      // the whole text, as a length-aware hand-over would give it
      "https://evil.example\0.dovrelaine.example/"s,
      "https://dovrelaine.example/\0"s,
      "https://wallet.dovrelaine.example/tx\0/../x"s,
      "dvrl://localhost/index.html\0https://evil.example/"s,
      // what a C-string hand-over leaves of a URL with a NUL in its host or port
      "https://dovrelaine.example"s,  // of https://dovrelaine.example\0@evil.example/
      "https://wallet.dovrelaine.example:44"s,
      // other bytes WebKit's serialiser never writes
      "https://dovrelaine.example/a b"s,
      "https://dovrelaine.example/\x7f"s,
      "https://dovrelaine.example/caf\xc3\xa9"s,
      "https://dovrelaine.example/\n"s,
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(shell::parse_url(text)) << "refused before any policy sees it: " << text;
  }
}

}  // namespace
