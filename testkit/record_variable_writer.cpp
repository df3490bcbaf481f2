/*
 * Encodes records as heap segments with a leading flag byte, and keeps the block chain and the
 * header section in step with the heap. After storing a segment the writer links any blocks the
 * heap has appended. A record that outgrows its segment moves to a new one, and its reference
 * stays valid because the old segment becomes a forwarder to the body; deletes and updates follow
 * that forwarder. The root in the section stays 0 until the management blocks are written at the
 * end.
 */
#include "testkit/record_variable_writer.h"

#include <stdexcept>

namespace testkit {

namespace {
// The stored shape of the variable record engine, named here for the writer alone.
constexpr uint32_t kSectionBytes = 24;
constexpr uint16_t kUserHeader = 24;
constexpr uint32_t kNext = 16, kPrev = 20;
constexpr uint8_t kMoved = 1, kRaw = 2, kForward = 4, kPadded = 8;
// With the flag byte, a padded segment has 10 bytes, so the 9-byte forwarder (flags and an 8-byte
// reference) fits in the place of any segment the two builders make.
constexpr size_t kMinPayload = 9;

uint32_t Round4(uint32_t aValue) { return (aValue + 3) & ~3u; }
uint32_t BlockOf(int64_t aRef) { return static_cast<uint32_t>(static_cast<uint64_t>(aRef) >> 32); }
uint32_t SegmentOf(int64_t aRef) { return static_cast<uint32_t>(aRef); }
}  // namespace

VariableRecordWriter::VariableRecordWriter(TableWriter& aTable, uint16_t aRecordLength, int32_t aHeapOwner,
                                           std::string aSection)
    : table_(aTable), heap_(aTable, aHeapOwner, kUserHeader), length_(aRecordLength), section_(std::move(aSection)) {
  if (!table_.HasSection(section_)) table_.AddSection(section_, kSectionBytes);
  WriteSection();
}

std::vector<uint8_t> VariableRecordWriter::CompressedSegment(std::span<const uint8_t> aForm) {
  std::vector<uint8_t> segment{0};
  segment.insert(segment.end(), aForm.begin(), aForm.end());
  if (aForm.size() < kMinPayload) {
    segment[0] = kPadded;
    // A 6-byte form needs 3 bytes of padding: two zeros and the count 3, which makes 10 bytes with
    // the flags.
    const size_t padding = kMinPayload - aForm.size();
    segment.resize(segment.size() + padding - 1, 0);
    segment.push_back(static_cast<uint8_t>(padding));
  }
  return segment;
}

std::vector<uint8_t> VariableRecordWriter::RawSegment(std::span<const uint8_t> aRecord) {
  std::vector<uint8_t> segment{kRaw};
  segment.insert(segment.end(), aRecord.begin(), aRecord.end());
  if (aRecord.size() < kMinPayload) {
    segment[0] = kRaw | kPadded;
    // Unlike the compressed form, the padding carries no count.
    segment.resize(1 + kMinPayload, 0xEE);
  }
  return segment;
}

void VariableRecordWriter::WriteSection() {
  auto s = table_.Section(section_);
  // These words fill the first 16 of the section's 24 bytes; the last 8 are left as they are.
  const uint32_t words[4] = {records_, chain_.empty() ? 0 : chain_.front(), chain_.empty() ? 0 : chain_.back(), root_};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) s[i * 4 + k] = static_cast<uint8_t>(words[i] >> (8 * k));
}

void VariableRecordWriter::LinkNewBlocks() {
  // The heap appends its data blocks in order; the ones beyond the chain are new.
  const auto& blocks = heap_.DataBlocks();
  for (size_t i = chain_.size(); i < blocks.size(); ++i) {
    const uint32_t block = blocks[i];
    const uint32_t last = chain_.empty() ? 0 : chain_.back();
    table_.Put32(block, kNext, 0);
    table_.Put32(block, kPrev, last);
    if (last != 0) table_.Put32(last, kNext, block);
    chain_.push_back(block);
  }
}

void VariableRecordWriter::NewBlock() {
  heap_.NewDataBlock();
  LinkNewBlocks();
  WriteSection();
}

int64_t VariableRecordWriter::Add(std::span<const uint8_t> aSegment) {
  const int64_t ref = heap_.Add(aSegment);
  LinkNewBlocks();
  ++records_;
  WriteSection();
  return ref;
}

