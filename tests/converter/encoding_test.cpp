// Document texts and bulk bodies, byte by byte.
#include <gtest/gtest.h>

#include "app/converter/json_encoding.h"
#include "app/converter/memory_record_source.h"

namespace converter {
namespace {

using Row = std::vector<std::optional<std::string>>;

// The document of the first record of a one-table source.
std::string FirstDocument(const std::string& aTable, std::vector<std::string> aFields, Row aRow) {
  MemoryRecordSource source({MemoryTable{aTable, std::move(aFields), {std::move(aRow)}, {}}});
  source.SetActive(true);
  source.SetTableName(aTable);
  source.Open();
  source.First();
  return RecordToJson(source);
}

TEST(RecordToJson, WritesMembersInFieldOrderWithoutBlanks) {
  EXPECT_EQ(FirstDocument("T", {"ID", "Name", "Note"}, {"7", "O'Brien", std::nullopt}),
            R"({"_id":"T-7","Name":"O'Brien","Note":""})");
  // Field texts as the regional formats give them (comma, dd.MM.yyyy, HH:mm:ss).
  EXPECT_EQ(FirstDocument("Orders", {"Id", "Paid", "Amount", "Created", "Closed"},
                          {"5", "True", "1234,5", "31.12.2016 14:05:07", "02.01.2017"}),
            R"({"_id":"Orders-5","Paid":"True","Amount":"1234,5","Created":"31.12.2016 14:05:07","Closed":"02.01.2017"})");
}

TEST(RecordToJson, IdentityRuleMatchesOnlyTheTwoLettersInAnyCase) {
  struct Case {
    std::string field;
    std::string expected;
  } cases[] = {
      {"id", R"({"_id":"Customer-42"})"},   {"ID", R"({"_id":"Customer-42"})"},
      {"Id", R"({"_id":"Customer-42"})"},   {"iD", R"({"_id":"Customer-42"})"},
      {"ident", R"({"ident":"42"})"},       {" id", R"({" id":"42"})"},
      {"id ", R"({"id ":"42"})"},           {"_id", R"({"_id":"42"})"},
      {"\xC4\xB1" "d", "{\"\xC4\xB1" "d\":\"42\"}"},  // dotless i is not an ASCII letter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstDocument("Customer", {c.field}, {"42"}), c.expected) << c.field;
  }
}

TEST(RecordToJson, NullIdAndDuplicateIdentityMembersAndEmptyTable) {
  EXPECT_EQ(FirstDocument("T", {"Id", "x"}, {std::nullopt, "1"}), R"({"_id":"T-","x":"1"})");
  // The encoder does not look for duplicate member names.
  EXPECT_EQ(FirstDocument("T", {"id", "_id"}, {"1", "2"}), R"({"_id":"T-1","_id":"2"})");
  EXPECT_EQ(FirstDocument("T", {}, {}), "{}");
  // Names and the table name are escaped like values.
  EXPECT_EQ(FirstDocument("A\"B", {"I\"D", "id"}, {"x", "1"}),
            R"({"I\"D":"x","_id":"A\"B-1"})");
}

TEST(JsonEscaping, EscapesExactlyTheListedCharacters) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"plain text", "plain text"},
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {"a\r\nb", "a\\r\\nb"},
      {std::string("\x00", 1), "\\u0000"},
      {"\x01", "\\u0001"},
      {"\x0B", "\\u000B"},
      {"\x1F", "\\u001F"},
      {"\x7F", "\x7F"},
      {"a/b", "a/b"},
      {"O'Brien", "O'Brien"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},                      // é stays UTF-8
      {"\xC2\x85", "\\u0085"},                             // NEL
      {"\xE2\x80\xA8|\xE2\x80\xA9", "\\u2028|\\u2029"},    // line and paragraph separators
      {"\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"},  // their neighbours stay
      {"\xC2\x84\xC2\x86", "\xC2\x84\xC2\x86"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},            // outside the BMP
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendJsonEscaped(out, c.input);
    EXPECT_EQ(out, c.expected) << "input bytes: " << c.input.size();
  }
}

// Texts are scanned several bytes at a time: every byte value must be found wherever it stands
// in a text of any length, and the bytes around it must be copied.
TEST(JsonEscaping, EveryByteIsHandledAtEveryPositionOfTextsOfEveryLength) {
  for (int value = 0; value < 256; ++value) {
    const std::string byte(1, static_cast<char>(value));
    std::string alone;
    AppendJsonEscaped(alone, byte);
    for (std::size_t length = 1; length <= 20; ++length) {
      for (std::size_t position = 0; position < length; ++position) {
        const std::string before(position, 'a'), after(length - 1 - position, 'z');
        std::string out;
        AppendJsonEscaped(out, before + byte + after);
        ASSERT_EQ(out, before + alone + after) << "byte " << value << " at " << position << " of " << length;
      }
    }
  }
}

// Long texts are escaped a few kilobytes at a time: a sequence or an escape that straddles the
// end of a step, wherever it lies within the first 20 kilobytes, must come out as it does alone.
TEST(JsonEscaping, LongTextsComeOutAsTheirPiecesDo) {
  const std::string pieces[] = {"\x01", "\"", "\xC3\xA9", "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "\xE2\x80", "\xFF"};
  for (const std::string& piece : pieces) {
    std::string alone;
    AppendJsonEscaped(alone, piece);
    for (std::size_t boundary = 1024; boundary <= 20480; boundary += 1024) {
      for (std::size_t position = boundary - 5; position <= boundary + 1; ++position) {
        // The quote in front shifts the scan off any word boundary the step ends on.
        const std::string before(position - 1, 'a'), after(37, 'z');
        std::string out = "kept";
        AppendJsonEscaped(out, "\"" + before + piece + after);
        ASSERT_EQ(out, "kept\\\"" + before + alone + after) << "piece of " << piece.size() << " bytes at " << position;
      }
    }
  }
}

TEST(JsonEscaping, MalformedUtf8BecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"a\xFF" "b", "a" + r + "b"},                 // never a lead byte
      {"\x80", r},                                   // lone continuation
      {"\xC3", r},                                   // cut off at the end
      {"\xC3(", r + "("},                            // lead without continuation
      {"\xC0\xAF", r + r},                           // overlong
      {"\xE0\x80\xAF", r + r + r},                   // overlong three-byte form
      {"\xE2\x80", r},                               // truncated three-byte sequence
      {"\xED\xA0\x80x", r + "x"},                    // a lone surrogate unit
      {"\xED\xB0\x80\xED\xA0\x80", r + r},           // two surrogate units
      {"\xF4\x90\x80\x80", r + r + r + r},           // above U+10FFFF
      {"\xF0\x9F\x98", r},                           // truncated four-byte sequence
  };
  for (const Case& c : cases) {
    std::string out;
    AppendJsonEscaped(out, c.input);
    EXPECT_EQ(out, c.expected) << "input bytes: " << c.input.size();
  }
}

TEST(BulkBody, JoinsDocumentsWithCommasInsideTheDocsArray) {
  EXPECT_EQ(BulkBody({R"({"a":"1"})", R"({"b":"2"})", R"({"c":"3"})"}),
            R"({"docs":[{"a":"1"},{"b":"2"},{"c":"3"}]})");
  EXPECT_EQ(BulkBody({R"({"a":"1"})"}), R"({"docs":[{"a":"1"}]})");
  const std::string body = BulkBody({"{}"});
  EXPECT_EQ(body.substr(0, 9), "{\"docs\":[");
}

}  // namespace
}  // namespace converter
