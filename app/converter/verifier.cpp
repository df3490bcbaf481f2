/*
 * Compares the records of the chosen tables with the documents of the database in two passes, then
 * reads some tables again for details. Run lets ReadRecords fill the tally, which sorts its
 * digests, before ReadDatabase streams the stored documents past it; the reverse order could match
 * nothing. The tally keeps record numbers rather than ids, so ReadDetails reopens each table that
 * has findings to name them. A stop or failure at any depth travels as an exception to Run, which
 * turns it into the outcome of the report.
 */
#include "app/converter/verifier.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/converter/converter.h"
#include "app/converter/document_match.h"
#include "app/converter/json_encoding.h"
#include "app/converter/verify_tally.h"

namespace converter {
namespace {

// The user asked the verification to stop.
class VerifyStopped : public std::runtime_error {
public:
  // Derives from std::runtime_error, so Run must catch it ahead of std::exception; otherwise a
  // stop would be reported as a failure with the message "stopped".
  VerifyStopped() : std::runtime_error("stopped") {}
};


}  // namespace

Verifier::Verifier(RecordDatabase& aDatabase, RecordTable& aTable, CouchClient& aServer,
                   VerifyProgress& aProgress)
    : database_(aDatabase), table_(aTable), server_(aServer), progress_(aProgress) {}

void Verifier::CheckStop() const {
  if (Stopped()) throw VerifyStopped();
}

VerifyReport Verifier::Run(const VerifyInputs& aInputs) {
  VerifyReport report;
  server_.SetAuth(aInputs.username, aInputs.password);
  server_.SetCaFile(aInputs.caFile);
  server_.SetAbortCheck(stop_);
  // Only the sizes are compared, so tables has to be a selection from folderTables without
  // repeats. The result decides whether a document that belongs to no table counts as extra.
  const bool wholeFolder = aInputs.tables.size() == aInputs.folderTables.size();
  VerifyTally tally(aInputs.folderTables, wholeFolder);
  try {
    // Kept in a member because ReadDetails opens the tables again through OpenTable and must read
    // them under the same choice.
    onDamaged_ = aInputs.onDamaged;
    ReadRecords(aInputs, tally, report.damaged);
    ReadDatabase(aInputs, tally, report);
    for (const TableTally& table : tally.Tables()) {
      VerifiedTable verified;
      verified.table = table.name;
      verified.records = table.records;
      verified.matched = table.matched;
      verified.missing = table.missing;
      verified.different = table.different;
      verified.extra = table.extra;
      // Missing records that gave no digests are counted but not listed, so missing can be above
      // zero while firstMissing is empty; there is then nothing to look up.
      if (!table.firstMissing.empty() || !table.firstDifferent.empty()) ReadDetails(table, verified);
      report.total.records += verified.records;
      report.total.matched += verified.matched;
      report.total.missing += verified.missing;
      report.total.different += verified.different;
      report.tables.push_back(std::move(verified));
    }
    // Taken from the tally and not summed over the tables, since it also holds the documents no
    // table owns.
    report.extra = tally.Extra();
    report.firstExtra = tally.ExtraListed();
    // A damaged table never matches: what it lost is nowhere to compare.
    const bool exact = report.total.missing == 0 && report.total.different == 0 && report.extra == 0 &&
                       report.damaged.empty();
    report.outcome = exact ? VerifyOutcome::Match : VerifyOutcome::Differences;
  } catch (const VerifyStopped&) {
    report.outcome = VerifyOutcome::Cancelled;
  } catch (const RequestAborted&) {
    report.outcome = VerifyOutcome::Cancelled;
  } catch (const std::exception& e) {
    report.outcome = VerifyOutcome::Failed;
    report.error = e.what();
  } catch (...) {
    report.outcome = VerifyOutcome::Failed;
    report.error = "Unknown error";
  }
  if (report.outcome == VerifyOutcome::Cancelled || report.outcome == VerifyOutcome::Failed) {
    // What was counted before the end says nothing about the database.
    report.tables.clear();
    report.total = VerifiedTable{};
    report.extra = 0;
    report.firstExtra.clear();
    report.damaged.clear();
  }
  // Closes the table that an exception may have left open. An error here is dropped so that the
  // outcome already decided stands and Run does not throw.
  try {
    table_.Close();
  } catch (...) {
  }
  return report;
}

// OpenForOutput signals a stop through its flag; throwing here spares the callers a separate
// check.
std::optional<TableDamage> Verifier::OpenTable(const std::string& aName) {
  bool stopped = false;
  std::optional<TableDamage> damage = OpenForOutput(table_, aName, onDamaged_, stop_, stopped);
  if (stopped) throw VerifyStopped();
  return damage;
}

void Verifier::ReadRecords(const VerifyInputs& aInputs, VerifyTally& aTally,
                           std::vector<DamagedTable>& aDamaged) {
  database_.SetActive(true);
  // The database is the last step: three tables give four steps, and ReadDatabase reports itself
  // as 4 of 4.
  const int steps = static_cast<int>(aInputs.tables.size()) + 1;
  for (std::size_t i = 0; i < aInputs.tables.size(); ++i) {
    CheckStop();
    std::optional<TableDamage> damage = OpenTable(aInputs.tables[i]);
    // A table left out is not compared, nor are its documents.
    if (damage && !damage->salvaged) {
      // Skipping BeginTable leaves the table marked as unverified in the tally, so documents whose
      // ids name it are passed over instead of counted as extra.
      aDamaged.push_back(DamagedTable{aInputs.tables[i], std::move(*damage)});
      continue;
    }
    const int32_t records = table_.RecordCount();
    progress_.Step(static_cast<int>(i) + 1, steps, table_.TableName(), records);
    aTally.BeginTable(table_.TableName(), HasIdentityField(table_), DocumentMemberNames(table_), records);
    int64_t done = 0;
    while (!table_.Eof()) {
      // The result can be ignored: a record without digests is still counted, and EndStored makes
      // it missing.
      aTally.AddRecord(RecordToJson(table_));
      table_.Next();
      // For 1200 records progress is shown at 500 and 1000, with a stop check each time, and the
      // call after the loop shows 1200.
      if (++done % kProgressStep == 0) {
        progress_.Done(done);
        CheckStop();
      }
    }
    progress_.Done(done);
    // Damage at this point means a salvaged table: its records were compared like the others, yet
    // listing it keeps the outcome from being Match.
    if (damage) {
      damage->counts = table_.Salvage();
      aDamaged.push_back(DamagedTable{aInputs.tables[i], std::move(*damage)});
    }
  }
  table_.Close();
  aTally.EndRecords();
}

void Verifier::ReadDatabase(const VerifyInputs& aInputs, VerifyTally& aTally,
                            VerifyReport& aReport) {
  const int steps = static_cast<int>(aInputs.tables.size()) + 1;
  const std::string name = std::string("database ") + Converter::kDBName;
  std::string from;
  int64_t done = 0;
  bool first = true;
  // The empty start key asks for the first page, and an empty next ends the loop, so even an empty
  // database is asked once.
  do {
    CheckStop();
    const CouchClient::DocumentPage page =
        server_.AllDocumentsPage(aInputs.url, Converter::kDBName, from, kPageSize);
    // Throwing on the first refused page drops the partial counts, which would otherwise show the
    // unread documents as missing.
    if (page.answer.statusCode != 200) throw std::runtime_error(DatabaseReadRefusal(page.answer, Converter::kDBName));
    // The number of rows is known only from the first answer, so the step is announced after that
    // request.
    if (first) progress_.Step(steps, steps, name, page.totalRows);
    first = false;
    for (const std::string& document : page.documents) aTally.AddStored(document);
    done += static_cast<int64_t>(page.documents.size());
    progress_.Done(done);
    from = page.next;
  } while (!from.empty());
  aTally.EndStored();
  aReport.storedDocuments = done;
}

void Verifier::ReadDetails(const TableTally& aTally, VerifiedTable& aTable) {
  // The records wanted, by number: the first missing ones and the first different ones.
  uint32_t last = 0;
  // With records 4 and 9 missing and 7 different, last becomes 9: reading ends there, and only
  // those three are turned into JSON.
  for (const uint32_t record : aTally.firstMissing) last = std::max(last, record);
  for (const StoredDifference& difference : aTally.firstDifferent) last = std::max(last, difference.record);
  // Differences are listed in the order the database gave them, not in record order, so each is
  // filled in by position. If record 7 was met before record 3, record 3 is read first but goes to
  // slot 1. The missing numbers ascend, so those ids can simply be appended.
  aTable.firstDifferent.resize(aTally.firstDifferent.size());
  // Read as before, so that the records come in the same order (a salvaged table's too).
  OpenTable(aTally.name);
  for (uint32_t record = 1; record <= last && !table_.Eof(); ++record, table_.Next()) {
    const bool missing = std::find(aTally.firstMissing.begin(), aTally.firstMissing.end(), record) !=
                         aTally.firstMissing.end();
    const auto different = std::find_if(
        aTally.firstDifferent.begin(), aTally.firstDifferent.end(),
        [record](const StoredDifference& aDifference) { return aDifference.record == record; });
    if (!missing && different == aTally.firstDifferent.end()) continue;
    const std::string document = RecordToJson(table_);
    const std::string id = aTally.byId ? DocumentIdOf(document) : "record " + std::to_string(record);
    if (missing) aTable.firstMissing.push_back(id);
    if (different != aTally.firstDifferent.end()) {
      VerifiedDifference& shown =
          aTable.firstDifferent[static_cast<std::size_t>(different - aTally.firstDifferent.begin())];
      shown.id = id;
      if (const auto member = FirstDifference(document, different->stored)) {
        shown.member = member->member;
        shown.folder = member->expected;
        shown.database = member->stored;
      }
    }
  }
  table_.Close();
}

}  // namespace converter
