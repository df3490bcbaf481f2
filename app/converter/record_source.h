// The record source that a conversion run reads: an opened data folder (the database) and one
// table dataset on it, with the fields of the current record.
//
// The run uses exactly these operations; the table engine's client components provide them, and
// tests use the in-memory source of memory_record_source.h.
//
// Text: every name and value text is UTF-8. A field value that holds a lone UTF-16 surrogate
// may be given in its three-byte form (ED A0..BF 80..BF); the document encoder writes such a
// unit, and any other malformed UTF-8, as U+FFFD, so that what reaches the server is UTF-8.
// Failures: every operation may throw (std::exception or an engine exception); the run lets the
// error end the run and shows its message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace converter {

// What identifies a table's stored content cheaply: its file's name, size and last change, a
// digest of its first block (where the header keeps its counters), and the records the engine
// counts. Equal fingerprints taken at two moments mean the table was not changed in between.
struct TableFingerprint {
  std::string file;
  int64_t size = 0;
  int64_t modified = 0;  // nanoseconds since the epoch
  std::string header;    // hex digest
  int64_t records = 0;
  bool operator==(const TableFingerprint&) const = default;
};

// One field of the open table, bound to the table's current record.
class RecordField {
public:
  virtual ~RecordField() = default;
  // The field's name as the table's dictionary names it.
  virtual const std::string& FieldName() const = 0;
  // The field's value as text; the empty text when the value is NULL.
  virtual std::string AsString() const = 0;
  virtual bool IsNull() const = 0;
};

// What salvage reading made of a damaged table so far: the records it returned, the record
// count the table's header keeps (when it could be read), the damaged record blocks and the
// BLOB fields that could not be read and were emptied.
struct SalvageCounts {
  int64_t salvaged = 0;
  std::optional<int64_t> headerRecords;
  std::vector<uint32_t> damagedBlocks;
  int64_t blobsEmptied = 0;
  // Records known lost: the header's count minus those salvaged; none when no count was read.
  std::optional<int64_t> Lost() const {
    if (!headerRecords) return std::nullopt;
    return *headerRecords > salvaged ? *headerRecords - salvaged : 0;
  }
};

// The data folder opened as a database.
class RecordDatabase {
public:
  virtual ~RecordDatabase() = default;
  // Opens the database; does nothing when it is open already; throws on failure.
  virtual void SetActive(bool aActive) = 0;
  virtual bool Active() const = 0;
};

// The table dataset: one table at a time, read from the first record to the last.
class RecordTable {
public:
  virtual ~RecordTable() = default;
  // Closes the table if it is open; harmless when closed.
  virtual void Close() = 0;
  // Names the table that the next Open opens (only while closed).
  virtual void SetTableName(const std::string& aName) = 0;
  // The name of the table as it was set.
  virtual const std::string& TableName() const = 0;
  // Opens the named table; throws on failure.
  virtual void Open() = 0;
  // Opens the named table without reading any record (its header, dictionary and password
  // only); First then positions it. The default is Open.
  virtual void OpenWithoutReading() { Open(); }
  // Positions on the first record; Eof is true at once for a table without records.
  virtual void First() = 0;
  // True once Next has moved past the last record.
  virtual bool Eof() const = 0;
  virtual void Next() = 0;
  // The exact number of records of the open table.
  virtual int32_t RecordCount() const = 0;
  // The open table's fingerprint.
  virtual TableFingerprint Fingerprint() const = 0;
  // The fields of the open table in field order. A returned reference stays valid until the
  // table is closed; its value follows the current record.
  virtual std::size_t FieldCount() const = 0;
  virtual RecordField& Fields(std::size_t aIndex) = 0;

  // Switches the open table to salvage reading: from the next First on, First, Next, Eof and
  // the fields walk the records that the salvage reader proves sound, in storage order; a BLOB
  // field that cannot be read gives the empty text and is counted. Close ends it. A source
  // without a salvage reader throws std::runtime_error.
  virtual void StartSalvage() { throw std::runtime_error("This data folder cannot salvage damaged tables"); }
  // The counts of the salvage reading under way (or the last one).
  virtual SalvageCounts Salvage() const { return {}; }
  // The engine's result code of an error this source threw; 0 when it is not an engine error.
  virtual int32_t ErrorCode(const std::exception&) const { return 0; }
};

}  // namespace converter
