// The tagged values of a stored dictionary, byte by byte: what the reader makes of each tag and
// which tag the writer picks.
#include <gtest/gtest.h>

#include "dictionary_test_support.h"

namespace {

using namespace dictionary_tests;
using Bytes = std::vector<uint8_t>;

// Each call starts a new stream and reader at the first byte. Bytes left over after the value are
// not noticed.
int32_t ReadIntegerFrom(const Bytes& aBytes) {
  TnxMemoryInputStream s(aBytes);
  TnxReader r(s);
  return r.ReadInteger();
}

std::string ReadStringFrom(const Bytes& aBytes) {
  TnxMemoryInputStream s(aBytes);
  TnxReader r(s);
  return r.ReadString();
}

// The tag gives the width: 02 is followed by one byte, 03 by two and 04 by four, lowest byte
// first. The value is signed and is widened with its sign, so 02 FF is -1 and 03 00 80 is -32768.
TEST(DictionaryTaggedValues, IntegersOfEveryWidthReadAlike) {
  struct Case { Bytes bytes; int32_t value; } cases[] = {
      {{0x02, 0x05}, 5},
      {{0x02, 0xFF}, -1},
      {{0x03, 0x05, 0x00}, 5},
      {{0x03, 0x00, 0x80}, -32768},
      {{0x04, 0x05, 0x00, 0x00, 0x00}, 5},
      {{0x04, 0xFE, 0xFF, 0xFF, 0xFF}, -2},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadIntegerFrom(c.bytes), c.value);
}

// Tag 06 has a one-byte length, the other tags a four-byte one. The length counts bytes except
// under tag 12, where it counts two-byte characters: 2 there stands for the four bytes E9 00 3A
// 04.
TEST(DictionaryTaggedValues, StringsOfEveryTagComeBackAsUtf8) {
  struct Case { Bytes bytes; std::string text; } cases[] = {
      {{0x06, 0x03, 'a', 'b', 'c'}, "abc"},
      {{0x06, 0x01, 0x80}, "\xE2\x82\xAC"},  // ANSI euro sign
      {{0x0C, 0x02, 0, 0, 0, 'h', 'i'}, "hi"},
      {{0x12, 0x02, 0, 0, 0, 0xE9, 0x00, 0x3A, 0x04}, "\xC3\xA9\xD0\xBA"},
      {{0x12, 0x00, 0, 0, 0}, ""},
      {{0x14, 0x02, 0, 0, 0, 0xC3, 0xA9}, "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadStringFrom(c.bytes), c.text);
}

// Tag 07 carries a length and the letters, while the four others are a single byte without text.
// One reader takes all five in turn, so each call must stop exactly at the next tag.
TEST(DictionaryTaggedValues, IdentifiersIncludeTheSpecialTags) {
  Bytes bytes = {0x07, 0x03, 'B', 'K', 'D', 0x00, 0x08, 0x09, 0x0D};
  TnxMemoryInputStream s(bytes);
  TnxReader r(s);
  EXPECT_EQ(r.ReadIdent(), "BKD");
  EXPECT_EQ(r.ReadIdent(), "Null");
  EXPECT_EQ(r.ReadIdent(), "False");
  EXPECT_EQ(r.ReadIdent(), "True");
  EXPECT_EQ(r.ReadIdent(), "nil");
}

// A tag that doesn't suit the call is "Invalid property value", and a stream that ends too early
// is "Stream read error". The case with length 0x7FFFFFFF has one byte of text, so a large stored
// length must also end in the ordinary read error.
TEST(DictionaryTaggedValues, WrongTagsAndShortStreamsFail) {
  struct Case { Bytes bytes; std::function<void(TnxReader&)> read; const char* text; } cases[] = {
      {{0x06, 0x01, 'a'}, [](TnxReader& r) { r.ReadInteger(); }, "Invalid property value"},
      {{0x13, 0, 0, 0, 0, 0, 0, 0, 0}, [](TnxReader& r) { r.ReadInteger(); }, "Invalid property value"},
      {{0x02, 0x01}, [](TnxReader& r) { r.ReadString(); }, "Invalid property value"},
      {{0x02, 0x01}, [](TnxReader& r) { r.ReadBoolean(); }, "Invalid property value"},
      {{0x06, 0x01, 'a'}, [](TnxReader& r) { r.ReadIdent(); }, "Invalid property value"},
      {{0x04, 0x01, 0x00}, [](TnxReader& r) { r.ReadInteger(); }, "Stream read error"},
      {{0x0C, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}, [](TnxReader& r) { r.ReadString(); }, "Stream read error"},
      {{}, [](TnxReader& r) { r.ReadBoolean(); }, "Stream read error"},
  };
  for (auto& c : cases) {
    TnxMemoryInputStream s(c.bytes);
    TnxReader r(s);
    Failure f = Catch([&] { c.read(r); });
    EXPECT_TRUE(f.raised);
    EXPECT_EQ(f.className, "EnxReadError");
    EXPECT_EQ(f.text, c.text);
  }
}

TEST(DictionaryTaggedValues, ExpectedIdentifiersAndConstantsAreIncompatibleOtherwise) {
  Bytes bytes = {0x07, 0x03, 'b', 'k', 'd', 0x02, 0x02};
  TnxMemoryInputStream s(bytes);
  TnxReader r(s);
  EXPECT_EQ(Catch([&] { r.ExpectIdent("BKD"); }).code, 0x3C8Au);  // ordinal comparison
  // Works on the same reader: behind the five bytes of the identifier lies 02 02, the integer 2
  // where 1 is required.
  EXPECT_EQ(Catch([&] { r.ExpectOne(); }).code, 0x3C8Au);
}

// The cases sit on the borders: -128 and 127 still fit one byte, 128 needs two, and -32769 is one
// below the two-byte range and takes four.
TEST(DictionaryTaggedValues, WriterUsesTheSmallestIntegerTag) {
  struct Case { int32_t value; Bytes bytes; } cases[] = {
      {0, {0x02, 0x00}},
      {-128, {0x02, 0x80}},
      {127, {0x02, 0x7F}},
      {128, {0x03, 0x80, 0x00}},
      {-32769, {0x04, 0xFF, 0x7F, 0xFF, 0xFF}},
      {65536, {0x04, 0x00, 0x00, 0x01, 0x00}},
  };
  for (const auto& c : cases) {
    testkit::TaggedWriter w;
    w.WriteInteger(c.value);
    EXPECT_EQ(w.Bytes(), c.bytes) << c.value;
  }
}

// Plain ASCII takes tag 06, or 0C when the length doesn't fit one byte. Other text takes 14 if its
// UTF-8 form is shorter than two bytes per character, and otherwise 12, which the empty string
// takes too. Equal size goes to 12: one character of two bytes is not less than 2 x 1.
TEST(DictionaryTaggedValues, WriterPicksTheStringTagByItsRule) {
  std::string longAscii(300, 'x');
  // Five bytes hold the tag and the length. Filling the vector with 'x' puts the text in place
  // already, so only those five are set afterwards.
  Bytes longBytes(5 + longAscii.size(), 'x');
  longBytes[0] = 0x0C;
  longBytes[1] = 0x2C;  // 300 = 0x012C
  longBytes[2] = 0x01;
  longBytes[3] = longBytes[4] = 0x00;
  struct Case { std::string text; Bytes bytes; } cases[] = {
      {"abc", {0x06, 0x03, 'a', 'b', 'c'}},
      {"", {0x12, 0x00, 0x00, 0x00, 0x00}},
      {"\xC3\xA9x", {0x14, 0x03, 0, 0, 0, 0xC3, 0xA9, 'x'}},                 // 3 bytes < 2 x 2 chars
      {"\xC3\xA9", {0x12, 0x01, 0, 0, 0, 0xE9, 0x00}},                       // 2 bytes, 1 char
      {"\xE2\x82\xAC", {0x12, 0x01, 0, 0, 0, 0xAC, 0x20}},                   // 3 bytes, 1 char
      {longAscii, longBytes},
  };
  for (const auto& c : cases) {
    testkit::TaggedWriter w;
    w.WriteString(c.text);
    EXPECT_EQ(w.Bytes(), c.bytes) << c.text;
    EXPECT_EQ(ReadStringFrom(w.Bytes()), c.text);
  }
}

// The special words are recognised in any case and lose their spelling, so "TRUE" is stored as 09
// and reads back as "True". Another word such as "BDVD" keeps its letters behind tag 07 and a
// length.
TEST(DictionaryTaggedValues, WriterWritesSpecialIdentifiersAsTags) {
  testkit::TaggedWriter w;
  for (const char* ident : {"false", "TRUE", "Null", "NIL", "BDVD"}) w.WriteIdent(ident);
  EXPECT_EQ(w.Bytes(), (Bytes{0x08, 0x09, 0x00, 0x0D, 0x07, 0x04, 'B', 'D', 'V', 'D'}));
}

}  // namespace
