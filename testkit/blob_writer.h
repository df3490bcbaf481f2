// BLOB writers: the BLOBs of a table being written, stored the way the writing engines store
// them, for tests, fuzz seeds and the demo data.
//
//   testkit::SegmentedBlobWriter blobs(table, /*heap owner*/ 7);   // registers the "Blob" section
//   int64_t memo = blobs.Add("some text");                         // empty, inline, data or index root
//   int64_t big = blobs.AddIndexed(bytes, 100, 3);                 // pieces of 100 bytes, 3 items per index
//   blobs.Finish();                                                // management chain and heap root
//
//   testkit::SimpleBlobWriter chains(table, /*owner*/ 8);          // "NXBH" block chains
//   int64_t clip = chains.Add(bytes);
//
// The segmented writer follows the writing engine's rules: a new BLOB is an empty root, 1 to 11
// bytes are inline, a longer BLOB stays one data root while it fits a heap segment, and larger
// ones are cut into pieces as large as a segment takes under an index root; when that index
// would not fit one segment, runs of items move into child indexes (as many levels as needed).
// AddIndexed chooses piece size and fan-out itself, to get deep trees from small data. AddRoot
// stores any root segment as given, for damaged shapes. BLOBs can be kept in a further file of
// the table: give the writer that file's TableWriter.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/heap_writer.h"
#include "testkit/table_writer.h"

namespace testkit {

class SegmentedBlobWriter {
public:
  // The BLOB heap's blocks carry aHeapOwner; the 4-byte header section aSection is registered
  // in block 0 of aTable (its first 4 bytes receive the heap root on Finish).
  SegmentedBlobWriter(TableWriter& aTable, int32_t aHeapOwner, std::string aSection = "Blob");

  int64_t Add(std::span<const uint8_t> aData);
  int64_t Add(std::string_view aData);
  // An index root over pieces of aPieceSize bytes, every index segment holding at most aFanout
  // (>= 2) items. aData must not be empty.
  int64_t AddIndexed(std::span<const uint8_t> aData, uint32_t aPieceSize, uint32_t aFanout);
  // File BLOBs: the name in the ANSI code page (type 1) or as UTF-16 (type 6).
  int64_t AddFile(std::string_view aAnsiName);
  int64_t AddFileWide(std::u16string_view aName);
  // BLOB links: source table name in the ANSI code page (type 2) or as UTF-16 (type 7).
  int64_t AddLink(std::string_view aAnsiTable, int64_t aSourceBlobNr);
  int64_t AddLinkWide(std::u16string_view aTable, int64_t aSourceBlobNr);
  // A root segment exactly as given (type byte first).
  int64_t AddRoot(std::span<const uint8_t> aSegment);

  // Writes the heap's management chain and its root into the section. Call once, last.
  void Finish();

  HeapWriter& Heap() { return heap_; }
  // Data bytes of the largest piece (a heap segment minus its type byte).
  uint32_t MaxPiece() const { return heap_.MaxSegmentSize() - 1u; }

private:
  int64_t AddIndexLevel(const std::vector<std::pair<int64_t, uint32_t>>& aItems);

  TableWriter& table_;
  HeapWriter heap_;
  std::string section_;
};

class SimpleBlobWriter {
public:
  // Blocks carry aOwner; each carries aPayload data bytes (0 = as many as the block holds).
  SimpleBlobWriter(TableWriter& aTable, int32_t aOwner, uint16_t aPayload = 0);

  // A chain of ceil(size / payload) blocks (one block for an empty BLOB); returns its first block.
  int64_t Add(std::span<const uint8_t> aData);
  int64_t Add(std::string_view aData);
  int64_t AddFile(std::string_view aAnsiName);
  int64_t AddLink(std::string_view aAnsiTable, int64_t aSourceBlobNr);

  uint16_t Payload() const { return payload_; }

private:
  uint32_t NewBlock(uint8_t aKind, uint32_t aLength);

  TableWriter& table_;
  int32_t owner_;
  uint16_t payload_;
};

}  // namespace testkit
