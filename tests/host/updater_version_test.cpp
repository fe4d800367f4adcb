/*
 * Exercises the updater's parsing and decision code on fixed strings, with no network access. Most
 * tests walk a table of inputs and stream the current input into the failure message, so a broken
 * row names itself. The version tests come first because the feed tests build on the same rules: a
 * release is offered only when it is newer than the current version in the settings. The last test
 * differs in reading the real compiled-in configuration instead of settings built by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "main/config.h"
#include "updater/client.h"
#include "updater/minisign.h"
#include "updater/semver.h"

namespace {

using updater::parse_semver;

TEST(UpdaterSemver, ParsesAndRefuses) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: refused
  };
  // Leading lowercase v's are stripped, even two of them, but an uppercase V is refused. A leading
  // zero is refused in the core numbers and in a numeric pre-release part (01), yet allowed in
  // build metadata (007). The twenty-nines row exceeds the largest unsigned 64-bit value, so
  // overflow must refuse and not wrap.
  const Case cases[] = {
      {"0.1.11", "0.1.11"},
      {"v0.2.0", "0.2.0"},
      {"vv1.2.3", "1.2.3"},
      {"1.0.0-beta.1", "1.0.0-beta.1"},
      {"1.0.0-rc.1+build.007", "1.0.0-rc.1+build.007"},
      {"123456.0.0", "123456.0.0"},
      {"1.2", nullptr},
      {"1.2.3.4", nullptr},
      {"01.2.3", nullptr},
      {"1.2.3-01", nullptr},
      {"1.2.3-", nullptr},
      {"1.2.3-a..b", nullptr},
      {"1.2.3+", nullptr},
      {"1.2.x", nullptr},
      {" 1.2.3", nullptr},
      {"V1.2.3", nullptr},
      {"", nullptr},
      {"99999999999999999999.0.0", nullptr},
  };
  for (const auto& c : cases) {
    auto v = parse_semver(c.text);
    if (c.canonical == nullptr) {
      EXPECT_FALSE(v) << c.text;
    } else {
      // ASSERT, not EXPECT, because the next line dereferences v; a refusal here ends the whole
      // test.
      ASSERT_TRUE(v) << c.text;
      EXPECT_EQ(v->str(), c.canonical);
    }
  }
}

TEST(UpdaterSemver, OrdersLikeSemanticVersions) {
  // Each is strictly less than the next.
  const char* ascending[] = {
      "0.1.9",       "0.1.11",        "0.2.0-alpha",   "0.2.0-alpha.1", "0.2.0-alpha.beta",
      "0.2.0-beta",  "0.2.0-beta.2",  "0.2.0-beta.11", "0.2.0-rc.1",    "0.2.0",
      "0.2.0+build", "0.2.0+build.1", "0.2.1",         "0.10.0",        "1.0.0",
      "10.0.0",
  };
  // Compares neighbours only: 16 strings give 15 pairs, and i + 1 keeps the last read in bounds.
  // Numeric parts compare as numbers, so beta.2 sorts below beta.11. Build metadata counts too:
  // 0.2.0 sorts below 0.2.0+build, although the Semantic Versioning standard ranks the two
  // equally.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_semver(ascending[i]), b = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_TRUE(*a < *b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(*b > *a) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_TRUE(*parse_semver("v1.2.3") == *parse_semver("1.2.3"));
}

TEST(UpdaterSemver, PlainVersionIsThreeGroupsOfOneToFiveDigits) {
  // This check is not a subset of parse_semver: 00.0.0 passes here although leading zeros are
  // refused there, while 123456.0.0 and v1.2.3 parse there but fail here.
  for (const char* ok : {"0.2.0", "0.1.11", "99999.99999.99999", "00.0.0"}) {
    EXPECT_TRUE(updater::is_plain_version(ok)) << ok;
  }
  // The last entry starts with an Arabic-Indic digit, so only ASCII digits may count.
  for (const char* bad : {"1.0.0-beta.1", "123456.0.0", "1.2", "1.2.3.4", "1..3", "1.2.3+b",
                          "v1.2.3", "1.2.3 ", "", "١.2.3"}) {
    EXPECT_FALSE(updater::is_plain_version(bad)) << bad;
  }
}

TEST(UpdaterFeed, ReadsReleaseObjects) {
  updater::Settings s;
  s.current_version = "0.1.11";
  s.package_kind = updater::PackageKind::kAppImage;
  using Kind = updater::CheckOutcome::Kind;
  struct Case {
    const char* body;
    Kind kind;
    const char* expect;  // the offered version, the chosen url, or a part of the error
  };
  // Dates need a time and an offset, and must exist: 29 February passes for 2024 but not for 2023.
  // A missing url or signature matters only once the version is newer, so a bare 0.1.11 is simply
  // no update. With platforms, the appimage key beats the plain one, which serves as fallback.
  const Case cases[] = {
      {R"({"version":"0.2.0","url":"https://h/a","signature":"s"})", Kind::kUpdate, "0.2.0"},
      {R"({"name":"v0.2.0","url":"https://h/a","signature":"s"})", Kind::kUpdate, "0.2.0"},
      {R"({"version":"0.2.0","notes":"n","pub_date":"2026-12-01T10:00:00Z","url":"u","signature":"s"})",
       Kind::kUpdate, "0.2.0"},
      {R"({"version":"0.2.0","pub_date":"2024-02-29t23:59:60.5+05:30","url":"u","signature":"s"})",
       Kind::kUpdate, "0.2.0"},
      {R"({"version":"0.2.0","pub_date":"2026-12-01","url":"u","signature":"s"})", Kind::kError,
       "valid release JSON"},
      {R"({"version":"0.2.0","pub_date":"2023-02-29T00:00:00Z","url":"u","signature":"s"})",
       Kind::kError, "valid release JSON"},
      {R"({"version":"0.2.0","pub_date":"2026-12-01T10:00:00","url":"u","signature":"s"})",
       Kind::kError, "valid release JSON"},
      {R"({"version":"0.2.0","notes":5,"url":"u","signature":"s"})", Kind::kError,
       "valid release JSON"},
      {R"({"version":"zero","url":"u","signature":"s"})", Kind::kError, "valid release JSON"},
      {R"({"url":"u","signature":"s"})", Kind::kError, "valid release JSON"},
      {R"([1,2])", Kind::kError, "valid release JSON"},
      {R"(not json)", Kind::kError, "valid release JSON"},
      {R"({"version":"0.2.0","signature":"s"})", Kind::kError,
       "the `url` field was not set on the updater response"},
      {R"({"version":"0.2.0","url":"u"})", Kind::kError,
       "the `signature` field was not set on the updater response"},
      {R"({"version":"0.1.11"})", Kind::kNoUpdate, ""},
      {R"({"version":"0.1.11-rc.1","platforms":{}})", Kind::kNoUpdate, ""},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://h/plain","signature":"s"},
           "linux-x86_64-appimage":{"url":"https://h/appimage","signature":"s"}}})",
       Kind::kUpdate, "https://h/appimage"},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://h/plain","signature":"s"}}})",
       Kind::kUpdate, "https://h/plain"},
      {R"({"version":"0.2.0","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})",
       Kind::kPlatformNotFound, "linux-x86_64-appimage"},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u"}}})", Kind::kError,
       "valid release JSON"},
  };
  for (const auto& c : cases) {
    auto out = updater::read_release(c.body, s);
    // A wrong kind must stop the test here, since the update branch dereferences out.record.
    ASSERT_EQ(out.kind, c.kind) << c.body << " -> " << out.error;
    if (c.kind == Kind::kUpdate) {
      const auto& rec = *out.record;
      // One column serves two checks: a row expects either the version or, where platform choice
      // matters, the url.
      EXPECT_TRUE(rec.version == c.expect || rec.download_url == c.expect) << c.body;
      EXPECT_EQ(rec.current_version, "0.1.11");
    } else {
      EXPECT_NE(out.error.find(c.expect), std::string::npos) << c.body << " -> " << out.error;
    }
  }
}

TEST(UpdaterFeed, PlatformKeysAndEndpointPlaceholders) {
  updater::Settings s;
  s.current_version = "0.1.11";
  s.package_kind = updater::PackageKind::kAppImage;
  // Placeholders are recognised both with literal braces and with percent-encoded ones; the loop
  // below repeats the latter in lowercase hex.
  EXPECT_EQ(updater::expand_endpoint(
                "https://h/{{target}}/{{arch}}/{{current_version}}/%7B%7Bbundle_type%7D%7D", s),
            "https://h/linux/x86_64/0.1.11/appimage");
  using K = updater::PackageKind;
  const std::tuple<K, std::vector<std::string>, const char*> kinds[] = {
      {K::kAppImage, {"linux-x86_64-appimage", "linux-x86_64"}, "https://h/appimage"},
      {K::kDeb, {"linux-x86_64-deb", "linux-x86_64"}, "https://h/deb"},
      {K::kRpm, {"linux-x86_64-rpm", "linux-x86_64"}, "https://h/rpm"},
      {K::kUnknown, {"linux-x86_64"}, "https://h/unknown"},
  };
  for (const auto& [kind, keys, url] : kinds) {
    s.package_kind = kind;
    // Order is part of the comparison: the package-specific key must precede the generic one.
    EXPECT_EQ(updater::platform_keys(s), keys) << url;
    EXPECT_EQ(updater::expand_endpoint("https://h/%7b%7bbundle_type%7d%7d", s), url);
  }
}

TEST(UpdaterMinisign, RefusesMalformedFiles) {
  using updater::minisign::parse_public_key;
  using updater::minisign::parse_signature;
  // base64 of "untrusted comment: x\nRWQ=\n": a key line far too short.
  for (const char* bad : {"", "!!!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRPQo="}) {
    EXPECT_FALSE(parse_public_key(bad)) << bad;
    EXPECT_FALSE(parse_signature(bad)) << bad;
  }
}

TEST(UpdaterMinisign, CompiledInSettingsAreUsable) {
  const updater::Settings& s = host::config().updater;
  EXPECT_TRUE(updater::minisign::parse_public_key(s.pubkey).ok());
  // Guards the endpoints[0] access below.
  ASSERT_EQ(s.endpoints.size(), 1u);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(s.endpoints[0].rfind("https://", 0), 0u);
  EXPECT_TRUE(updater::parse_semver(s.current_version));
  EXPECT_TRUE(s.require_signed_version);
  // Holds only while the configured package kind is AppImage; another kind would put a different
  // key first.
  EXPECT_EQ(updater::platform_keys(s).front(), "linux-x86_64-appimage");
}

}  // namespace
