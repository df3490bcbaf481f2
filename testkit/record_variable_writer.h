// Variable record writer: stores records of the variable record engine in a table being written,
// one heap segment per record, the way the writing engine does: compressed or raw segments with
// their padding, deletes, updates in place and updates that move a record to a new segment
// behind a forwarder in its primary segment.
//
//   testkit::VariableRecordWriter records(table, /*record length*/ 60, /*heap owner*/ 4);
//   int64_t a = records.Add(VariableRecordWriter::CompressedSegment(form));
//   int64_t b = records.Add(VariableRecordWriter::RawSegment(recordBytes));
//   records.NewBlock();                          // later segments go to a new heap block
//   records.Update(a, VariableRecordWriter::CompressedSegment(longerForm));   // moved
//   records.Finish();                            // the heap's management blocks and root
//
// Heap blocks are chained through their 24-byte user header (16 next, 20 previous) and the
// 24-byte header section (records, first, last, heap root) is kept up to date. Misuse throws
// std::logic_error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "testkit/heap_writer.h"
#include "testkit/table_writer.h"

namespace testkit {

class VariableRecordWriter {
public:
  VariableRecordWriter(TableWriter& aTable, uint16_t aRecordLength, int32_t aHeapOwner,
                       std::string aSection = "Record");

  // The segment of a compressed form: flags 0, or 8 with padding up to a 9-byte payload whose
  // last byte counts the padding.
  static std::vector<uint8_t> CompressedSegment(std::span<const uint8_t> aForm);
  // The segment of a raw record: flags 2, or 10 followed by 9 - L padding bytes (0xEE) when the
  // record is shorter than 9 bytes.
  static std::vector<uint8_t> RawSegment(std::span<const uint8_t> aRecord);

  // Stores an encoded record segment and returns the record's reference.
  int64_t Add(std::span<const uint8_t> aSegment);
  // Deletes the record (and its moved body).
  void Delete(int64_t aRef);
  // Replaces the record: in its primary segment when the new segment is not longer, else in a
  // new segment (flags | 1) with the primary segment shrunk to a 9-byte forwarder.
  void Update(int64_t aRef, std::span<const uint8_t> aSegment);
  // Starts a new heap block for the following segments.
  void NewBlock();
  // Writes the heap's management chain and enters its root in the header section.
  void Finish();

  HeapWriter& Heap() { return heap_; }
  const std::vector<uint32_t>& Chain() const { return chain_; }
  uint32_t Records() const { return records_; }
  // The stored bytes of a live segment.
  std::vector<uint8_t> Segment(int64_t aRef) const;

private:
  void LinkNewBlocks();
  void WriteSection();
  uint32_t EntryOffset(int64_t aRef) const;
  void Rewrite(int64_t aRef, std::span<const uint8_t> aSegment);

  TableWriter& table_;
  HeapWriter heap_;
  uint16_t length_;
  std::string section_;
  std::vector<uint32_t> chain_;
  uint32_t records_ = 0;
  uint32_t root_ = 0;
};

}  // namespace testkit
