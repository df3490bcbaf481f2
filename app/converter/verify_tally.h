// The matching of a verification: the records of the verified tables, each kept as a few
// digests, against the documents of the database, taken one at a time as they are read.
//
// Per record 24 bytes are kept (two 64-bit digests, the record's number and its state), never
// the document. Records of a table with an "id" field are matched with the document of the same
// "_id" (the digest of the id, then the digest of the content); records of a table without one
// by content alone (the digest of the document, "_id" and "_rev" aside), as a multiset: a second
// document with the same content is extra, and a changed record is missing with its changed
// document extra.
//
// A document belongs to the table whose name, followed by "-", begins its "_id" (the longest
// such name of the folder); a document without such an "_id" to the verified table whose field
// names its members are. Documents of no verified table are extra when every table of the folder
// is verified, else none of the verification's business. Design documents ("_design/...") are
// the server's, never extra.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/converter/document_owners.h"

namespace converter {

// A document of a verified table that is stored with other content than its record's.
struct StoredDifference {
  uint32_t record = 0;  // the record's number in reading order, from 1
  std::string stored;   // the document as the database holds it
};

// What matching found for one table.
struct TableTally {
  std::string name;
  bool byId = false;      // matched by "_id" (the table has an "id" field)
  int64_t records = 0;
  int64_t matched = 0;    // stored exactly
  int64_t missing = 0;    // not in the database
  int64_t different = 0;  // stored by its "_id" with other content
  int64_t extra = 0;      // documents of the table no record accounts for
  std::vector<uint32_t> firstMissing;             // the first record numbers, ascending
  std::vector<StoredDifference> firstDifferent;   // as they were met
};

class VerifyTally {
public:
  // Records, differences and extra documents listed by name, at most.
  static constexpr std::size_t kListed = 5;
  static constexpr std::size_t kListedExtra = 10;

  // aFolderTables: every table of the folder. aWholeFolder: every one of them is verified.
  VerifyTally(const std::vector<std::string>& aFolderTables, bool aWholeFolder);

  // Begins the records of the next verified table, whose documents have the members
  // aMemberNames; aById: it has an "id" field (its documents carry "_id").
  void BeginTable(const std::string& aName, bool aById, const std::vector<std::string>& aMemberNames,
                  int64_t aExpectedRecords = 0);
  // The document of the table's next record, as the converter writes it (with its "_id" for a
  // table matched by id). False when it is no JSON object (it then counts as missing).
  bool AddRecord(std::string_view aDocument);
  // Every record is in.
  void EndRecords();

  // A document of the database (with its "_id"). Only after EndRecords.
  void AddStored(std::string_view aDocument);
  // Every document is in: what was not matched is missing.
  void EndStored();

  const std::vector<TableTally>& Tables() const { return tallies_; }
  int64_t Extra() const { return extra_; }
  // The first extra documents: their "_id" and, in brackets, the table they belong to.
  const std::vector<std::string>& ExtraListed() const { return extraListed_; }

private:
  enum State : uint32_t { kUnmatched = 0, kMatched = 1, kDifferent = 2 };
  struct Entry {
    uint64_t key;      // the digest of the "_id" (by id) or of the content
    uint64_t content;  // the digest of the content (by id)
    uint32_t record;
    uint32_t state;
  };
  struct Table {
    std::vector<Entry> entries;  // sorted by key, then record, once the records are in
    uint64_t memberNames = 0;
  };

  static std::vector<Entry>::iterator FirstWithKey(std::vector<Entry>& aEntries, uint64_t aKey);
  void CountExtra(int aTable, const std::string& aId);
  void MatchById(int aTable, const std::string& aId, uint64_t aContent, std::string_view aDocument);
  // Marks a record of the table with the content aContent that no document met yet as matched;
  // false when there is none.
  bool MatchByContent(int aTable, uint64_t aContent);

  // The table a document's id names (document_owners.h): its verified index, or -2 for a table
  // that is not verified.
  DocumentOwners owners_;
  bool wholeFolder_;
  std::vector<TableTally> tallies_;
  std::vector<Table> tables_;
  int64_t extra_ = 0;
  std::vector<std::string> extraListed_;
};

}  // namespace converter
