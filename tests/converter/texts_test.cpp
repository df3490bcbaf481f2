// Base URLs, number texts, the information lines and the reading of bulk answers.
#include <gtest/gtest.h>

#include "app/converter/base_url.h"
#include "app/converter/database_info.h"
#include "app/converter/general_number.h"
#include "app/converter/refused_documents.h"

namespace converter {
namespace {

using Lines = std::vector<std::string>;

TEST(BaseUrl, NormalisesTypedText) {
  struct Case {
    std::string typed, normalised;
  } cases[] = {
      {"localhost:5984", "http://localhost:5984"},
      {"  https://db.example.org:6984/// ", "https://db.example.org:6984"},
      {"http://h/couch/", "http://h/couch"},
      {"\thost\r\n", "http://host"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeBaseUrl(c.typed), c.normalised) << c.typed;
  // An empty path adds no slash, so the base URL itself is what gets requested.
  EXPECT_EQ(RequestUrl("http://h", ""), "http://h");
  EXPECT_EQ(RequestUrl("http://h", "ostrivel5to6/_bulk_docs"), "http://h/ostrivel5to6/_bulk_docs");
  // Slashes between path segments stay, as the case above shows, while characters with a meaning
  // of their own in a URL are escaped. The percent sign becomes %25, since it would otherwise read
  // as the start of an escape.
  EXPECT_EQ(RequestUrl("http://h", "a b?#%"), "http://h/a%20b%3F%23%25");
}

TEST(GeneralNumber, FifteenDigitsFixedOrScientific) {
  struct Case {
    double value;
    // Takes the place of the decimal point only; thousands are not grouped, so 1234.5 with a comma
    // gives 1234,5.
    const char* separator;
    std::string text;
  } cases[] = {
      {0.5, ".", "0.5"},
      {100, ".", "100"},
      {1234567.125, ".", "1234567.125"},
      {0.0001, ".", "0.0001"},
      {0.00005, ".", "5E-5"},
      {1.5e20, ".", "1.5E20"},
      {static_cast<double>(0.1f), ".", "0.100000001490116"},
      {1234.5, ",", "1234,5"},
      {-2.25, ",", "-2,25"},
      {0, ".", "0"},
      {123456789012345.0, ".", "123456789012345"},
      {1e15, ".", "1E15"},
      {999999999999999.9, ".", "1E15"},  // rounds up to the next power of ten
      {-1.5e-7, ".", "-1.5E-7"},
      {2.0 / 3.0, ".", "0.666666666666667"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatGeneralNumber(c.value, c.separator), c.text) << c.text;
  // Infinities and NaN have no digits to round and come out as fixed words.
  EXPECT_EQ(FormatGeneralNumber(std::numeric_limits<double>::infinity(), "."), "INF");
  EXPECT_EQ(FormatGeneralNumber(-std::numeric_limits<double>::infinity(), "."), "-INF");
  EXPECT_EQ(FormatGeneralNumber(std::numeric_limits<double>::quiet_NaN(), "."), "NAN");
}

TEST(DatabaseInfo, OneLinePerMemberInTextOrder) {
  // Nested values leave nothing after the colon, and a repeated db_name gives a second line
  // instead of replacing the first. Plain integers keep the digits they were written with, even
  // the 30 digits of huge, which a double could not hold exactly. Numbers with a fraction or an
  // exponent are formatted instead: 12345678901e2 becomes 1234567890100, and only there does the
  // separator matter.
  const std::string body =
      R"({"db_name":"ostrivel5to6","doc_count":1001,"sizes":{"file":5},"purge_seq":[1,2],)"
      R"("update_seq":"12-g1AAAA\"x","compact_running":false,"ok":true,"nothing":null,)"
      R"("instance_start_time":"1797168725432","disk_size":123456789012,"neg":-12345678901,)"
      R"("huge":123456789012345678901234567890,"ratio":1234.5,"tiny":0.00005,"e":12345678901e2,)"
      R"("db_name":"second"})";
  EXPECT_EQ(DatabaseInfoLines(body, ","),
            (Lines{"", "db_name: ostrivel5to6", "doc_count: 1001", "sizes: ", "purge_seq: ",
                   "update_seq: 12-g1AAAA\"x", "compact_running: false", "ok: true",
                   "nothing: null", "instance_start_time: 1797168725432",
                   "disk_size: 123456789012", "neg: -12345678901",
                   "huge: 123456789012345678901234567890", "ratio: 1234,5", "tiny: 5E-5",
                   "e: 1234567890100", "db_name: second"}));
}

TEST(DatabaseInfo, BodiesThatAreNoObjectAreShownAsTheyCame) {
  EXPECT_EQ(DatabaseInfoLines("", "."), (Lines{""}));
  // CR LF and a lone LF both end a line, and the break at the very end adds no empty last line.
  EXPECT_EQ(DatabaseInfoLines("<html>\r\nbad gateway\r\n</html>\n", "."),
            (Lines{"", "<html>", "bad gateway", "</html>"}));
  EXPECT_EQ(DatabaseInfoLines("[1,2]", "."), (Lines{"", "[1,2]"}));
  // The raw string stops at the parenthesis, so this body lacks its closing brace. It is shown
  // whole, with no line made from the member that could still be read.
  EXPECT_EQ(DatabaseInfoLines(R"({"a":1)", "."), (Lines{"", R"({"a":1)"}));
  // An object without members is valid, so it is not echoed like the bodies above; only the
  // opening blank line remains.
  EXPECT_EQ(DatabaseInfoLines("{}", "."), (Lines{""}));
}

TEST(BulkResults, CountsRefusedAndUnansweredDocuments) {
  // One collector serves all four calls. Each call returns the refusals of its own batch, while
  // the collector adds them up: 2 + 2 + 2 + 0 = 6.
  RefusedDocuments refused;
  EXPECT_EQ(ReadBulkResults(R"([{"ok":true,"id":"T-1","rev":"1-a"},)"
                            R"({"id":"T-2","error":"conflict","reason":"Document update conflict"},)"
                            R"({"id":"T-3","error":"forbidden","reason":"no"}])",
                            3, refused),
            2);
  EXPECT_EQ(ReadBulkResults(R"([{"ok":true,"id":"T-4"}])", 3, refused), 2);  // two unanswered
  EXPECT_EQ(ReadBulkResults("not json", 2, refused), 2);
  EXPECT_EQ(ReadBulkResults(R"([{"ok":true},{"ok":true}])", 2, refused), 0);
  EXPECT_EQ(refused.Count(), 6);
  // Stops the test here if the list is too short, because the next lines index into it.
  ASSERT_GE(refused.Documents().size(), 2u);
  EXPECT_EQ(refused.Documents()[0].id, "T-2");
  EXPECT_EQ(refused.Documents()[0].error, "conflict");
  EXPECT_EQ(refused.Documents()[0].reason, "Document update conflict");
  const Lines report = refused.ReportLines();
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report[0], "Refused documents: 6");
  EXPECT_EQ(report[1], "  T-2: conflict (Document update conflict)");
}

// The id and revision of every stored document as the answer gives them, from the plain answer
// and from one with refusals (which is read in full); none for a refused document or a result
// without an id or a revision.
TEST(BulkResults, GiveTheIdAndRevisionOfEveryStoredDocument) {
  struct Case {
    const char* body;
    std::size_t documents;
    std::vector<IdRevision> stored;
  };
  const Case cases[] = {
      {R"([{"ok":true,"id":"A-2","rev":"1-a"},{"rev":"2-b","id":"A-1","ok":true}])", 2, {{"A-2", "1-a"}, {"A-1", "2-b"}}},
      {R"([{"ok":true,"id":"A-1","rev":"1-a"},{"id":"A-2","error":"conflict"},{"ok":true,"id":"A-3","rev":"1-c"}])", 3,
       {{"A-1", "1-a"}, {"A-3", "1-c"}}},
      {R"([{"ok":true,"id":"A-1","meta":{"rev":"not this"}},{"ok":true,"rev":"1-x"}])", 2, {}},
      {R"([{"ok":true,"id":"A-1","rev":"1-a"}])", 2, {{"A-1", "1-a"}}},
      {R"([{"ok":true,"id":"A-1","rev":"1-a"},{"ok":true,"id":"A-9","rev":"1-z"}])", 1, {{"A-1", "1-a"}}},
      {"not json", 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    RefusedDocuments refused;
    std::vector<std::string> conflicts;
    std::vector<IdRevision> stored;
    ReadBulkResults(c.body, c.documents, refused, &conflicts, &stored);
    // The order of the answer counts too: A-2 stays before A-1. A rev inside a nested object is
    // not taken, and A-9 is dropped because only one document was sent.
    EXPECT_EQ(stored, c.stored);
  }
}

// Answers of every shape: only a valid array with an accepting result object per document
// accounts for the whole batch.
TEST(BulkResults, OnlyAValidArrayOfResultsAccountsForTheBatch) {
  struct Case {
    const char* body;
    // The number of documents sent. An answer that is no valid array refuses all of them, while
    // inside a valid array each result is judged alone, so a bare 1 beside an accepting object
    // costs one of two. Brackets and escaped quotes within an id must not end a result early.
    std::size_t documents;
    int32_t refused;
  };
  const Case cases[] = {
      {R"([{"ok":true,"id":"A-1","rev":"1-a"} , {"ok":true,"id":"A-]}\"-2"}])", 2, 0},
      {R"([{"ok":true,"meta":{"error":"only a member of a member"}}])", 1, 0},
      {R"([{"ok":true},{"id":"A-9","error":"conflict"}])", 1, 0},  // results past the batch
      {R"([{"ok":tru}])", 1, 1},                                    // invalid JSON
      {R"([{"ok":true}] trailing)", 1, 1},
      {R"([{"ok":true},[{"ok":true}]])", 2, 1},                     // a result that is no object
      {R"([1,{"ok":true}])", 2, 1},
      {R"({"ok":true})", 1, 1},                                     // no array
      {R"("ok")", 1, 1},
      {R"([])", 2, 2},
      {R"([{"ok":true,"error":null}])", 1, 1},                      // any "error" member refuses
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    RefusedDocuments refused;
    EXPECT_EQ(ReadBulkResults(c.body, c.documents, refused), c.refused);
    // Holds only because the collector is new for each case; a shared one would carry earlier
    // counts.
    EXPECT_EQ(refused.Count(), c.refused);
  }
}

