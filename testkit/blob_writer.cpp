/*
 * Builds blobs inside a test table in two layouts, each Add returning the number that identifies
 * the blob. The segmented writer puts a typed root segment into a heap: small data inline, medium
 * data behind a type byte, larger data cut into pieces under a tree of index segments. It needs
 * Finish to record the heap's management root in the table. The simple writer chains whole blocks
 * and returns the first block's number. Both can also store file names and links to other blobs.
 */
#include "testkit/blob_writer.h"

#include <algorithm>
#include <stdexcept>

namespace testkit {

namespace {

// Segment types and shapes of the segmented engine, as the writer stores them.
constexpr uint8_t kEmpty = 0, kFileAnsi = 1, kLinkAnsi = 2, kInline = 3, kData = 4, kIndex = 5, kFileWide = 6,
                  kLinkWide = 7;
constexpr uint32_t kRootSize = 13;
constexpr uint32_t kInlineMax = 11;

// "NXBH" blocks of the simple engine.
constexpr uint32_t kBhKind = 16, kBhNext = 17, kBhLength = 21, kBhPayload = 25, kBhData = 27;
constexpr uint32_t kBhLast = 0xFFFFFFFF;

void Append16(std::vector<uint8_t>& aOut, uint16_t aValue) {
  aOut.push_back(static_cast<uint8_t>(aValue));
  aOut.push_back(static_cast<uint8_t>(aValue >> 8));
}
void Append32(std::vector<uint8_t>& aOut, uint32_t aValue) {
  for (int i = 0; i < 4; ++i) aOut.push_back(static_cast<uint8_t>(aValue >> (8 * i)));
}
void Append64(std::vector<uint8_t>& aOut, uint64_t aValue) {
  for (int i = 0; i < 8; ++i) aOut.push_back(static_cast<uint8_t>(aValue >> (8 * i)));
}
std::span<const uint8_t> Bytes(std::string_view aText) {
  return {reinterpret_cast<const uint8_t*>(aText.data()), aText.size()};
}

}  // namespace

SegmentedBlobWriter::SegmentedBlobWriter(TableWriter& aTable, int32_t aHeapOwner, std::string aSection)
    : table_(aTable), heap_(aTable, aHeapOwner), section_(std::move(aSection)) {
  table_.AddSection(section_, 4);
}

int64_t SegmentedBlobWriter::AddRoot(std::span<const uint8_t> aSegment) { return heap_.Add(aSegment); }

int64_t SegmentedBlobWriter::Add(std::span<const uint8_t> aData) {
  std::vector<uint8_t> root;
  if (aData.empty()) {
    root.assign(kRootSize, 0);
    root[0] = kEmpty;
  } else if (aData.size() <= kInlineMax) {
    // "abc" becomes the type 3, the three letters, eight zeros and the length 3 in the last byte,
    // which tells data from padding.
    root.assign(kRootSize, 0);
    root[0] = kInline;
    std::copy(aData.begin(), aData.end(), root.begin() + 1);
    root[12] = static_cast<uint8_t>(aData.size());
  } else if (aData.size() <= MaxPiece()) {
    // Data that gets here has at least 12 bytes, so the type byte brings the root to 13 or more
    // and no padding is needed.
    root.push_back(kData);
    root.insert(root.end(), aData.begin(), aData.end());
  } else {
    return AddIndexed(aData, MaxPiece(), MaxPiece() / 12);
  }
  return heap_.Add(root);
}

int64_t SegmentedBlobWriter::Add(std::string_view aData) { return Add(Bytes(aData)); }

int64_t SegmentedBlobWriter::AddIndexLevel(const std::vector<std::pair<int64_t, uint32_t>>& aItems) {
  std::vector<uint8_t> segment{kIndex};
  for (const auto& [ref, end] : aItems) {
    Append64(segment, static_cast<uint64_t>(ref));
    Append32(segment, end);
  }
  return heap_.Add(segment);
}

// Cuts the data into pieces and stacks index levels until one segment holds all entries. End
// offsets count from the start of the blob at every level: 25 bytes in pieces of 10 with fanout 2
// give ends 10, 20 and 25, then a root with 20 and 25. Even a single piece gets an index above it.
int64_t SegmentedBlobWriter::AddIndexed(std::span<const uint8_t> aData, uint32_t aPieceSize, uint32_t aFanout) {
  // With a fanout of 1 a round would leave the number of items unchanged, and the loop that builds
  // the levels would never end.
  if (aData.empty() || aPieceSize == 0 || aPieceSize > MaxPiece() || aFanout < 2 ||
      1 + 12 * aFanout > heap_.MaxSegmentSize())
    throw std::logic_error("blob writer: no index of that shape");
  // Every piece in a block of its own when it is a full segment, as the engine cuts them.
  std::vector<std::pair<int64_t, uint32_t>> items;
  for (size_t at = 0; at < aData.size(); at += aPieceSize) {
    const size_t size = std::min<size_t>(aPieceSize, aData.size() - at);
    std::vector<uint8_t> piece{kData};
    piece.insert(piece.end(), aData.begin() + at, aData.begin() + at + size);
    if (piece.size() == heap_.MaxSegmentSize()) {
      const uint32_t block = heap_.NewDataBlock();
      items.emplace_back(HeapWriter::Ref(block, heap_.AddToBlock(block, piece)), static_cast<uint32_t>(at + size));
    } else {
      items.emplace_back(heap_.Add(piece), static_cast<uint32_t>(at + size));
    }
  }
  while (items.size() > aFanout) {
    std::vector<std::pair<int64_t, uint32_t>> level;
    for (size_t at = 0; at < items.size(); at += aFanout) {
      std::vector<std::pair<int64_t, uint32_t>> run(items.begin() + at,
                                                    items.begin() + std::min(items.size(), at + aFanout));
      level.emplace_back(AddIndexLevel(run), run.back().second);
    }
    items = std::move(level);
  }
  return AddIndexLevel(items);
}

// The name ends in a zero and short roots are padded: "a.txt" takes 7 bytes and grows to 13.
int64_t SegmentedBlobWriter::AddFile(std::string_view aAnsiName) {
  std::vector<uint8_t> root{kFileAnsi};
  root.insert(root.end(), aAnsiName.begin(), aAnsiName.end());
  root.push_back(0);
  root.resize(std::max<size_t>(root.size(), kRootSize), 0);
  return heap_.Add(root);
}

int64_t SegmentedBlobWriter::AddFileWide(std::u16string_view aName) {
  std::vector<uint8_t> root{kFileWide};
  for (char16_t c : aName) Append16(root, c);
  Append16(root, 0);
  root.resize(std::max<size_t>(root.size(), kRootSize), 0);
  return heap_.Add(root);
}

// The blob number has a fixed 8 bytes, so the name starts at offset 9 and runs to the segment's
// end without a terminator; names under four characters are followed by padding zeros.
int64_t SegmentedBlobWriter::AddLink(std::string_view aAnsiTable, int64_t aSourceBlobNr) {
  std::vector<uint8_t> root{kLinkAnsi};
  Append64(root, static_cast<uint64_t>(aSourceBlobNr));
  root.insert(root.end(), aAnsiTable.begin(), aAnsiTable.end());
  root.resize(std::max<size_t>(root.size(), kRootSize), 0);
  return heap_.Add(root);
}

int64_t SegmentedBlobWriter::AddLinkWide(std::u16string_view aTable, int64_t aSourceBlobNr) {
  std::vector<uint8_t> root{kLinkWide};
  Append64(root, static_cast<uint64_t>(aSourceBlobNr));
  for (char16_t c : aTable) Append16(root, c);
  root.resize(std::max<size_t>(root.size(), kRootSize), 0);
  return heap_.Add(root);
}

// The management root is known only now, so the section reserved in the constructor is filled
// here, low byte first.
void SegmentedBlobWriter::Finish() {
  const uint32_t root = heap_.WriteManagementBlocks();
  auto section = table_.Section(section_);
  for (int i = 0; i < 4; ++i) section[i] = static_cast<uint8_t>(root >> (8 * i));
}

// A payload of 0 asks for the largest one, the usable block size less the 27 bytes before the
// data.
SimpleBlobWriter::SimpleBlobWriter(TableWriter& aTable, int32_t aOwner, uint16_t aPayload)
    : table_(aTable), owner_(aOwner),
      payload_(aPayload ? aPayload : static_cast<uint16_t>(aTable.Usable() - kBhData)) {
  if (kBhData + payload_ > aTable.Usable()) throw std::logic_error("blob writer: payload larger than a block");
}

// The next field starts as the end marker, so a new block ends its chain until Add links another.
// The payload field holds the capacity per block, not the bytes used.
uint32_t SimpleBlobWriter::NewBlock(uint8_t aKind, uint32_t aLength) {
  const uint32_t block = table_.AppendBlock("NXBH", owner_);
  table_.Put8(block, kBhKind, aKind);
  table_.Put32(block, kBhNext, kBhLast);
  table_.Put32(block, kBhLength, aLength);
  table_.Put16(block, kBhPayload, payload_);
  return block;
}

// The first block carries the whole length, the others 0. With a payload of 100, 250 bytes take
// three blocks, the last holding 50; empty data still takes one block.
int64_t SimpleBlobWriter::Add(std::span<const uint8_t> aData) {
  const uint32_t first = NewBlock(0, static_cast<uint32_t>(aData.size()));
  uint32_t current = first;
  for (size_t at = 0; at < aData.size(); at += payload_) {
    if (at > 0) {
      const uint32_t next = NewBlock(0, 0);
      table_.Put32(current, kBhNext, next);
      current = next;
    }
    table_.PutBytes(current, kBhData, aData.subspan(at, std::min<size_t>(payload_, aData.size() - at)));
  }
  return first;
}

int64_t SimpleBlobWriter::Add(std::string_view aData) { return Add(Bytes(aData)); }

int64_t SimpleBlobWriter::AddFile(std::string_view aAnsiName) {
  const uint32_t block = NewBlock(1, 0);
  table_.Put16(block, kBhData, static_cast<uint16_t>(aAnsiName.size()));
  table_.PutBytes(block, kBhData + 2, Bytes(aAnsiName));
  return block;
}

// The number directly follows the name, so its place depends on the name's length: for "t1" the
// length is at 27, the name at 31 and the number at 33.
int64_t SimpleBlobWriter::AddLink(std::string_view aAnsiTable, int64_t aSourceBlobNr) {
  const uint32_t block = NewBlock(2, 0);
  table_.Put32(block, kBhData, static_cast<uint32_t>(aAnsiTable.size()));
  table_.PutBytes(block, kBhData + 4, Bytes(aAnsiTable));
  table_.Put64(block, kBhData + 4 + static_cast<uint32_t>(aAnsiTable.size()), static_cast<uint64_t>(aSourceBlobNr));
  return block;
}

}  // namespace testkit
