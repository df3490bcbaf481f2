// Table files for the server tests, written with testkit: a two-field table (ID Int32, Name
// ShortString[20]) with static records, the sequential access index (number 0, reference keys)
// and an index "ByName" (number 1) on Name, the default index chosen per table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/indexes/nxsiKeySetup.h"
#include "engine/structure/nxsdDataDictionary.h"
#include "testkit/blob_writer.h"
#include "testkit/dictionary_writer.h"
#include "testkit/index_writer.h"
#include "testkit/record_static_writer.h"
#include "testkit/table_writer.h"

namespace nx::server::testing {

struct Row {
  int32_t id;
  std::string name;
};

struct TableShape {
  std::vector<Row> rows;
  // IDs of rows deleted after all rows were added (their slots stay free).
  std::vector<int32_t> deleted;
  bool indices = true;          // false: no indices descriptor (storage order only)
  bool nameIndex = true;        // the "ByName" index
  int32_t defaultIndex = 1;     // index the cursor opens on
  int32_t dictionaryVersion = 3;
  // When not negative, the record count written into the record engine's header section in
  // place of the true one (shows whether a count reads the stored counter).
  int64_t storedRecordCount = -1;
  // The "ByName" index compares Name as locale text (English, United States) whose keys are
  // recorded under a sorting version that is not the current one.
  bool staleNlsIndex = false;
  // When set, the table has a third field "Memo" (BLOB memo) with its BLOBs in a segmented
  // BLOB heap: called once per row, it stores the row's BLOB and returns its number (0: the
  // field stays null).
  std::function<int64_t(testkit::SegmentedBlobWriter&, const Row&)> memo;
  // When set, called on the finished dictionary (to add nested tables, say) and, before the
  // file is saved, on the table being written (to store what those parts need).
  std::function<void(nx::structure::TnxDataDictionary&)> extendDictionary;
  std::function<void(testkit::TableWriter&, const nx::structure::TnxDataDictionary&)> extendTable;
};

// Owner IDs of the table's descriptors (the owners of their blocks).
// Six people stored in id order; by name they read 4, 2, 6, 1, 5, 3 (Adams .. Young).
inline const std::vector<Row> kPeople = {{1, "Miller"}, {2, "Baker"}, {3, "Young"},
                                         {4, "Adams"},  {5, "Turner"}, {6, "Cole"}};

inline constexpr int32_t kRecordOwner = 3;
inline constexpr int32_t kIndicesOwner = 7;
inline constexpr int32_t kSequentialOwner = 8;
inline constexpr int32_t kByNameOwner = 9;
inline constexpr int32_t kBlobOwner = 11;
inline constexpr int32_t kBlobHeapOwner = 12;

inline std::unique_ptr<nx::structure::TnxDataDictionary> MakeDictionary(const TableShape& aShape) {
  using namespace nx::structure;
  auto owned = std::make_unique<TnxDataDictionary>();
  TnxDataDictionary& dict = *owned;
  dict.Fields().AddField("ID", "", nxtInt32, 0, 0, true);
  dict.Fields().AddField("Name", "", nxtShortString, 20, 0, false);
  if (aShape.memo) {
    dict.Fields().AddField("Memo", "", nxtBlobMemo, 0, 0, false);
    auto* blob = dict.CreateBlobDescriptor<TnxHeapBlobDescriptor>();
    blob->SetID(kBlobOwner);
    blob->hbdHeapDescriptor = std::make_unique<TnxBaseHeapDescriptor>(blob);
    blob->hbdHeapDescriptor->SetID(kBlobHeapOwner);
    blob->hbdHeapDescriptor->bhdBlockHeapDescriptor =
        std::make_unique<TnxBaseBlockHeapDescriptor>(blob->hbdHeapDescriptor.get());
  }
  dict.Fields().UpdateSetupAndOffsets();
  dict.tdRecordDescriptor->SetID(kRecordOwner);
  if (!aShape.indices) {
    dict.RemoveIndicesDescriptor();
  } else {
    auto& indices = *dict.tdIndicesDescriptor;
    indices.SetID(kIndicesOwner);
    indices.IndexDescriptor(0)->SetID(kSequentialOwner);
    if (aShape.nameIndex) {
      TnxIndexDescriptor* byName = indices.AddIndex<TnxCompKeyDescriptor>("ByName", 0);
      byName->SetID(kByNameOwner);
      if (aShape.staleNlsIndex) {
        auto* field = byName->KeyAs<TnxCompKeyDescriptor>()->AddKeyField<TnxTextKeyFieldDescriptor>(1);
        TnxLocaleDescriptor& locale = field->CreateLocaleDescriptor();
        locale.ldLocale = 0x409;
        locale.ldNLSVersionInfoBuild = TnxNLSVersionRecord{1, 1, 0x409, {}};
      } else {
        byName->KeyAs<TnxCompKeyDescriptor>()->AddKeyField(1);
      }
    }
    indices.midDefaultIndex = aShape.defaultIndex;
  }
  dict.ddCurrentID = 20;
  if (aShape.extendDictionary) aShape.extendDictionary(dict);
  return owned;
}

inline std::vector<uint8_t> EncodeRow(const nx::structure::TnxFieldsDescriptor& aFields, const Row& aRow) {
  std::vector<uint8_t> record(static_cast<size_t>(aFields.GetRecordLength()));
  aFields.InitRecord(record.data());
  uint8_t value[32] = {};
  std::memcpy(value, &aRow.id, 4);
  aFields.SetRecordField(0, record.data(), value);
  std::memset(value, 0, sizeof value);
  value[0] = static_cast<uint8_t>(aRow.name.size());
  std::memcpy(value + 1, aRow.name.data(), aRow.name.size());
  aFields.SetRecordField(1, record.data(), value);
  return record;
}

inline int32_t RowId(const uint8_t* aRecord) {
  int32_t id = 0;
  std::memcpy(&id, aRecord, 4);
  return id;
}

// Writes the table to aPath.
inline void WriteTable(const std::string& aPath, const TableShape& aShape) {
  const auto owned = MakeDictionary(aShape);
  const nx::structure::TnxDataDictionary& dict = *owned;
  const auto& fields = dict.Fields();
  testkit::TableWriter table;
  table.SetDictionary(testkit::WriteDictionary(dict, aShape.dictionaryVersion));
  testkit::StaticRecordWriter records(table, static_cast<uint16_t>(fields.GetRecordLength()), kRecordOwner);

  std::vector<testkit::StoredRecord> stored;
  std::unique_ptr<testkit::SegmentedBlobWriter> blobs;
  if (aShape.memo) blobs = std::make_unique<testkit::SegmentedBlobWriter>(table, kBlobHeapOwner);
  for (const Row& row : aShape.rows) {
    std::vector<uint8_t> record = EncodeRow(fields, row);
    if (blobs) {
      const int64_t number = aShape.memo(*blobs, row);
      if (number != 0) fields.SetRecordField(2, record.data(), reinterpret_cast<const uint8_t*>(&number));
    }
    const int64_t ref = records.Add(record);
    stored.push_back({std::move(record), ref});
  }
  for (int32_t id : aShape.deleted) {
    auto it = std::find_if(stored.begin(), stored.end(),
                           [&](const testkit::StoredRecord& s) { return RowId(s.record.data()) == id; });
    records.Delete(it->ref);
    stored.erase(it);
  }
  if (blobs) blobs->Finish();
  // Older dictionaries always carry an auto-increment descriptor, whose engine finds its
  // section at open.
  if (aShape.dictionaryVersion <= 2) table.AddSection(nx::structure::TnxBaseAutoIncDescriptor().baidHeaderSection, 4);
  if (aShape.storedRecordCount >= 0) {
    // The section's first word is the record count.
    const uint32_t count = static_cast<uint32_t>(aShape.storedRecordCount);
    std::memcpy(table.Section("Record").data(), &count, 4);
  }
  if (aShape.extendTable) aShape.extendTable(table, dict);
  if (!aShape.indices) {
    table.Save(aPath);
    return;
  }

  testkit::IndexWriter indexes(table, kIndicesOwner);
  indexes.Build({.number = 0, .keyLength = 8, .keysAreRefs = true, .dups = false, .owner = kSequentialOwner},
                testkit::SequentialIndexEntries(stored));

  if (aShape.nameIndex) {
    const auto* key = dict.tdIndicesDescriptor->IndexDescriptor(1)->idKeyDescriptor.get();
    auto keys = nx::indexes::nxCreateKeyEngine(*key, &fields);
    indexes.Build({.number = 1, .keyLength = keys->KeyLength(), .keysAreRefs = false, .dups = true,
                   .owner = kByNameOwner},
                  testkit::KeyedIndexEntries(*keys, stored));
  }
  table.Save(aPath);
}

}  // namespace nx::server::testing
