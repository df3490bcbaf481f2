#include "testkit/sample_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "engine/indexes/nxsiKeySetup.h"
#include "engine/storage/nxsrBlowfishRC4Engine.h"
#include "engine/structure/nxsdDataDictionary.h"
#include "engine/structure/nxsdLocaleDescriptor.h"
#include "testkit/blob_writer.h"
#include "testkit/dictionary_writer.h"
#include "testkit/index_writer.h"
#include "testkit/record_static_writer.h"
#include "testkit/record_variable_writer.h"
#include "testkit/table_layout.h"
#include "testkit/table_writer.h"

namespace testkit {

namespace {

// Owner IDs of the table's descriptors (the owners of their blocks).
constexpr int32_t kRecordOwner = 3;
// Where a writer takes one of these IDs, MakeDictionary gives the same ID to the matching
// descriptor. Changing one side alone would leave blocks with an owner the dictionary does not
// name.
constexpr int32_t kHeapOwner = 4;
constexpr int32_t kBlockHeapOwner = 5;
constexpr int32_t kIndicesOwner = 7;
constexpr int32_t kSequentialOwner = 8;
constexpr int32_t kKeyIndexOwner = 9;
constexpr int32_t kBlobOwner = 11;
constexpr int32_t kBlobHeapOwner = 12;

bool HasBlobFields(const SampleTable& aTable) {
  return std::any_of(aTable.fields.begin(), aTable.fields.end(),
                     [](const SampleField& f) { return nx::structure::nxIsBlobFieldType(f.type); });
}

// Copies the value's memory unchanged, so the byte order is that of the machine: the 32-bit value
// 1 gives 01 00 00 00 on a little-endian one.
template <class T>
SampleValue Bytes(const T& aValue) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &aValue, sizeof(T));
  return bytes;
}

std::unique_ptr<nx::structure::TnxDataDictionary> MakeDictionary(const SampleTable& aTable) {
  using namespace nx::structure;
  auto dict = std::make_unique<TnxDataDictionary>();
  for (const SampleField& f : aTable.fields) {
    TnxFieldDescriptor* field = dict->Fields().AddField(f.name, "", f.type, f.units, f.decimals, false);
    field->SetNoClientAccess(f.noClientAccess);
  }
  // WriteSampleTable creates its BLOB writer under the same test, so the descriptor and the writer
  // exist together or not at all.
  if (HasBlobFields(aTable)) {
    auto* blob = dict->CreateBlobDescriptor<TnxHeapBlobDescriptor>();
    blob->SetID(kBlobOwner);
    blob->hbdHeapDescriptor = std::make_unique<TnxBaseHeapDescriptor>(blob);
    blob->hbdHeapDescriptor->SetID(kBlobHeapOwner);
    blob->hbdHeapDescriptor->bhdBlockHeapDescriptor =
        std::make_unique<TnxBaseBlockHeapDescriptor>(blob->hbdHeapDescriptor.get());
  }
  // Needs the complete field list, so it follows the loop above; EncodeRow and the record writers
  // depend on the resulting record length.
  dict->Fields().UpdateSetupAndOffsets();
  if (aTable.storageCodepage != 0) dict->CreateLocaleDescriptor().ldOverrideStorageCodepage = aTable.storageCodepage;
  // The static case creates nothing: the record descriptor the dictionary already has is kept and
  // gets its ID below.
  if (aTable.variableRecords) {
    auto* record = dict->CreateRecordDescriptor<TnxHeapRecordDescriptor>();
    record->brdRecordEngine = "Variable";
    record->hrdHeapDescriptor = std::make_unique<TnxBaseHeapDescriptor>(record);
    record->hrdHeapDescriptor->SetID(kHeapOwner);
    record->hrdHeapDescriptor->CheckValid(false);
    if (record->hrdHeapDescriptor->bhdBlockHeapDescriptor)
      record->hrdHeapDescriptor->bhdBlockHeapDescriptor->SetID(kBlockHeapOwner);
  }
  dict->tdRecordDescriptor->SetID(kRecordOwner);
  if (!aTable.indices) {
    dict->RemoveIndicesDescriptor();
  } else {
    auto& indices = *dict->tdIndicesDescriptor;
    indices.SetID(kIndicesOwner);
    // Index 0 is present without being added, so ByKey becomes index 1, the number
    // WriteSampleTable builds it under.
    indices.IndexDescriptor(0)->SetID(kSequentialOwner);
    if (!aTable.defaultKeyFields.empty()) {
      TnxIndexDescriptor* byKey = indices.AddIndex<TnxCompKeyDescriptor>("ByKey", 0);
      byKey->SetID(kKeyIndexOwner);
      for (int32_t field : aTable.defaultKeyFields) byKey->KeyAs<TnxCompKeyDescriptor>()->AddKeyField(field);
      indices.midDefaultIndex = 1;
    } else {
      indices.midDefaultIndex = 0;
    }
  }
  // Lies above the fixed IDs used here, of which the highest is 12.
  dict->ddCurrentID = 20;
  if (aTable.encrypted) dict->EncryptionEngine = nx::storage::kDefaultEncryptionEngineName;
  return dict;
}

