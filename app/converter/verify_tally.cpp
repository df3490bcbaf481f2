/*
 * Matches stored documents against records by digests, in a fixed sequence: BeginTable and
 * AddRecord per table, EndRecords to sort, AddStored per document, EndStored to work out what is
 * missing. Each document first finds its table by id or by member names, then marks at most one
 * unmatched entry there, or is counted as extra if it belongs to the comparison. The tallies and
 * the entry tables are parallel vectors that share one index, which is also what the owner lookup
 * returns for a verified table.
 */
#include "app/converter/verify_tally.h"

#include <algorithm>

#include "app/converter/digest.h"
#include "app/converter/document_match.h"

namespace converter {
namespace {

// Both marks are negative so that they cannot clash with a table index, which starts at 0; the
// checks for aTable >= 0 depend on this.
constexpr int kNoTable = -1;
constexpr int kUnverifiedTable = -2;

}  // namespace

// Every table of the folder starts as unverified, and BeginTable replaces the mark with an index.
// The names of tables left out must be known too, or their documents could be taken for those of
// no table.
VerifyTally::VerifyTally(const std::vector<std::string>& aFolderTables, bool aWholeFolder)
    : owners_(aFolderTables, kUnverifiedTable), wholeFolder_(aWholeFolder) {}

void VerifyTally::BeginTable(const std::string& aName, bool aById,
                             const std::vector<std::string>& aMemberNames,
                             int64_t aExpectedRecords) {
  // The index is taken before the push_back calls below, so it is the position the new tally and
  // its entries are about to get.
  owners_.Set(aName, static_cast<int>(tallies_.size()));
  TableTally tally;
  tally.name = aName;
  tally.byId = aById;
  tallies_.push_back(std::move(tally));
  Table table;
  table.memberNames = MemberNamesDigest(aMemberNames);
  // A negative count is raised to 0, since the cast would turn it into a huge reservation.
  table.entries.reserve(static_cast<std::size_t>(std::max<int64_t>(aExpectedRecords, 0)));
  tables_.push_back(std::move(table));
}

bool VerifyTally::AddRecord(std::string_view aDocument) {
  TableTally& tally = tallies_.back();
  // Counted before the digest is tried, so a record that fails still uses up its number and later
  // numbers agree with the reading order ReadDetails follows.
  const uint32_t record = static_cast<uint32_t>(++tally.records);
  const std::optional<DocumentDigests> digests = DigestDocument(aDocument);
  if (!digests) return false;  // never matched
  const uint64_t key = tally.byId ? Digest64(digests->id) : digests->content;
  tables_.back().entries.push_back(Entry{key, digests->content, record, kUnmatched});
  return true;
}

void VerifyTally::EndRecords() {
  for (Table& table : tables_) {
    // Sorting by key allows the binary search in FirstWithKey; the record number as second
    // criterion makes records with equal keys get used in reading order.
    std::sort(table.entries.begin(), table.entries.end(), [](const Entry& a, const Entry& b) {
      return a.key != b.key ? a.key < b.key : a.record < b.record;
    });
  }
}

void VerifyTally::CountExtra(int aTable, const std::string& aId) {
  // The total goes on counting after the list of names is full.
  ++extra_;
  if (aTable >= 0) ++tallies_[static_cast<std::size_t>(aTable)].extra;
  if (extraListed_.size() < kListedExtra) {
    const std::string owner =
        aTable >= 0 ? tallies_[static_cast<std::size_t>(aTable)].name : "no table of the folder";
    extraListed_.push_back((aId.empty() ? std::string("(no _id)") : aId) + " (" + owner + ")");
  }
}

void VerifyTally::AddStored(std::string_view aDocument) {
  const std::optional<DocumentDigests> digests = DigestDocument(aDocument);
  if (!digests) {
    // Without digests there is no id or member name to find an owner by, so it counts only when
    // the whole folder is compared.
    if (wholeFolder_) CountExtra(kNoTable, std::string());
    return;
  }
  if (digests->id.rfind("_design/", 0) == 0) return;
  const int table = owners_.Owner(digests->id);
  if (table == kUnverifiedTable) return;
  if (table >= 0) {
    if (tallies_[static_cast<std::size_t>(table)].byId) {
      MatchById(table, digests->id, digests->content, aDocument);
    } else if (!MatchByContent(table, digests->content)) {
      CountExtra(table, digests->id);
    }
    return;
  }
  // No table's name begins its id: a table whose field names its members are (the first that
  // holds a record with this content, when several tables have the same fields).
  int owner = kNoTable;
  // If two tables have the same fields and only the second holds this content, the document is
  // matched there. If neither does, it is charged to the first.
  for (std::size_t i = 0; i < tables_.size(); ++i) {
    if (tables_[i].memberNames != digests->memberNames) continue;
    if (owner == kNoTable) owner = static_cast<int>(i);
    if (!tallies_[i].byId && MatchByContent(static_cast<int>(i), digests->content)) return;
  }
  // A document of a table with an "id" field that lacks the table's id cannot be one of its
  // records.
  if (owner != kNoTable || wholeFolder_) CountExtra(owner, digests->id);
}

std::vector<VerifyTally::Entry>::iterator VerifyTally::FirstWithKey(std::vector<Entry>& aEntries,
                                                                   uint64_t aKey) {
  // Gives the first entry whose key is not below aKey, which may be the end or a different key, so
  // callers test for both.
  return std::lower_bound(aEntries.begin(), aEntries.end(), aKey,
                          [](const Entry& a, uint64_t b) { return a.key < b; });
}

void VerifyTally::MatchById(int aTable, const std::string& aId, uint64_t aContent,
                            std::string_view aDocument) {
  std::vector<Entry>& entries = tables_[static_cast<std::size_t>(aTable)].entries;
  const uint64_t key = Digest64(aId);
  // Two records with the same id (the database holds only one document for them): the one with
  // the same content, else the first not yet met.
  Entry* same = nullptr;
  Entry* open = nullptr;
  for (auto entry = FirstWithKey(entries, key); entry != entries.end() && entry->key == key; ++entry) {
    // An entry is used up by the document that met it. For two records with one id and contents A
    // and B, a document with B matches the second and one with C makes the first different; either
    // way the other record ends up missing.
    if (entry->state != kUnmatched) continue;
    if (entry->content == aContent && !same) same = &*entry;
    if (!open) open = &*entry;
  }
  TableTally& tally = tallies_[static_cast<std::size_t>(aTable)];
  if (same) {
    same->state = kMatched;
    ++tally.matched;
  } else if (open) {
    open->state = kDifferent;
    ++tally.different;
    // The stored text is copied whole because ReadDetails compares it later without asking the
    // server again.
    if (tally.firstDifferent.size() < kListed)
      tally.firstDifferent.push_back(StoredDifference{open->record, std::string(aDocument)});
  } else {
    CountExtra(aTable, aId);
  }
}

// Entries of these tables have the content digest as key. Three equal records and two such
// documents give two matched and one missing; a third document matches the last, a fourth is
// extra.
bool VerifyTally::MatchByContent(int aTable, uint64_t aContent) {
  std::vector<Entry>& entries = tables_[static_cast<std::size_t>(aTable)].entries;
  for (auto entry = FirstWithKey(entries, aContent); entry != entries.end() && entry->key == aContent; ++entry) {
    if (entry->state != kUnmatched) continue;
    entry->state = kMatched;
    ++tallies_[static_cast<std::size_t>(aTable)].matched;
    return true;
  }
  return false;
}

void VerifyTally::EndStored() {
  for (std::size_t i = 0; i < tables_.size(); ++i) {
    TableTally& tally = tallies_[i];
    // Records whose document could not be read have no entry: they are missing as well.
    tally.missing = tally.records - tally.matched - tally.different;
    std::vector<uint32_t>& first = tally.firstMissing;
    for (const Entry& entry : tables_[i].entries) {
      if (entry.state != kUnmatched) continue;
      // Entries are in key order, so the five lowest record numbers are picked by insertion. With
      // 3, 8, 10, 12, 20 held, 25 is passed over, while 9 goes in after 8 and pushes out 20.
      if (first.size() == kListed && entry.record >= first.back()) continue;
      first.insert(std::upper_bound(first.begin(), first.end(), entry.record), entry.record);
      if (first.size() > kListed) first.pop_back();
    }
  }
}

}  // namespace converter