TEST(RefusedDocuments, ListsTheFirstOnesAndCountsAll) {
  RefusedDocuments refused;
  for (int i = 0; i < 25; ++i) refused.AddDocument({"T-" + std::to_string(i), "conflict", ""});
  // A batch counts with all its records: 500 from record 1001 on end at 1001 + 500 - 1 = 1500, and
  // 25 + 500 gives the total of 525.
  refused.AddBatch({"Orders", 3, 1001, 500, 409, "Conflict"});
  RefusedDocuments total;
  total.Merge(refused);
  EXPECT_EQ(total.Count(), 525);
  const Lines report = total.ReportLines();
  EXPECT_EQ(report.front(), "Refused documents: 525");
  // Batches are reported before single documents, although this one was added last.
  EXPECT_EQ(report[1], "  Batch 3 of table Orders (records 1001 to 1500): the server refused the "
                       "request: 409 Conflict");
  EXPECT_EQ(report[2], "  T-0: conflict");
  EXPECT_EQ(report.back(), "  ...");
  // The heading, one batch line, the listed documents and the closing dots. This needs kListed to
  // be below 25, or nothing would be left out.
  EXPECT_EQ(report.size(), 1 + 1 + RefusedDocuments::kListed + 1);
  EXPECT_TRUE(RefusedDocuments().ReportLines().empty());
}

}  // namespace
}  // namespace converter