// The record of aRow; BLOB values are stored through aBlobs and the record gets their numbers.
std::vector<uint8_t> EncodeRow(const nx::structure::TnxFieldsDescriptor& aFields, const SampleRow& aRow,
                               SegmentedBlobWriter* aBlobs) {
  if (static_cast<int32_t>(aRow.size()) != aFields.FieldCount())
    throw std::logic_error("a sample row needs one value per field");
  std::vector<uint8_t> record(static_cast<size_t>(aFields.GetRecordLength()));
  aFields.InitRecord(record.data());
  for (int32_t i = 0; i < aFields.FieldCount(); ++i) {
    const SampleValue& value = aRow[static_cast<size_t>(i)];
    if (!value) {
      // Only an absent value is null. An empty BLOB value is present, so it still goes to the BLOB
      // writer and gets a number.
      aFields.SetRecordFieldNull(i, record.data(), true);
      continue;
    }
    if (nx::structure::nxIsBlobFieldType(aFields.FieldDescriptor(i)->Type())) {
      // aBlobs is null only for a table without BLOB fields, and such a table does not reach this
      // branch.
      const uint64_t number = static_cast<uint64_t>(aBlobs->Add(std::span<const uint8_t>(*value)));
      uint8_t stored[8];
      std::memcpy(stored, &number, sizeof number);
      aFields.SetRecordField(i, record.data(), stored);
      continue;
    }
    const size_t length = static_cast<size_t>(aFields.FieldDescriptor(i)->Length());
    if (value->size() > length) throw std::logic_error("a sample value is longer than its field");
    // The field is set from a buffer of its full length, so a shorter value is filled up with
    // zeros: 3 bytes in an 11-byte field are followed by 8 zeros.
    std::vector<uint8_t> stored(length, 0);
    std::copy(value->begin(), value->end(), stored.begin());
    aFields.SetRecordField(i, record.data(), stored.data());
  }
  return record;
}

// Releases the static record block at chain position aPosition as described at
// SampleTable::releasedBlocks; returns its number.
uint32_t ReleaseRecordBlock(TableWriter& aTable, const std::vector<uint32_t>& aChain, size_t aPosition) {
  if (!aTable.IsV2() || aPosition >= aChain.size()) throw std::logic_error("no such block to release");
  constexpr uint32_t kNext = 16, kPrev = 20, kUsed = 30;
  const uint32_t block = aChain[aPosition];
  const uint32_t prev = aTable.Get32(block, kPrev);
  const uint32_t next = aTable.Get32(block, kNext);
  auto section = aTable.Section("Record");
  const uint32_t at = static_cast<uint32_t>(section.data() - aTable.Block(0).data());
  if (prev != 0) aTable.Put32(prev, kNext, next);
  else aTable.Put32(0, at + 4, next);
  if (next != 0) aTable.Put32(next, kPrev, prev);
  else aTable.Put32(0, at + 8, prev);
  aTable.Put32(0, at, aTable.Get32(0, at) - aTable.Get16(block, kUsed));
  const uint32_t count = aTable.Get32(0, layout::kHdrFreeCount);
  aTable.Put32(0, layout::kHdrFreeBlockCache + 4 * count, block);
  aTable.Put32(0, layout::kHdrFreeCount, count + 1);
  return block;
}

bool Contains(const std::vector<size_t>& aList, size_t aValue) {
  return std::find(aList.begin(), aList.end(), aValue) != aList.end();
}

}  // namespace

