/*
 * Checks how raw source bytes become UTF-8 text. A table drives decode_source from bytes to either
 * an exact text or an exact error message, while separate tests call find_coding_declaration,
 * decode_latin1 and find_utf8_fault on their own. The path under test drops a leading BOM, looks
 * for a coding declaration in the first two lines, then checks the bytes as UTF-8 or ASCII or
 * widens them from Latin-1. Positions in error messages count bytes after the BOM.
 */
#include "tarvex_python/intake/decode.h"
#include "tarvex_python/intake/utf8.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

struct DecodeCase {
  const char *name;
  std::string bytes;
  std::string text;    // expected text, when decoding succeeds
  // Left empty, this marks the case as one that must succeed; an empty text alone does not mean
  // failure, as the Empty and OnlyBom cases show.
  std::string message; // expected message, when it fails
};

// Works on its own copy of the string. The index must be below the size, because operator[] does
// no bounds check.
std::string with_byte(std::string s, size_t at, char byte) {
  s[at] = byte;
  return s;
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, GivesTextOrMessage) {
  const DecodeCase &c = GetParam();
  Result<SourceBuffer, SourceDecodeError> result = decode_source(std::string_view(c.bytes));
  if (c.message.empty()) {
    // The streamed operand is evaluated only when the assertion fails, so error() is asked for
    // only when there is an error. The other branch relies on the same for text().
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result->text(), c.text);
  } else {
    ASSERT_FALSE(result.ok()) << "decoded to: " << result->text();
    EXPECT_EQ(result.error().message(), c.message);
  }
}

// Exactly ten bytes long, so one more character appended to it stands at index 10, where the table
// puts its bad byte.
const std::string kTenAscii = "x = 1  # a";