uint32_t VariableRecordWriter::EntryOffset(int64_t aRef) const {
  const uint32_t b = table_.Usable();
  // The 16-bit segment entries run downwards from the end of the block: with 4096 usable bytes,
  // segment 1 has its entry at 4088 and segment 2 at 4086. A live entry is an offset divisible by
  // 4, so a set low bit means there is no segment to read.
  const uint32_t entry = table_.Get16(BlockOf(aRef), b - 6 - 2 * SegmentOf(aRef));
  if (entry & 3) throw std::logic_error("record writer: segment is not live");
  return entry;
}

std::vector<uint8_t> VariableRecordWriter::Segment(int64_t aRef) const {
  const uint32_t at = EntryOffset(aRef);
  const uint32_t len = table_.Get16(BlockOf(aRef), at);
  auto image = const_cast<TableWriter&>(table_).Block(BlockOf(aRef));
  return std::vector<uint8_t>(image.begin() + at + 2, image.begin() + at + 2 + len);
}

void VariableRecordWriter::Rewrite(int64_t aRef, std::span<const uint8_t> aSegment) {
  const uint32_t block = BlockOf(aRef);
  const uint32_t at = EntryOffset(aRef);
  const uint32_t old = table_.Get16(block, at);
  if (aSegment.size() > old) throw std::logic_error("record writer: segment does not fit in place");
  table_.Put16(block, at, static_cast<uint16_t>(aSegment.size()));
  table_.PutBytes(block, at + 2, aSegment);
  // A segment occupies its 2-byte length and its bytes, rounded up to 4. Shrinking 21 bytes to 9
  // frees 24 - 12 = 12, which is added to the block's count of lost space because the segment
  // keeps its offset.
  const uint32_t freed = Round4(old + 2) - Round4(static_cast<uint32_t>(aSegment.size()) + 2);
  const uint32_t holesAt = table_.Usable() - 6;
  table_.Put16(block, holesAt, static_cast<uint16_t>(table_.Get16(block, holesAt) + freed));
}

void VariableRecordWriter::Delete(int64_t aRef) {
  const auto segment = Segment(aRef);
  if (segment[0] & kMoved) throw std::logic_error("record writer: not a record reference");
  int64_t current = aRef;
  // The bytes are a copy made before the heap deletes the segment, so the forwarding reference can
  // still be read afterwards. The record count drops by one, however many segments go.
  for (auto bytes = segment;;) {
    heap_.Delete(current);
    if (!(bytes[0] & kForward)) break;
    int64_t next = 0;
    for (int k = 0; k < 8; ++k) next |= static_cast<int64_t>(bytes[1 + k]) << (8 * k);
    current = next;
    bytes = Segment(current);
  }
  --records_;
  WriteSection();
}

void VariableRecordWriter::Update(int64_t aRef, std::span<const uint8_t> aSegment) {
  const auto old = Segment(aRef);
  if (old[0] & kMoved) throw std::logic_error("record writer: not a record reference");
  if (old[0] & kForward) {
    int64_t body = 0;
    for (int k = 0; k < 8; ++k) body |= static_cast<int64_t>(old[1 + k]) << (8 * k);
    // The old body goes first, which leaves only the 9-byte forwarder in the primary segment.
    // Segments from the builders have at least 10 bytes, so a record that has moved gets a new
    // body at each later update.
    heap_.Delete(body);
  }
  if (aSegment.size() <= old.size()) {
    Rewrite(aRef, aSegment);
    return;
  }
  std::vector<uint8_t> moved(aSegment.begin(), aSegment.end());
  // This flag makes Delete and Update refuse a reference to the body; callers must keep using the
  // primary one.
  moved[0] |= kMoved;
  const int64_t body = heap_.Add(moved);
  LinkNewBlocks();
  std::vector<uint8_t> forwarder{kForward};
  for (int k = 0; k < 8; ++k) forwarder.push_back(static_cast<uint8_t>(static_cast<uint64_t>(body) >> (8 * k)));
  Rewrite(aRef, forwarder);
  WriteSection();
}

void VariableRecordWriter::Finish() {
  root_ = heap_.WriteManagementBlocks();
  WriteSection();
}

}  // namespace testkit
