// Sample tables: a whole table file from a list of fields and rows, for the client tests, the
// end-to-end tests, the benchmarks and the demo data folder.
//
//   testkit::SampleTable t;
//   t.fields = {{"ID", nxtInt32}, {"Name", nxtShortString, 20}};
//   t.rows = {{testkit::Int32Value(1), testkit::AnsiValue("Ann", 20)}, ...};
//   t.defaultKeyFields = {1};                    // a composite default index on Name
//   testkit::WriteSampleTable(dir / "People.nx1", t);
//
// A row holds one value per field: the field's stored bytes as the record layout places them
// (fdLength bytes; shorter values are zero-filled) or std::nullopt for NULL. The table has the
// sequential access index (number 0, reference keys) and, with defaultKeyFields, a composite
// index "ByKey" (number 1, duplicates allowed) that becomes the default index; without indices
// the table is read in storage order. Records are stored by the static record engine or, with
// variableRecords, by the variable record engine as raw heap segments.
//
// BLOB fields (nxtBlob, nxtBlobMemo, nxtBlobGraphic, nxtBlobWideMemo) take the BLOB's contents
// as their value, of any length (MemoValue, WideMemoValue, BlobValue): the table then gets a
// heap BLOB descriptor, every BLOB is stored by the segmented BLOB writer (inline, one data
// segment or an index over pieces, by its size) and the record holds its BLOB number; an empty
// value is an empty BLOB, std::nullopt a NULL field. Misuse throws std::logic_error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/structure/nxsdFieldType.h"

namespace testkit {

struct SampleField {
  std::string name;
  nx::structure::TnxFieldType type;
  int32_t units = 0;
  int32_t decimals = 0;
  bool noClientAccess = false;
};

using SampleValue = std::optional<std::vector<uint8_t>>;
using SampleRow = std::vector<SampleValue>;

struct SampleTable {
  std::vector<SampleField> fields;
  std::vector<SampleRow> rows;
  bool indices = true;                   // false: no indices descriptor (storage order)
  std::vector<int32_t> defaultKeyFields; // field numbers of the default composite index
  bool variableRecords = false;          // variable record engine instead of the static one
  uint32_t blockSize = 4096;
  int32_t dictionaryVersion = 3;
  uint32_t storageCodepage = 0;          // the table's locale overrides the storage code page
  bool encrypted = false;                // enciphered by "nx1xDefault" (table_writer.h)
  std::optional<std::u16string> password; // seals the block key; none = the default key
  bool versionOne = false;               // an "NX!1" file (blocks without owners)
  // Rows stored and then deleted again (row numbers, 0-based): their slots or segments keep
  // their old bytes but are free, and the indexes leave them out.
  std::vector<size_t> deletedRows;
  // Static record blocks (positions in the block chain, 0-based) released whole to the free
  // space the way a crashed writer may leave them: unlinked from the chain, entered in the
  // header's free block cache, their records gone from the record count and the indexes, but
  // their image kept as it was (signature, number, owner and slots). Version 2 files only.
  std::vector<size_t> releasedBlocks;
};

// Where a written sample table keeps what: every row's record reference (block << 32 | slot or
// segment), the record blocks in chain order (released blocks left out), the blocks written for
// the indexes and the blocks of the BLOB heap (version 2 files: by their owner).
struct SampleTableLayout {
  std::vector<int64_t> refs;
  std::vector<uint32_t> recordBlocks;
  std::vector<uint32_t> indexBlocks;
  std::vector<uint32_t> blobBlocks;
  uint32_t blockSize = 0;
};

SampleTableLayout WriteSampleTable(const std::filesystem::path& aPath, const SampleTable& aTable);

// Stored values (little-endian, as the record layout stores them).
SampleValue BoolValue(uint8_t aByte);  // 0 false, 1 true, other bytes as stored
SampleValue Int8Value(int8_t aValue);
SampleValue ByteValue(uint8_t aValue);
SampleValue Int32Value(int32_t aValue);
SampleValue Int64Value(int64_t aValue);
SampleValue SingleValue(float aValue);
SampleValue DoubleValue(double aValue);
// Currency and BCD: the value times 10,000.
SampleValue ScaledValue(int64_t aTimesTenThousand);
// Day number of a calendar date (1 = 1 January 0001).
int32_t DayNumber(int aYear, int aMonth, int aDay);
SampleValue DateValue(int aYear, int aMonth, int aDay);
SampleValue DateTimeValue(int aYear, int aMonth, int aDay, int aHour, int aMinute, int aSecond);
// A GUID from its text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
SampleValue GuidValue(std::string_view aText);
// 8-bit strings: aBytes in the storage code page.
SampleValue ShortStringValue(std::string_view aBytes);
SampleValue NullStringValue(std::string_view aBytes);  // ended by a zero byte
SampleValue WideStringValue(std::u16string_view aText);
// BLOB contents: a memo's bytes in the storage code page, a wide memo as UTF-16 little-endian
// code units (no terminator), any bytes.
SampleValue MemoValue(std::string_view aBytes);
SampleValue WideMemoValue(std::u16string_view aText);
SampleValue BlobValue(std::span<const uint8_t> aBytes);

}  // namespace testkit