// Expected positions follow from the input. In SecondLineIgnoredAfterCode, the first line takes 6
// bytes and the second 18, so 0xE9 stands at 24; it opens a three-byte sequence at the very end,
// hence "incomplete". With an ASCII byte after it, the same lead is an "invalid" sequence of 1
// byte. AsciiRejectsHighByte has a 16-byte line and 24 letters, giving offset 40. A second line
// counts only when the first is blank or a comment. The last argument turns each name into a test
// name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Decoding, DecodeTable,
    ::testing::Values(
        DecodeCase{"Empty", "", "", ""}, DecodeCase{"OnlyBom", "\xEF\xBB\xBF", "", ""},
        DecodeCase{"BomDroppedFromText", "\xEF\xBB\xBFx = 1\n", "x = 1\n", ""},
        DecodeCase{"Latin1OnFirstLine", "# -*- coding: latin-1 -*-\ns = '\xE9'\n",
                   "# -*- coding: latin-1 -*-\ns = '\xC3\xA9'\n", ""},
        DecodeCase{"SecondLineAfterShebang", "#!/usr/bin/env python\n# coding=ISO_8859_1\n\xE9",
                   "#!/usr/bin/env python\n# coding=ISO_8859_1\n\xC3\xA9", ""},
        DecodeCase{"SecondLineAfterBlankLine", " \t\f\r\n# coding: latin1\n\xFF",
                   " \t\f\r\n# coding: latin1\n\xC3\xBF", ""},
        DecodeCase{"SecondLineIgnoredAfterCode", "x = 1\n# coding: latin-1\n\xE9", "",
                   "source is not valid utf-8: incomplete utf-8 byte sequence from index 24"},
        DecodeCase{"ThirdLineNeverSeen", "#\n#\n# coding: cp1252\n", "#\n#\n# coding: cp1252\n",
                   ""},
        DecodeCase{"OnlyFirstCodingCounts", "# coding is: cp1252\n", "# coding is: cp1252\n", ""},
        DecodeCase{"UnsupportedLabel", "# coding: cp1252\n", "",
                   "source declares unsupported encoding `cp1252`"},
        DecodeCase{"BomWithLatin1", "\xEF\xBB\xBF# coding: latin-1\n", "",
                   "UTF-8 BOM cannot be combined with declared encoding `latin-1`"},
        DecodeCase{"BomWithUnknownLabel", "\xEF\xBB\xBF# coding: klingon\n", "",
                   "UTF-8 BOM cannot be combined with declared encoding `klingon`"},
        DecodeCase{"BomWithUtf8Sig", "\xEF\xBB\xBF# coding: utf-8-sig\n", "# coding: utf-8-sig\n",
                   ""},
        DecodeCase{"LoneContinuationByteAtTen", with_byte(kTenAscii + "b", 10, '\xE9') + "c", "",
                   "source is not valid utf-8: invalid utf-8 sequence of 1 bytes from index 10"},
        DecodeCase{"TruncatedThreeByteSequenceMidText", "ab\xE2\x82z", "",
                   "source is not valid utf-8: invalid utf-8 sequence of 2 bytes from index 2"},
        DecodeCase{"SurrogateIsOneBadByte", "\xED\xA0\x80", "",
                   "source is not valid utf-8: invalid utf-8 sequence of 1 bytes from index 0"},
        DecodeCase{"OverlongIsOneBadByte", "\xC0\xAF", "",
                   "source is not valid utf-8: invalid utf-8 sequence of 1 bytes from index 0"},
        DecodeCase{"FourByteCutByAscii", "\xF0\x9F\x98!", "",
                   "source is not valid utf-8: invalid utf-8 sequence of 3 bytes from index 0"},
        DecodeCase{"EndsInsideSequence", "ok\xF0\x9F\x98", "",
                   "source is not valid utf-8: incomplete utf-8 byte sequence from index 2"},
        DecodeCase{"IndexCountsAfterBom", "\xEF\xBB\xBFz\xFF", "",
                   "source is not valid utf-8: invalid utf-8 sequence of 1 bytes from index 1"},
        DecodeCase{"AsciiRejectsHighByte", "# coding: ascii\n" + std::string(24, 'a') + "\xE9", "",
                   "source is not valid ascii: non-ASCII byte 0xe9 at offset 40"},
        DecodeCase{"AsciiLabelShownAsWritten", "# coding: ASCII\n\x80", "",
                   "source is not valid ASCII: non-ASCII byte 0x80 at offset 16"},
        DecodeCase{"UpperCaseUnderscoreLabel", "# coding: UTF_8\n\xC3\xA9",
                   "# coding: UTF_8\n\xC3\xA9", ""},
        DecodeCase{"CrLfLineEndings", "#!python\r\n# coding: latin-1\r\n\xE9",
                   "#!python\r\n# coding: latin-1\r\n\xC3\xA9", ""},
        DecodeCase{"ValidMultibyteUtf8", "s = '\xE2\x82\xAC \xF0\x9F\x98\x80'",
                   "s = '\xE2\x82\xAC \xF0\x9F\x98\x80'", ""}),
    [](const ::testing::TestParamInfo<DecodeCase> &info) { return std::string(info.param.name); });

TEST(FindCodingDeclarationTest, ReadsTheLabelRun) {
  EXPECT_EQ(find_coding_declaration("# -*- coding: latin-1 -*-"), "latin-1");
  EXPECT_EQ(find_coding_declaration("  # vim: set fileencoding=utf-8 :"), "utf-8");
  // The tab after the colon is skipped, and the carriage return ends the label, so CRLF files give
  // a clean name.
  EXPECT_EQ(find_coding_declaration("#coding:\tutf8\r"), "utf8");
  EXPECT_EQ(find_coding_declaration("# coding: utf-8.x_y z"), "utf-8.x_y");
  // The comment must start the line, with at most blanks before it; code in front of it rules the
  // declaration out.
  EXPECT_EQ(find_coding_declaration("x = 1  # coding: latin-1"), std::nullopt);
  EXPECT_EQ(find_coding_declaration("# coding: "), std::nullopt);
  // A plus sign cannot start a label, so the run is empty and counts as no declaration, just like
  // a line that ends after the colon.
  EXPECT_EQ(find_coding_declaration("# coding:+x"), std::nullopt);
  // Shorter than the word being searched for, so the search must not read past the end of the
  // line.
  EXPECT_EQ(find_coding_declaration("#codin"), std::nullopt);
  EXPECT_EQ(find_coding_declaration("# encoding=ascii"), "ascii");
}

