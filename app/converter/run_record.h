// The run record: what a conversion run keeps in its target database, in the local (not
// replicated, not counted) document "_local/ostrivel5to6-run", so that a run stopped at any moment
// can be finished by a later one, on this machine or another, and a repeated run knows what is
// stored already.
//
// It names the conversion (an identity from which the ids of records without an "id" field
// derive), when it started, whether it is complete, the data folder's fingerprint (each chosen
// table's file name, size, last change, header digest and record count), the settings that shape
// documents and batches, the most batches it had under way at once, per table how many
// records, from the first, the server has answered for (and how many of them it refused), the
// chunks of the ledger of stored documents, and whether an update wrote it. It holds nothing
// secret: no password, table password or credentials.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/converter/document_ledger.h"
#include "app/converter/record_source.h"

namespace converter {

// What shapes the documents and the batches of a run.
struct DocumentSettings {
  uint32_t ansiCodepage = 0;
  std::string decimalSeparator;
  std::string shortDate;
  std::string longTime;
  std::string am;
  std::string pm;
  int32_t batchSize = 0;
  bool operator==(const DocumentSettings&) const = default;
};

struct RecordedTable {
  std::string name;
  TableFingerprint fingerprint;
  int64_t confirmed = 0;  // records from the first whose batches the server answered
  int64_t refused = 0;    // of them, refused
};

struct RunRecord {
  static constexpr const char* kDocumentId = "_local/ostrivel5to6-run";

  std::string identity;  // 32 lower-case hex digits
  std::string started;   // UTC, "2026-12-14T21:05:00Z"
  bool complete = false;
  int parallel = 1;      // the most batches the run had under way at once
  DocumentSettings settings;
  std::vector<RecordedTable> tables;  // the chosen tables in reading order
  // The chunks of the ledger of stored documents (document_ledger.h) that this run and the runs
  // before it into the same database wrote.
  std::vector<LedgerChunk> ledger;
  // Written by an update (convert --update): the documents of records without an "id" field no
  // longer have the ids this identity gives their places, so no conversion may go on from it.
  bool updated = false;
  std::string revision;  // the document's revision on the server; empty before it is stored

  // The document's text (with its _rev when known).
  std::string ToJson() const;
  // The record a document's text holds; nothing when it is no run record this program wrote.
  static std::optional<RunRecord> FromJson(std::string_view aText);

  // Records stored and records in all, over every table.
  int64_t Confirmed() const;
  int64_t Records() const;

  // What differs between this record's tables, folder and settings and those of aCurrent, one
  // line each ("the table Orders changed: its file's size was 40960 bytes, now 45056 bytes");
  // empty when they are the same.
  std::vector<std::string> Differences(const RunRecord& aCurrent) const;
};

// Whether documents written under aWas and under aIs have the same texts (the batch size aside).
bool SameDocumentShape(const DocumentSettings& aWas, const DocumentSettings& aIs);

// The settings of this machine (code page, regional formats) with the batch size aBatchSize.
DocumentSettings CurrentDocumentSettings(int32_t aBatchSize);

// Now, in UTC: "2026-12-14T21:05:00Z".
std::string UtcTimestampNow();

// "1,234,567": counts as people read them.
std::string Grouped(int64_t aNumber);

}  // namespace converter
