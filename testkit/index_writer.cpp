/*
 * Builds index trees bottom-up from sorted entries: first a row of linked leaves, then internal
 * levels over it until one node is left as the root. The two entry functions prepare the sorted
 * lists, and IndexWriter turns each list into nodes. Its constructor must have added the header
 * block first, because Build stores the key length, key count, root and node count there under the
 * index number. Capacity methods and Build work from the same entry sizes, so a change to the
 * stored pair has to be made in both.
 */
#include "testkit/index_writer.h"

#include <algorithm>
#include <stdexcept>

namespace testkit {

namespace {

// The writer's own names for the stored index layout.
constexpr uint32_t kCounter = 16;
constexpr uint32_t kPrev = 24;
constexpr uint32_t kNext = 28;
constexpr uint32_t kFirst = 32;
constexpr uint32_t kCount = 34;
constexpr uint32_t kKindOffset = 36;
constexpr uint32_t kNumberOffset = 37;
constexpr uint32_t kEntriesOffset = 40;
constexpr uint8_t kHeaderKind = 0;
constexpr uint8_t kInternalKind = 1;
constexpr uint8_t kLeafKind = 2;
// Four arrays indexed by index number, 256 items each: 2-byte key lengths from 40 to 552, then
// 4-byte key counts, roots and node counts. The last one ends at 2600 + 1024 = 3624, which the
// usable block size must cover.
constexpr uint32_t kKeyLengths = 40;
constexpr uint32_t kKeyCounts = 552;
constexpr uint32_t kRoots = 1576;
constexpr uint32_t kNodeCounts = 2600;

}  // namespace

// The keys stay empty, since Build derives them from the reference when keysAreRefs is set.
std::vector<IndexEntry> SequentialIndexEntries(const std::vector<StoredRecord>& aRecords) {
  std::vector<IndexEntry> entries;
  entries.reserve(aRecords.size());
  for (const StoredRecord& stored : aRecords) entries.push_back({{}, static_cast<uint64_t>(stored.ref)});
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return int64_t(a.ref) < int64_t(b.ref); });
  return entries;
}

// Keys have the length the key engine reports. The index definition needs the same keyLength,
// because Build pads or cuts keys to the length it is given.
std::vector<IndexEntry> KeyedIndexEntries(const nx::indexes::TnxBaseKeyEngine& aKeys,
                                          const std::vector<StoredRecord>& aRecords) {
  std::vector<IndexEntry> entries;
  entries.reserve(aRecords.size());
  for (const StoredRecord& stored : aRecords) {
    std::vector<uint8_t> key(aKeys.KeyLength());
    aKeys.BuildKey(stored.record.data(), key.data(), static_cast<uint64_t>(stored.ref), true);
    entries.push_back({std::move(key), static_cast<uint64_t>(stored.ref)});
  }
  std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    const int c = aKeys.CompareKey(a.key.data(), b.key.data());
    return c != 0 ? c < 0 : int64_t(a.ref) < int64_t(b.ref);
  });
  return entries;
}

IndexWriter::IndexWriter(TableWriter& aTable, int32_t aHeaderOwner, std::string aSectionName) : table_(aTable) {
  table_.AddSection(aSectionName, 4);
  header_ = table_.AppendBlock("NXIH", aHeaderOwner);
  table_.Put8(header_, kKindOffset, kHeaderKind);
  // An index that is never built thus reads as empty.
  for (uint32_t i = 0; i < 256; ++i) table_.Put32(header_, kRoots + 4 * i, 0xFFFFFFFFu);
  const std::span<uint8_t> section = table_.Section(aSectionName);
  for (int i = 0; i < 4; ++i) section[static_cast<size_t>(i)] = static_cast<uint8_t>(header_ >> (8 * i));
}

// Keys up to 32 bytes keep their length and longer ones are rounded up to a multiple of 4: 30
// stays 30, 33 becomes 36. The header block still records the unrounded length.
uint32_t IndexWriter::TreeKeyLength(const IndexDefinition& aIndex) const {
  return aIndex.keyLength <= 32 ? aIndex.keyLength : (aIndex.keyLength + 3u) / 4 * 4;
}

// A leaf pair is the key and an 8-byte reference, or the key alone if it is the reference. With
// 4088 usable bytes and 16-byte keys, (4088 - 40) / 24 gives 168.
uint32_t IndexWriter::LeafCapacity(const IndexDefinition& aIndex) const {
  const uint32_t pair = TreeKeyLength(aIndex) + (aIndex.keysAreRefs ? 0 : 8);
  return (table_.Usable() - kEntriesOffset) / pair;
}

// A node with n keys has n + 1 children, so 4 bytes are set aside for the last child. With 4088
// usable bytes, 16-byte keys and duplicates, (4088 - 44) / 28 gives 144.
uint32_t IndexWriter::InternalCapacity(const IndexDefinition& aIndex) const {
  const uint32_t pair = TreeKeyLength(aIndex) + (aIndex.dups && !aIndex.keysAreRefs ? 8 : 0) + 4;
  return (table_.Usable() - kEntriesOffset - 4) / pair;
}

uint32_t IndexWriter::NewNode(const IndexDefinition& aIndex, uint8_t aKind, const TreeShape& aShape) {
  const uint32_t block = table_.AppendBlock("NXIH", aIndex.owner);
  // A fixed seed and a plain generator make the stored bytes repeatable for the same sequence of
  // builds.
  random_ = random_ * 1103515245u + 12345u;
  table_.Put32(block, kCounter, aShape.changes);
  table_.Put16(block, kCounter + 4, aShape.lsnLow);
  table_.Put16(block, kCounter + 6, static_cast<uint16_t>(random_ >> 16));
  // Internal nodes keep these empty links; Build connects only the leaves.
  table_.Put32(block, kPrev, 0xFFFFFFFFu);
  table_.Put32(block, kNext, 0xFFFFFFFFu);
  table_.Put8(block, kKindOffset, aKind);
  table_.Put8(block, kNumberOffset, aIndex.number);
  return block;
}

