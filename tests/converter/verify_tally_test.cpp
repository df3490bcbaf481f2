// The matching of a verification: records of a table with an "id" field by "_id" and content,
// records of a table without one by content as a multiset; documents belong to a table by the
// prefix of their "_id" or by their member names; what no record accounts for is extra.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/converter/document_match.h"
#include "app/converter/verify_tally.h"

namespace converter {
namespace {

// People (by id: ID, Name) and Notes (by content: Text, Count); unless aWholeFolder the folder
// also holds Orders and People-Archive, which are not verified.
VerifyTally PeopleAndNotes(bool aWholeFolder = true) {
  // The first argument names the folder's tables, including those that are never begun below. The
  // flag says whether the verified tables are all there are.
  VerifyTally tally(aWholeFolder ? std::vector<std::string>{"Notes", "People"}
                                 : std::vector<std::string>{"Notes", "Orders", "People", "People-Archive"},
                    aWholeFolder);
  // The flag says whether records carry an "_id" to be matched by; Notes has none, so its content
  // alone decides. Records belong to the table begun last.
  tally.BeginTable("Notes", false, {"Text", "Count"});
  tally.AddRecord(R"({"Text":"a","Count":"1"})");
  tally.AddRecord(R"({"Text":"b","Count":"2"})");
  tally.AddRecord(R"({"Text":"a","Count":"1"})");  // the same content twice
  tally.BeginTable("People", true, {"_id", "Name"});
  tally.AddRecord(R"({"_id":"People-1","Name":"Ann"})");
  tally.AddRecord(R"({"_id":"People-2","Name":"Bob"})");
  tally.AddRecord(R"({"_id":"People-3","Name":"Cy"})");
  // Records come first and are closed here; callers then add the stored documents and call
  // EndStored before reading the counts.
  tally.EndRecords();
  return tally;
}

// "different" can arise only where an "_id" ties a document to a record. Without one, a changed
// record shows up as one missing and one extra.
struct Expected {
  int64_t matched, missing, different, extra;
};

void ExpectTable(const TableTally& aTally, const Expected& aExpected, const std::string& aCase) {
  EXPECT_EQ(aTally.matched, aExpected.matched) << aCase << " " << aTally.name;
  EXPECT_EQ(aTally.missing, aExpected.missing) << aCase << " " << aTally.name;
  EXPECT_EQ(aTally.different, aExpected.different) << aCase << " " << aTally.name;
  EXPECT_EQ(aTally.extra, aExpected.extra) << aCase << " " << aTally.name;
}

// Client-chosen ids of id-less records, as a converter gives them.
constexpr const char* kNoteA1 = R"({"_id":"0a1b","_rev":"1-x","Count":"1","Text":"a"})";
// The constants vary the member order on purpose. The notes' "_id" and "_rev" are no part of the
// content compared, so kNoteA1 and kNoteA2 are equal in content and together satisfy the record
// that occurs twice.
constexpr const char* kNoteB = R"({"Text":"b","_id":"0a1c","Count":"2"})";
constexpr const char* kNoteA2 = R"({"Text":"a","Count":"1","_id":"0a1d"})";
constexpr const char* kAnn = R"({"Name":"Ann","_id":"People-1","_rev":"3-y"})";
constexpr const char* kBob = R"({"_id":"People-2","Name":"Bob"})";
constexpr const char* kCy = R"({"_id":"People-3","Name":"Cy"})";

// Each case changes the complete set of six documents. In "deleted", kNoteA2 and kBob are left
// out, so each table has two matched and one missing. In "an id-less record stored three times",
// kNoteA1 comes twice beside kNoteA2; two records take two of the three and the last is extra.
TEST(VerifyTally, EachKindOfDifferenceIsCountedWhereItBelongs) {
  struct Case {
    const char* name;
    std::vector<std::string> stored;
    // Decides what becomes of documents that belong to no verified table: extra for a whole
    // folder, ignored for chosen tables. It also changes the names known: "People-Archive-1" falls
    // to People when that is the only matching prefix, and is an extra there.
    bool wholeFolder;
    Expected notes, people;
    // Can exceed the sum of both tables: the invoice document and "[1]" raise it while neither
    // table's count changes.
    int64_t extra;  // in total, also of no table
  } cases[] = {
      {"everything, in any member order", {kNoteA1, kNoteB, kNoteA2, kAnn, kBob, kCy}, true,
       {3, 0, 0, 0}, {3, 0, 0, 0}, 0},
      {"a design document is the server's", {kNoteA1, kNoteB, kNoteA2, kAnn, kBob, kCy,
       R"({"_id":"_design/x","views":{}})"}, true, {3, 0, 0, 0}, {3, 0, 0, 0}, 0},
      {"deleted", {kNoteA1, kNoteB, kAnn, kCy}, true, {2, 1, 0, 0}, {2, 1, 0, 0}, 0},
      {"value changed", {kNoteA1, kNoteB, kNoteA2, kAnn, R"({"_id":"People-2","Name":"Rob"})", kCy},
       true, {3, 0, 0, 0}, {2, 0, 1, 0}, 0},
      {"member added", {kNoteA1, kNoteB, kNoteA2, kAnn, kBob, R"({"_id":"People-3","Name":"Cy","X":""})"},
       true, {3, 0, 0, 0}, {2, 0, 1, 0}, 0},
      {"member renamed", {kNoteA1, kNoteB, kNoteA2, R"({"_id":"People-1","name":"Ann"})", kBob, kCy},
       true, {3, 0, 0, 0}, {2, 0, 1, 0}, 0},
      {"an id-less record changed: missing and extra", {kNoteA1, R"({"Text":"b","Count":"3"})", kNoteA2,
       kAnn, kBob, kCy}, true, {2, 1, 0, 1}, {3, 0, 0, 0}, 1},
      {"an id-less record stored three times", {kNoteA1, kNoteB, kNoteA2, kNoteA1, kAnn, kBob, kCy},
       true, {3, 0, 0, 1}, {3, 0, 0, 0}, 1},
      {"a document with a table's id added", {kNoteA1, kNoteB, kNoteA2, kAnn, kBob, kCy,
       R"({"_id":"People-9","Name":"Dee"})"}, true, {3, 0, 0, 0}, {3, 0, 0, 1}, 1},
      {"a table's fields without its id prefix", {kNoteA1, kNoteB, kNoteA2, kAnn, kBob, kCy,
       R"({"_id":"x9","Name":"Dee"})"}, true, {3, 0, 0, 0}, {3, 0, 0, 1}, 1},
      {"an unknown id with a table's prefix", {kNoteA1, kNoteB, kNoteA2, kAnn, kBob, kCy,
       R"({"_id":"People-Archive-1","Name":"Ann"})"}, true, {3, 0, 0, 0}, {3, 0, 0, 1}, 1},
      {"a document of no table", {kNoteA1, kNoteB, kNoteA2, kAnn, kBob, kCy,
       R"({"_id":"Invoices-1","Total":"3"})"}, true, {3, 0, 0, 0}, {3, 0, 0, 0}, 1},
      // People-Archive-1 belongs to the longer name, a table not verified.
      {"with chosen tables, others are not extra", {kNoteA1, kNoteB, kNoteA2, kAnn, kBob, kCy,
       R"({"_id":"Invoices-1","Total":"3"})", R"({"_id":"Orders-1","Total":"3"})",
       R"({"_id":"People-Archive-1","Name":"Ann"})"}, false, {3, 0, 0, 0}, {3, 0, 0, 0}, 0},
      {"with chosen tables, their own extras still count", {kNoteA1, kNoteB, kNoteA2, kNoteB, kAnn, kBob,
       kCy}, false, {3, 0, 0, 1}, {3, 0, 0, 0}, 1},
      {"no JSON object", {kNoteA1, kNoteB, kNoteA2, kAnn, kBob, kCy, "[1]"}, true,
       {3, 0, 0, 0}, {3, 0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    // Counts accumulate in a tally, so each case needs its own.
    VerifyTally tally = PeopleAndNotes(c.wholeFolder);
    for (const std::string& document : c.stored) tally.AddStored(document);
    tally.EndStored();
    // Stops the test before the indexing below. Tables stand in the order they were begun, so
    // Notes is 0 and People is 1.
    ASSERT_EQ(tally.Tables().size(), 2u);
    ExpectTable(tally.Tables()[0], c.notes, c.name);
    ExpectTable(tally.Tables()[1], c.people, c.name);
    EXPECT_EQ(tally.Extra(), c.extra) << c.name;
  }
}

TEST(VerifyTally, ListsTheFirstMissingRecordsAndTheDifferentDocuments) {
  VerifyTally tally({"T"}, true);
  tally.BeginTable("T", true, {"_id", "V"});
  // Starting at 1 makes the id, the value and the record's number within its table the same, so
  // the numbers expected below can be read directly.
  for (int i = 1; i <= 20; ++i)
    tally.AddRecord("{\"_id\":\"T-" + std::to_string(i) + "\",\"V\":\"" + std::to_string(i) + "\"}");
  tally.EndRecords();
  // Stored: records 1 to 10, of them 9 and 10 with other values; 11 to 20 missing.
  for (int i = 10; i >= 1; --i) {
    // Documents arrive from 10 down to 1; the first two carry "x" and differ, the other eight
    // match.
    const std::string value = i >= 9 ? "x" : std::to_string(i);
    tally.AddStored("{\"_id\":\"T-" + std::to_string(i) + "\",\"V\":\"" + value + "\"}");
  }
  tally.EndStored();
  const TableTally& t = tally.Tables()[0];
  EXPECT_EQ(t.missing, 10);
  // Ten records are missing but only the first five are listed, in record order; the count above
  // remains complete.
  EXPECT_EQ(t.firstMissing, std::vector<uint32_t>({11, 12, 13, 14, 15}));
  ASSERT_EQ(t.firstDifferent.size(), 2u);
  // Differing documents are listed as they arrived, so record 10 precedes record 9. The stored
  // text is kept with its entry.
  EXPECT_EQ(t.firstDifferent[0].record, 10u);
  EXPECT_EQ(t.firstDifferent[0].stored, R"({"_id":"T-10","V":"x"})");
  EXPECT_EQ(t.firstDifferent[1].record, 9u);
}

// An id alone does not settle which record a document belongs to. The stored content equals record
// 2, which is matched, and record 1 is reported missing even though its id exists in the database.
TEST(VerifyTally, TwoRecordsWithOneIdMatchTheStoredContent) {
  VerifyTally tally({"T"}, true);
  tally.BeginTable("T", true, {"_id", "V"});
  tally.AddRecord(R"({"_id":"T-1","V":"first"})");
  tally.AddRecord(R"({"_id":"T-1","V":"second"})");
  tally.EndRecords();
  tally.AddStored(R"({"_id":"T-1","V":"second"})");
  tally.EndStored();
  EXPECT_EQ(tally.Tables()[0].matched, 1);
  EXPECT_EQ(tally.Tables()[0].missing, 1);
  EXPECT_EQ(tally.Tables()[0].firstMissing, std::vector<uint32_t>({1}));
}

TEST(DocumentMatch, DigestsIgnoreMemberOrderEscapesAndStorageMembers) {
  const auto a = DigestDocument(R"({"_id":"T-1","A":"\u00e9\n","B":""})");
  const auto b = DigestDocument("{\"B\":\"\",\"_rev\":\"2-z\",\"A\":\"\xC3\xA9\\u000A\",\"_id\":\"T-1\"}");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->content, b->content);
  EXPECT_EQ(a->memberNames, b->memberNames);
  EXPECT_EQ(a->id, "T-1");
  // The names' digest ignores order and includes "_id" but not "_rev", which is why a list of
  // field names can be compared with a stored document.
  EXPECT_EQ(a->memberNames, MemberNamesDigest({"B", "_id", "A"}));
  // A value that is a number, not a text, or a member's name in other letters, is other content.
  EXPECT_NE(DigestDocument(R"({"A":"1"})")->content, DigestDocument(R"({"A":1})")->content);
  EXPECT_NE(DigestDocument(R"({"A":"1"})")->content, DigestDocument(R"({"a":"1"})")->content);
  EXPECT_FALSE(DigestDocument("not json"));
}

// Values are given as JSON text with their quotes, so that "1" and 1 can be told apart. A member
// absent on one side has an empty text there. With "B" against "b" two members differ, and the
// expected document's "B" is the one reported.
TEST(DocumentMatch, FirstDifferenceNamesTheMemberAndBothValues) {
  struct Case {
    const char* expected;
    const char* stored;
    const char* member;  // empty: no difference
    const char* folder;
    const char* database;
  } cases[] = {
      {R"({"_id":"T-1","A":"1","B":"2"})", R"({"B":"2","A":"1","_rev":"1-a","_id":"T-1"})", "", "", ""},
      {R"({"A":"1","B":"2"})", R"({"A":"1","B":"3"})", "B", "\"2\"", "\"3\""},
      {R"({"A":"1","B":"2"})", R"({"A":"1","b":"2"})", "B", "\"2\"", ""},
      {R"({"A":"1"})", R"({"A":"1","C":"x"})", "C", "", "\"x\""},
      {R"({"A":"1"})", R"({"A":1})", "A", "\"1\"", "1"},
  };
  for (const Case& c : cases) {
    const auto difference = FirstDifference(c.expected, c.stored);
    // Equal documents yield no result, so the loop must move on before the result is dereferenced.
    if (std::string(c.member).empty()) {
      EXPECT_FALSE(difference) << c.stored;
      continue;
    }
    ASSERT_TRUE(difference) << c.stored;
    EXPECT_EQ(difference->member, c.member);
    EXPECT_EQ(difference->expected, c.folder);
    EXPECT_EQ(difference->stored, c.database);
  }
}

}  // namespace
}  // namespace converter