SampleTableLayout WriteSampleTable(const std::filesystem::path& aPath, const SampleTable& aTable) {
  const auto dictionary = MakeDictionary(aTable);
  const nx::structure::TnxFieldsDescriptor& fields = dictionary->Fields();
  SampleTableLayout layout;
  TableOptions options;
  options.blockSize = aTable.blockSize;
  if (aTable.versionOne) options.format = HeaderFormat::V1;
  if (aTable.encrypted) options = EncryptedTableOptions(aTable.password, options);
  TableWriter table(options);
  table.SetDictionary(WriteDictionary(*dictionary, aTable.dictionaryVersion));
  const uint16_t length = static_cast<uint16_t>(fields.GetRecordLength());

  std::vector<StoredRecord> stored;
  stored.reserve(aTable.rows.size());
  std::unique_ptr<SegmentedBlobWriter> blobs;
  if (HasBlobFields(aTable)) blobs = std::make_unique<SegmentedBlobWriter>(table, kBlobHeapOwner);
  if (aTable.variableRecords) {
    VariableRecordWriter records(table, length, kHeapOwner);
    for (const SampleRow& row : aTable.rows) {
      std::vector<uint8_t> record = EncodeRow(fields, row, blobs.get());
      const int64_t ref = records.Add(VariableRecordWriter::RawSegment(record));
      stored.push_back({std::move(record), ref});
    }
    for (size_t row : aTable.deletedRows) records.Delete(stored.at(row).ref);
    records.Finish();
    layout.recordBlocks = records.Chain();
  } else {
    StaticRecordWriter records(table, length, kRecordOwner);
    for (const SampleRow& row : aTable.rows) {
      std::vector<uint8_t> record = EncodeRow(fields, row, blobs.get());
      const int64_t ref = records.Add(record);
      stored.push_back({std::move(record), ref});
    }
    for (size_t row : aTable.deletedRows) records.Delete(stored.at(row).ref);
    std::vector<uint32_t> released;
    for (size_t position : aTable.releasedBlocks)
      released.push_back(ReleaseRecordBlock(table, records.DataBlocks(), position));
    for (size_t i = 0; i < records.DataBlocks().size(); ++i)
      if (!Contains(aTable.releasedBlocks, i)) layout.recordBlocks.push_back(records.DataBlocks()[i]);
    // Records of released blocks are no longer the table's.
    for (size_t row = 0; row < stored.size(); ++row)
      if (std::find(released.begin(), released.end(), static_cast<uint32_t>(stored[row].ref >> 32)) != released.end())
        stored[row].ref = 0;
  }
  if (blobs) blobs->Finish();
  for (const StoredRecord& record : stored) layout.refs.push_back(record.ref);
  for (size_t row : aTable.deletedRows) stored[row].ref = 0;
  std::erase_if(stored, [](const StoredRecord& aRecord) { return aRecord.ref == 0; });

  const uint32_t beforeIndexes = table.UsedBlocks();
  if (aTable.indices) {
    IndexWriter indexes(table, kIndicesOwner);
    indexes.Build({.number = 0, .keyLength = 8, .keysAreRefs = true, .dups = false, .owner = kSequentialOwner},
                  SequentialIndexEntries(stored));
    if (!aTable.defaultKeyFields.empty()) {
      const auto* key = dictionary->tdIndicesDescriptor->IndexDescriptor(1)->idKeyDescriptor.get();
      auto keys = nx::indexes::nxCreateKeyEngine(*key, &fields);
      indexes.Build({.number = 1, .keyLength = static_cast<uint16_t>(keys->KeyLength()), .keysAreRefs = false,
                     .dups = true, .owner = kKeyIndexOwner},
                    KeyedIndexEntries(*keys, stored));
    }
  }
  for (uint32_t block = beforeIndexes; block < table.UsedBlocks(); ++block) layout.indexBlocks.push_back(block);
  if (table.IsV2())
    for (uint32_t block = 1; block < table.UsedBlocks(); ++block)
      if (table.Owner(block) == kBlobHeapOwner || table.Owner(block) == kBlobOwner) layout.blobBlocks.push_back(block);
  layout.blockSize = table.BlockSize();
  std::filesystem::create_directories(aPath.parent_path());
  table.Save(aPath);
  return layout;
}

// The byte is stored as given, so a test can also store values other than 0 and 1.
SampleValue BoolValue(uint8_t aByte) { return std::vector<uint8_t>{aByte}; }
SampleValue Int8Value(int8_t aValue) { return Bytes(aValue); }
SampleValue ByteValue(uint8_t aValue) { return Bytes(aValue); }
SampleValue Int32Value(int32_t aValue) { return Bytes(aValue); }
SampleValue Int64Value(int64_t aValue) { return Bytes(aValue); }
SampleValue SingleValue(float aValue) { return Bytes(aValue); }
SampleValue DoubleValue(double aValue) { return Bytes(aValue); }
// No scaling happens here: for 1.5 the caller passes 15000.
SampleValue ScaledValue(int64_t aTimesTenThousand) { return Bytes(aTimesTenThousand); }

