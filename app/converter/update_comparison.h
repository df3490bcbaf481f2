// What an update of a converted database must write, found by comparing the chosen tables with
// the database: per table the records whose documents are missing (to add), the documents
// stored with other content (to update at their revision), and the documents of the table that
// no record accounts for (to delete), with the ledger entries of the documents left unchanged.
//
// Records and documents are matched as verify matches them: a table with an "id" field by
// "_id", a table without one by content (an unchanged record keeps its document; what is left
// over on either side is added or deleted). A document belongs to a table by its "_id": the
// table's name followed by "-", or an id the converter chose for a record of the table
// (document_ids.h); a document whose id says neither belongs, by its member names, to a chosen
// table without an "id" field whose fields they are. Design documents, documents of tables not
// chosen and documents no chosen table accounts for are never touched.
//
// With a ledger (document_ledger.h) the database is read as a list of ids and revisions: a
// document the ledger holds at its revision has the content the ledger gives, and only the
// others are read whole. Without one, or when too many documents are unknown to it, every
// document is read whole, page by page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/converter/couch_client.h"
#include "app/converter/document_ledger.h"
#include "app/converter/record_source.h"
#include "app/converter/verifier.h"

namespace converter {

// A document to write over or delete: the record whose content it must take (from 1, in
// reading order; 0 for one to delete), its id and its current revision.
struct StoredRevision {
  uint32_t record = 0;
  std::string id;
  std::string rev;
};

// A record to add: its number and the digest of its document text (LedgerContentDigest),
// by which the writing finds the same record again.
struct PlannedAdd {
  uint32_t record = 0;
  uint64_t content = 0;
};

struct PlannedTable {
  std::string name;
  bool byId = false;       // the table has an "id" field
  int64_t records = 0;
  int64_t unchanged = 0;
  std::vector<PlannedAdd> add;          // by record number, ascending
  std::vector<StoredRevision> update;   // by record number, ascending
  std::vector<StoredRevision> remove;
  std::vector<LedgerEntry> kept;        // of the unchanged documents
};

class UpdateComparison {
public:
  // Ids and revisions read per request, and documents read whole per request.
  static constexpr int kRevisionPageSize = 10000;
  static constexpr int kDocumentPageSize = 1000;

  // aStop is asked at every progress step: true ends the comparison with RequestAborted.
  UpdateComparison(RecordDatabase& aDatabase, RecordTable& aTable, CouchClient& aServer,
                   VerifyProgress& aProgress, std::function<bool()> aStop);

  // Compares the tables aInputs.tables with the database Converter::kDBName. aLedger may be null
  // or empty. Throws what the folder and the server throw.
  std::vector<PlannedTable> Compare(const VerifyInputs& aInputs, const Ledger* aLedger);

  // Whether the last Compare read every document whole (no ledger, or too many documents
  // unknown to it).
  bool ReadWhole() const { return readWhole_; }
  // The documents the last Compare read whole.
  int64_t DocumentsRead() const { return documentsRead_; }

private:
  struct Tables;
  struct Unknown;
  class TooManyUnknown;

  void ReadFolder(const VerifyInputs& aInputs, bool aWhole, Tables& aTables);
  void ReadRevisions(const VerifyInputs& aInputs, const Ledger& aLedger, Tables& aTables,
                     std::vector<Unknown>& aUnknown);
  void ReadDocuments(const VerifyInputs& aInputs, Tables& aTables);
  void ResolveUnknown(const VerifyInputs& aInputs, Tables& aTables, std::vector<Unknown>& aUnknown);
  void CheckStop() const;

  RecordDatabase& database_;
  RecordTable& table_;
  CouchClient& server_;
  VerifyProgress& progress_;
  std::function<bool()> stop_;
  bool readWhole_ = false;
  int64_t documentsRead_ = 0;
};

}  // namespace converter
