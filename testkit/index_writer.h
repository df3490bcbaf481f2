// Index writer: B*-tree indexes written into a TableWriter the way a writing engine leaves them.
//
//   testkit::IndexWriter indexes(table, /*indices owner*/ 7);     // "Indices" section + header block
//   testkit::IndexDefinition index{.number = 1, .keyLength = 16, .dups = true, .owner = 9};
//   indexes.Build(index, sortedEntries, {.leafFill = 50});
//
// Entries must come sorted in index order (key order, then reference for duplicates); the
// writer does not compare keys. Leaves are filled left to right with leafFill keys (the last
// one with what is left) and linked both ways; each internal level takes up to internalFill + 1
// children, the separator key of a child being its last entry (with the reference appended when
// the index allows duplicates). A leaf's used window may start at any slot (leafWindowStart),
// as insertions at the front of a leaf leave it. The header block records key length, key
// count, root and node count of the index. The writer keeps its own names for the offsets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/indexes/nxsiKeyEngine.h"
#include "testkit/table_writer.h"

namespace testkit {

struct IndexDefinition {
  uint8_t number = 0;        // index number (0 .. 255)
  uint16_t keyLength = 8;    // K, unrounded
  bool keysAreRefs = false;  // reference-key index: the key is the reference
  bool dups = false;         // duplicates allowed (references appended to internal keys)
  int32_t owner = 0;         // owner ID of the nodes (the index descriptor's ID)
};

struct IndexEntry {
  std::vector<uint8_t> key;  // K bytes (a reference-key entry may leave it empty)
  uint64_t ref = 0;
};

// A record as the table stores it, with its reference.
struct StoredRecord {
  std::vector<uint8_t> record;
  int64_t ref = 0;
};

// The entries of the sequential access index over aRecords: reference keys in reference order.
std::vector<IndexEntry> SequentialIndexEntries(const std::vector<StoredRecord>& aRecords);
// The entries of a keyed index over aRecords: each record's key as aKeys builds it, in key order
// and, for equal keys, in reference order.
std::vector<IndexEntry> KeyedIndexEntries(const nx::indexes::TnxBaseKeyEngine& aKeys,
                                          const std::vector<StoredRecord>& aRecords);

struct TreeShape {
  uint32_t leafFill = 0;      // keys per leaf; 0 = as many as fit
  uint32_t internalFill = 0;  // keys per internal node; 0 = as many as fit
  // First used slot of leaf n (0-based, left to right); default 0.
  std::function<uint16_t(uint32_t)> leafWindowStart = nullptr;
  uint16_t lsnLow = 0x1234;   // low 16 bits of the creating transaction's LSN (change counter)
  uint32_t changes = 0;       // the change counter's lower half: times the node was changed
};

class IndexWriter {
public:
  // Registers the 4-byte header section aSectionName in block 0 and appends the index header
  // block owned by aHeaderOwner (all roots empty).
  IndexWriter(TableWriter& aTable, int32_t aHeaderOwner, std::string aSectionName = "Indices");

  uint32_t HeaderBlock() const { return header_; }

  // Writes the tree of an index from sorted entries and records it in the header block. An
  // empty entry list gives an empty index (root 0xFFFFFFFF). Returns the root block.
  uint32_t Build(const IndexDefinition& aIndex, const std::vector<IndexEntry>& aSortedEntries, const TreeShape& aShape = {});

  // Tree geometry of an index of this table.
  uint32_t TreeKeyLength(const IndexDefinition& aIndex) const;
  uint32_t LeafCapacity(const IndexDefinition& aIndex) const;
  uint32_t InternalCapacity(const IndexDefinition& aIndex) const;

  // The leaves written by the last Build, left to right.
  const std::vector<uint32_t>& Leaves() const { return leaves_; }

private:
  struct Child {
    uint32_t block;
    IndexEntry last;
  };
  uint32_t NewNode(const IndexDefinition& aIndex, uint8_t aKind, const TreeShape& aShape);

  TableWriter& table_;
  uint32_t header_ = 0;
  std::vector<uint32_t> leaves_;
  uint32_t random_ = 0x5EED;
};

}  // namespace testkit