// Counts Gregorian days, with 1 January of year 1 as day 1. For 1 March 2024, the years before
// give 2023 * 365 + 505 - 20 + 5 = 738885, the months before give 59 + 1 for the leap day, and the
// day adds 1, which makes 738946. The month must be 1 to 12 because it indexes the table.
int32_t DayNumber(int aYear, int aMonth, int aDay) {
  // Days before the year, then before the month, then the day.
  const auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  static constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int y = aYear - 1;
  int32_t days = y * 365 + y / 4 - y / 100 + y / 400;
  days += kBefore[aMonth - 1] + (aMonth > 2 && leap(aYear) ? 1 : 0);
  return days + aDay;
}

SampleValue DateValue(int aYear, int aMonth, int aDay) { return Bytes(DayNumber(aYear, aMonth, aDay)); }

SampleValue DateTimeValue(int aYear, int aMonth, int aDay, int aHour, int aMinute, int aSecond) {
  // Milliseconds on the scale of DayNumber: one second past midnight on day 1 is 86400000 + 1000 =
  // 86401000.
  const double ms = static_cast<double>(DayNumber(aYear, aMonth, aDay)) * 86400000.0 +
                    ((aHour * 60.0 + aMinute) * 60.0 + aSecond) * 1000.0;
  return Bytes(ms);
}

SampleValue GuidValue(std::string_view aText) {
  // Braces and dashes drop out, so text with or without them gives the same bytes.
  // 00112233-4455-6677-8899-AABBCCDDEEFF is stored as 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE
  // FF.
  std::string hex;
  for (char c : aText)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  if (hex.size() != 32) throw std::logic_error("a GUID has 32 hexadecimal digits");
  auto byteAt = [&](size_t i) { return static_cast<uint8_t>(std::stoul(hex.substr(i * 2, 2), nullptr, 16)); };
  std::vector<uint8_t> g(16);
  // 32-bit, 16-bit, 16-bit groups little-endian, then 8 bytes as written.
  for (int i = 0; i < 4; ++i) g[static_cast<size_t>(i)] = byteAt(static_cast<size_t>(3 - i));
  g[4] = byteAt(5);
  g[5] = byteAt(4);
  g[6] = byteAt(7);
  g[7] = byteAt(6);
  for (size_t i = 8; i < 16; ++i) g[i] = byteAt(i);
  return g;
}

SampleValue ShortStringValue(std::string_view aBytes) {
  if (aBytes.size() > 255) throw std::logic_error("a ShortString holds at most 255 bytes");
  std::vector<uint8_t> v;
  // The single length byte is the reason for the limit of 255; "ab" becomes 02 61 62.
  v.push_back(static_cast<uint8_t>(aBytes.size()));
  v.insert(v.end(), aBytes.begin(), aBytes.end());
  return v;
}

SampleValue NullStringValue(std::string_view aBytes) {
  std::vector<uint8_t> v(aBytes.begin(), aBytes.end());
  v.push_back(0);
  return v;
}

SampleValue WideStringValue(std::u16string_view aText) {
  std::vector<uint8_t> v;
  for (char16_t c : aText) {
    v.push_back(static_cast<uint8_t>(c & 0xFF));
    v.push_back(static_cast<uint8_t>(c >> 8));
  }
  // The terminator is a full 16-bit zero, so "A" becomes 41 00 00 00 and empty text is two zero
  // bytes.
  v.push_back(0);
  v.push_back(0);
  return v;
}

SampleValue MemoValue(std::string_view aBytes) { return std::vector<uint8_t>(aBytes.begin(), aBytes.end()); }

// Adds no terminator, unlike WideStringValue, so "A" is just 41 00. Empty text gives an empty
// value, which is not null.
SampleValue WideMemoValue(std::u16string_view aText) {
  std::vector<uint8_t> v;
  for (char16_t c : aText) {
    v.push_back(static_cast<uint8_t>(c & 0xFF));
    v.push_back(static_cast<uint8_t>(c >> 8));
  }
  return v;
}

SampleValue BlobValue(std::span<const uint8_t> aBytes) { return std::vector<uint8_t>(aBytes.begin(), aBytes.end()); }

}  // namespace testkit