uint32_t IndexWriter::Build(const IndexDefinition& aIndex, const std::vector<IndexEntry>& aEntries, const TreeShape& aShape) {
  leaves_.clear();
  const uint32_t kt = TreeKeyLength(aIndex);
  const bool refsAppended = aIndex.dups && !aIndex.keysAreRefs;
  const uint32_t leafPair = kt + (aIndex.keysAreRefs ? 0 : 8);
  const uint32_t internalPair = kt + (refsAppended ? 8 : 0) + 4;
  const uint32_t leafFill = aShape.leafFill ? aShape.leafFill : LeafCapacity(aIndex);
  const uint32_t internalFill = aShape.internalFill ? aShape.internalFill : InternalCapacity(aIndex);
  // An internal node needs at least one key, that is two children. With a single child per node, a
  // level would never get shorter and the loop below would not end.
  if (leafFill > LeafCapacity(aIndex) || internalFill > InternalCapacity(aIndex) || internalFill < 1)
    throw std::logic_error("index shape does not fit the block");

  // Building the same index number again overwrites its header values, while nodes from the
  // earlier build stay in the table.
  table_.Put16(header_, kKeyLengths + 2 * aIndex.number, aIndex.keyLength);
  table_.Put32(header_, kKeyCounts + 4 * aIndex.number, static_cast<uint32_t>(aEntries.size()));
  if (aEntries.empty()) {
    table_.Put32(header_, kRoots + 4 * aIndex.number, 0xFFFFFFFFu);
    table_.Put32(header_, kNodeCounts + 4 * aIndex.number, 0);
    return 0xFFFFFFFFu;
  }

  auto putKey = [&](uint32_t aBlock, uint32_t aOffset, const IndexEntry& aEntry) {
    std::vector<uint8_t> key = aEntry.key;
    // The reference is appended low byte first to the entry's own key, so for reference keys that
    // key has to be empty, or the resize cuts off part of the reference.
    if (aIndex.keysAreRefs)
      for (int i = 0; i < 8; ++i) key.push_back(static_cast<uint8_t>(aEntry.ref >> (8 * i)));
    key.resize(kt, 0);
    table_.PutBytes(aBlock, aOffset, key);
  };

  uint32_t nodes = 0;
  std::vector<Child> level;
  // With leafFill 50, 120 entries give leaves of 50, 50 and 20.
  for (size_t start = 0; start < aEntries.size(); start += leafFill) {
    const size_t count = std::min<size_t>(leafFill, aEntries.size() - start);
    const uint32_t leaf = NewNode(aIndex, kLeafKind, aShape);
    ++nodes;
    const uint16_t first = aShape.leafWindowStart ? aShape.leafWindowStart(static_cast<uint32_t>(leaves_.size())) : 0;
    // The window start and the count share the leaf's slots: 50 keys starting at slot 10 need a
    // capacity of 60.
    if (first + count > LeafCapacity(aIndex)) throw std::logic_error("leaf window does not fit the block");
    table_.Put16(leaf, kFirst, first);
    table_.Put16(leaf, kCount, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
      const IndexEntry& e = aEntries[start + i];
      const uint32_t offset = kEntriesOffset + static_cast<uint32_t>(first + i) * leafPair;
      putKey(leaf, offset, e);
      if (!aIndex.keysAreRefs) table_.Put64(leaf, offset + kt, e.ref);
    }
    // This runs before the new leaf joins the list, while back() is still its left neighbour.
    if (!leaves_.empty()) {
      table_.Put32(leaf, kPrev, leaves_.back());
      table_.Put32(leaves_.back(), kNext, leaf);
    }
    leaves_.push_back(leaf);
    level.push_back({leaf, aEntries[start + count - 1]});
  }

  // With internalFill 2, 7 leaves give nodes of 3, 3 and 1 children and then a root over those, 11
  // nodes in all. A single leaf skips the loop and is the root itself.
  while (level.size() > 1) {
    std::vector<Child> upper;
    for (size_t start = 0; start < level.size(); start += internalFill + 1) {
      const size_t children = std::min<size_t>(internalFill + 1, level.size() - start);
      const uint32_t node = NewNode(aIndex, kInternalKind, aShape);
      ++nodes;
      table_.Put16(node, kCount, static_cast<uint16_t>(children - 1));
      for (size_t i = 0; i < children; ++i) {
        const Child& c = level[start + i];
        const uint32_t offset = kEntriesOffset + static_cast<uint32_t>(i) * internalPair;
        table_.Put32(node, offset, c.block);
        // The last child gets no separator here. Its last entry goes up with the node and may
        // separate it from its right neighbour one level higher, so a trailing node with one child
        // has a key count of 0.
        if (i + 1 < children) {
          putKey(node, offset + 4, c.last);
          if (refsAppended) table_.Put64(node, offset + 4 + kt, c.last.ref);
        }
      }
      upper.push_back({node, level[start + children - 1].last});
    }
    level = std::move(upper);
  }
  table_.Put32(header_, kRoots + 4 * aIndex.number, level.front().block);
  table_.Put32(header_, kNodeCounts + 4 * aIndex.number, nodes);
  return level.front().block;
}

}  // namespace testkit
