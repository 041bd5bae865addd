#include "tarvex_cli/json/json_writer.h"

#include "tarvex_cli/json/array_slices.h"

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
      // Text is scanned eight bytes at a time: escapes on both sides of a word's edge, in a
      // short tail, and after raw high bytes.
      {"abcdefg\"hijklmno\\pqrstuvwxyz", "\"abcdefg\\\"hijklmno\\\\pqrstuvwxyz\""},
      {"0123456789abcde\n", "\"0123456789abcde\\n\""},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\x01\xff", "\"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\\u0001\xff\""},
      {"12345678\t", "\"12345678\\t\""},
      // A tail shorter than a word is looked at whole: its last byte, and spaces next to it.
      {"12345678abcdef\"", "\"12345678abcdef\\\"\""},
      {"12345678  \x1f", "\"12345678  \\u001f\""},
      {"12345678   ", "\"12345678   \""},
      // Long text is looked at sixteen bytes at a time where the processor allows: high bytes
      // and DEL are no control bytes, and an escape may stand first, at a block's edge, or only
      // in the overlapping last block.
      {"0123456789abcdef\x7f\x80\xa0\xff ghijklmnopq",
       "\"0123456789abcdef\x7f\x80\xa0\xff ghijklmnopq\""},
      {"\"123456789abcdef0123", "\"\\\"123456789abcdef0123\""},
      {"0123456789abcde\\f", "\"0123456789abcde\\\\f\""},
      {"0123456789abcdef0\x1f", "\"0123456789abcdef0\\u001f\""},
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

// Keys with a byte to escape, strings longer than a line's worth and containers nested deeper
// than any short line are laid out like the plain short ones.
TEST(JsonWriterTest, LongTextEscapedKeysAndDeepNestingKeepTheLayout) {
  const std::string long_text(300, 'x');
  const std::string long_key(260, 'k');
  for (size_t depth : {1u, 3u, 130u}) {
    JsonWriter w;
    std::string expected;
    for (size_t level = 0; level < depth; ++level) {
      w.begin_object();
      w.key("n");
      expected += "{\n" + std::string(2 * (level + 1), ' ') + "\"n\": ";
    }
    w.begin_object();
    w.field("a\"b", long_text);
    w.field(long_key, "v");
    w.key("list");
    w.begin_array();
    w.string(long_text);
    w.end_array();
    w.end_object();
    for (size_t level = 0; level < depth; ++level)
      w.end_object();
    std::string inner(2 * (depth + 1), ' ');
    std::string outer(2 * depth, ' ');
    expected += "{\n" + inner + "\"a\\\"b\": \"" + long_text + "\",\n" + inner + "\"" + long_key +
                "\": \"v\",\n" + inner + "\"list\": [\n" + inner + "  \"" + long_text + "\"\n" +
                inner + "]\n" + outer + "}";
    for (size_t level = depth; level-- > 0;)
      expected += "\n" + std::string(2 * level, ' ') + "}";
    EXPECT_EQ(w.text(), expected) << depth;
    EXPECT_TRUE(nlohmann::json::accept(w.text()));
  }
}

TEST(JsonWriterTest, OmittedLastMemberLeavesNoTrailingComma) {
  JsonWriter w;
  w.begin_object();
  w.field("code", "TRVX_P0000");
  w.field_if_present("path", std::nullopt);
  w.end_object();
  EXPECT_EQ(w.text(), "{\n  \"code\": \"TRVX_P0000\"\n}");
}

TEST(JsonWriterTest, RenderedValuesCopiedInReadAsTheValuesWrittenInPlace) {
  auto list = [](JsonWriter &w) {
    w.begin_array();
    w.string("a\"b");
    w.begin_object();
    w.field_number("n", 1);
    w.end_object();
    w.end_array();
  };
  auto empty_object = [](JsonWriter &w) {
    w.begin_object();
    w.end_object();
  };
  // The same document twice: values written in place, then values rendered apart and copied,
  // as a member, as the first element of an array and after another element.
  auto document = [&](auto value) {
    JsonWriter w;
    w.begin_object();
    w.key("member");
    value(w, list, 1);
    w.key("elements");
    w.begin_array();
    value(w, list, 2);
    value(w, empty_object, 2);
    value(w, list, 2);
    w.end_array();
    w.end_object();
    return w.take();
  };
  const std::string in_place = document([](JsonWriter &w, auto write, size_t) { write(w); });
  EXPECT_EQ(document([](JsonWriter &w, auto write, size_t depth) {
              ASSERT_EQ(w.depth(), depth);
              w.rendered_value(JsonWriter::render_value(depth, write));
            }),
            in_place);
  EXPECT_TRUE(nlohmann::json::accept(in_place));
}

// An array of objects two containers deep, as the documents' large arrays are.
void write_nested_array(JsonWriter &w, size_t count, unsigned workers, size_t per_slice,
                        const std::string &text) {
  std::vector<size_t> items(count);
  for (size_t i = 0; i < count; ++i)
    items[i] = i;
  w.begin_object();
  w.key("items");
  write_array_in_slices(w, items, workers, per_slice, [&](JsonWriter &out, size_t item) {
    out.begin_object();
    out.field_number("n", item);
    out.field("text", text);
    out.end_object();
  });
  w.field_bool("after", true);
  w.end_object();
}

TEST(JsonWriterTest, SlicedArraysOnWorkersAndStreamsEqualTheWholeTextOnOneThread) {
  struct Case {
    const char *name;
    size_t count;
    size_t per_slice;
    std::string text;
  };
  // The last case is larger than the stream buffer, with escapes throughout, so that the
  // streams hand on many pieces.
  std::string escaped;
  for (int i = 0; i < 40; ++i)
    escaped += "line\n\t\"quoted\" \x01";
  const Case cases[] = {
      {"empty", 0, 4, "a"},
      {"one element", 1, 4, "a"},
      {"exactly one slice", 4, 4, "a"},
      {"a short last slice", 9, 4, "a"},
      {"beyond the stream buffer", 3000, 7, escaped},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    JsonWriter whole;
    write_nested_array(whole, c.count, 0, c.per_slice, c.text);
    const std::string expected(whole.text());
    ASSERT_TRUE(nlohmann::json::accept(expected));
    EXPECT_EQ(nlohmann::json::parse(expected)["items"].size(), c.count);
    for (unsigned workers : {0u, 4u}) {
      JsonWriter kept;
      write_nested_array(kept, c.count, workers, c.per_slice, c.text);
      EXPECT_EQ(kept.text(), expected) << workers << " workers, kept whole";

      std::string streamed;
      size_t pieces = 0;
      const JsonSink sink = [&](std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        streamed += piece;
        ++pieces;
      };
      JsonWriter stream(sink);
      write_nested_array(stream, c.count, workers, c.per_slice, c.text);
      stream.finish();
      EXPECT_EQ(streamed, expected + "\n") << workers << " workers, streamed";
      if (expected.size() > 2 * JsonWriter::kStreamBufferBytes) {
        EXPECT_GT(pieces, 2u);
      }
    }
  }
}

} // namespace
} // namespace tarvex
