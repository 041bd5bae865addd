#include "tarvex_cli/json/json_writer.h"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace tarvex {
namespace {

TEST(JsonWriterTest, EscapesExactlyTheControlBytesQuoteAndBackslash) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\n\r\b\f", "\"\\t\\n\\r\\b\\f\""},
      {std::string("\x01\x1b\x1f", 3), "\"\\u0001\\u001b\\u001f\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"/path/\x7f", "\"/path/\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"\xff\xfe", "\"\xff\xfe\""}, // raw bytes pass through unchanged
      {"", "\"\""},
  };
  for (const Case &c : cases) {
    std::string out;
    append_json_string(out, c.input);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(JsonWriterTest, LaysOutNestedContainersWithTwoSpaceIndentation) {
  JsonWriter w;
  w.begin_object();
  w.field_number("schema_version", 3);
  w.key("empty");
  w.begin_array();
  w.end_array();
  w.key("one");
  w.begin_array();
  w.string("x");
  w.end_array();
  w.key("objects");
  w.begin_array();
  w.begin_object();
  w.field_bool("ok", true);
  w.field_or_null("missing", std::nullopt);
  w.field_if_present("omitted", std::nullopt);
  w.end_object();
  w.begin_object();
  w.end_object();
  w.end_array();
  w.field_number("max_u64", std::numeric_limits<uint64_t>::max());
  w.field_number("max_u32", std::numeric_limits<uint32_t>::max());
  w.field_number("zero", 0);
  w.end_object();
  EXPECT_EQ(w.text(), "{\n"
                      "  \"schema_version\": 3,\n"
                      "  \"empty\": [],\n"
                      "  \"one\": [\n"
                      "    \"x\"\n"
                      "  ],\n"
                      "  \"objects\": [\n"
                      "    {\n"
                      "      \"ok\": true,\n"
                      "      \"missing\": null\n"
                      "    },\n"
                      "    {}\n"
                      "  ],\n"
                      "  \"max_u64\": 18446744073709551615,\n"
                      "  \"max_u32\": 4294967295,\n"
                      "  \"zero\": 0\n"
                      "}");
  EXPECT_TRUE(nlohmann::json::accept(w.text()));
}

TEST(JsonWriterTest, OmittedLastMemberLeavesNoTrailingComma) {
  JsonWriter w;
  w.begin_object();
  w.field("code", "TRVX_P0000");
  w.field_if_present("path", std::nullopt);
  w.end_object();
  EXPECT_EQ(w.text(), "{\n  \"code\": \"TRVX_P0000\"\n}");
}

} // namespace
} // namespace tarvex