TEST(DecodeLatin1Test, EveryByteBecomesItsCodePoint) {
  std::string all;
  // The counter is an int because an unsigned char would wrap at 255 and never end the loop.
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  std::string text = decode_latin1(all);
  // The lower 128 bytes stay single and the upper 128 take two each, 384 in all; 0x80 becomes C2
  // 80 and 0xFF becomes C3 BF.
  EXPECT_EQ(text.size(), 128u + 2 * 128u);
  EXPECT_EQ(text.substr(0, 128), all.substr(0, 128));
  EXPECT_EQ(text.substr(128, 2), "\xC2\x80");
  EXPECT_EQ(text.substr(text.size() - 2), "\xC3\xBF");
}

TEST(DecodeSourceTest, Utf8TextKeepsItsBlockAndEndsInNul) {
  SourceBuffer bytes = SourceBuffer::copy_of("\xEF\xBB\xBFprint(1)\n");
  // Taken before the buffer is moved, so the later comparison proves that the text was not copied;
  // only its start moves, by the three BOM bytes.
  const char *block = bytes.text().data();
  Result<SourceBuffer, SourceDecodeError> result = decode_source(std::move(bytes));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->text().data(), block + 3);
  EXPECT_EQ(result->text().data()[result->size()], '\0');
  // Moving the buffer keeps the text where it is, so views into it stay valid.
  SourceBuffer moved = std::move(result.value());
  EXPECT_EQ(moved.text().data(), block + 3);
}

TEST(DecodeSourceTest, Latin1OffsetsGrowByOneAfterEachHighByte) {
  Result<SourceBuffer, SourceDecodeError> result =
      decode_source(std::string_view("# coding: latin-1\na='\xE9'; b=1\n"));
  ASSERT_TRUE(result.ok());
  std::string_view text = result->text();
  // The raw prefix is 18 + 7 = 25 bytes with one high byte in it, so the match is found at 26.
  EXPECT_EQ(text.find("b=1"), std::string_view("# coding: latin-1\na='\xE9'; ").size() + 1);
  EXPECT_EQ(text.data()[text.size()], '\0');
}

// The validator skips ASCII many bytes at a time. Wherever a fault or a valid multi-byte
// sequence stands against those strides (every offset, every length up to three strides), it
// answers as the plain reading of one sequence after another: the first fault, its position and
// its length.
TEST(FindUtf8FaultTest, AsciiStridesMissNoSequence) {
  struct Sequence {
    const char *bytes;
    bool valid;
    uint8_t length; // of the fault
  };
  // Lengths count the bytes that could still begin a valid sequence: E2 82 before an x gives 2,
  // while E0 80 gives 1, because 80 is no valid second byte after E0.
  const Sequence sequences[] = {
      {"\xC3\xA9", true, 0},   {"\xE2\x82\xAC", true, 0},   {"\xF0\x9F\x98\x80", true, 0},
      {"\x80", false, 1},      {"\xC0\xAF", false, 1},      {"\xE0\x80\x80", false, 1},
      {"\xE2\x82x", false, 2}, {"\xF0\x9F\x98x", false, 3}, {"\xFF", false, 1},
  };
  for (const Sequence &sequence : sequences) {
    for (size_t size = 0; size <= 96; ++size) {
      for (size_t at = 0; at < size; ++at) {
        std::string bytes(size, 'a');
        // One letter gives way to the whole sequence, so the string grows by the sequence's length
        // less one and the letters after it are kept.
        bytes.replace(at, 1, sequence.bytes);
        std::optional<Utf8Fault> fault = find_utf8_fault(bytes);
        if (sequence.valid) {
          EXPECT_FALSE(fault.has_value()) << sequence.bytes << " at " << at << " of " << size;
          continue;
        }
        ASSERT_TRUE(fault.has_value()) << "at " << at << " of " << size;
        EXPECT_EQ(fault->index, at);
        EXPECT_EQ(fault->length, sequence.length);
      }
    }
  }
  // A sequence cut by the end of the bytes is incomplete, not a fault of some length.
  std::string cut = std::string(40, 'a') + "\xE2\x82";
  std::optional<Utf8Fault> fault = find_utf8_fault(cut);
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->index, 40u);
  // Zero is the mark for a sequence cut off by the end of input; the index still points at its
  // lead byte, here after 40 letters.
  EXPECT_EQ(fault->length, 0);
}

} // namespace
} // namespace tarvex
