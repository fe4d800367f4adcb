/*
 * Feeds texts to ReadJson, with or without a member-name filter, and compares what is written
 * back, so member order counts as well as values. Malformed texts must come back as an error that
 * contains "parse error".
 */
#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool KeepAB(std::string_view k) { return k == "a" || k == "b"; }

TEST(JsonReaderTest, RepeatsMoveToTheEndAndDroppedMembersTakeTheirValues) {
  const struct {
    const char* text;
    bool filtered;
    const char* want;  // the document written back
  } cases[] = {
      {R"({"a":1,"B":2,"a":3})", false, R"({"B":2,"a":3})"},
      {R"({"a":1,"b":{"a":2,"a":[3]},"a":4})", false, R"({"b":{"a":[3]},"a":4})"},
      {R"({"x":{"a":[{"a":1}],"y":2},"a":[1,{"b":2,"z":[[]]}],"b":null})", true,
       R"({"a":[1,{"b":2}],"b":null})"},
      {R"([{"z":1},{"a":{"z":{}}}])", true, R"([{},{"a":{}}])"},
      {"null", false, "null"},
  };
  for (const auto& c : cases) {
    auto r = common::ReadJson(c.text, c.filtered ? KeepAB : nullptr);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(r.value().dump(), c.want) << c.text;
  }
  // Arrays nested 100000 deep must parse; a reader that recursed once per level could run out of
  // stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_TRUE(common::ReadJson(deep));
  // The last text breaks inside "x", which the filter drops, so dropped values are still checked
  // for syntax.
  for (const char* bad : {"", "{", "[1,]", "{\"a\":1} x", "{\"x\":[1,}"}) {
    auto r = common::ReadJson(bad, KeepAB);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().find("parse error"), std::string::npos) << r.error();
  }
}

}  // namespace
