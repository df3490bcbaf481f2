// Full scans of a 1,000,000-record table through a composite index (City, Code), each record
// fetched by its reference from the static record engine, beside the storage-order scan of the
// same table and beside SQLite stepping through the same rows by an index on the same columns
// (SELECT ... ORDER BY city, code; the query plan is checked to walk that index and to sort
// nothing). All from a warm page cache and in one run. The files are written once under
// <build>/bench-data/index-scan and reused.
//
//   BM_IndexPathScan      a cursor's way: NextKey on a path, then ReadRecord at its reference
//   BM_IndexIterateScan   Iterate over the leaves, ReadRecord at each reference
//   BM_StorageOrderScan   the record engine's Iterate in physical order (no index)
//   BM_SqliteIndexScan    SQLite, the whole row of each index entry
//   BM_ColdPathScanBesideSqlite  a freshly opened path scan and SQLite's scan, timed side by
//                         side in every iteration, with their ratio
// The plain forms open the table afresh for every scan (the converter's case); the *OpenTable
// forms keep it open, so that the scans run over the engine's block cache.
//
// Counters: items_per_second = records/s.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "engine/indexes/nxsiIndexEngine.h"
#include "engine/records/nxrcStaticRecordEngine.h"
#include "engine/structure/nxsdFieldDescriptor.h"
#include "engine/structure/nxsdFieldsDescriptor.h"
#include "engine/storage/nxsrBufferManager.h"
#include "engine/storage/nxsrFileHeaderAccess.h"
#include "testkit/index_writer.h"
#include "testkit/record_static_writer.h"

namespace {

using namespace nx::indexes;
using namespace nx::records;
using namespace nx::storage;
using namespace nx::structure;
using TnxRefNr = nx::indexes::TnxRefNr;

using bench::kBlockSize;
using bench::kRows;
constexpr int32_t kRecordOwner = 3;
constexpr int32_t kIndicesOwner = 5;
constexpr int32_t kIndexOwner = 6;
constexpr int32_t kCacheMegabytes = 512;

// The composite key (City ascending, Code ascending) with null flags: 1 + 31 + 4 = 36 bytes.
TnxKeySetup CityCodeKey(const TnxFieldsDescriptor& aFields) {
  TnxKeySetup setup;
  setup.DescriptorClassName = "TnxCompKeyDescriptor";
  setup.RecordNullFlagsOffset = aFields.NullBitmapOffset();
  for (int32_t number : {4, 5}) {
    const TnxFieldDescriptor& field = *aFields.FieldDescriptor(number);
    TnxKeyFieldSetup key;
    key.FieldName = field.Name();
    key.FieldType = field.Type();
    key.FieldUnits = field.Units();
    key.FieldLength = field.Length();
    key.FieldOffset = field.Offset();
    key.FieldNumber = number;
    setup.Fields.push_back(key);
  }
  return setup;
}

// The table file (records and index in one file) and the SQLite database, written once under
// <build>/bench-data/index-scan and reused by later runs (a complete pair is marked by the file
// "complete"), so that a profiler can watch the scans alone.
struct Data {
  std::string folder = std::string(NX_BINARY_DIR) + "/bench-data/index-scan";
  std::unique_ptr<TnxFieldsDescriptor> fields = bench::MakeFields();
  uint16_t recordLength = static_cast<uint16_t>(fields->GetRecordLength());
  std::string tablePath = folder + "/Indexed.nx1";
  std::string sqlitePath = folder + "/rows.db";

  Data() {
    namespace fs = std::filesystem;
    RegisterFileHeaderFormats();
    if (fs::exists(folder + "/complete")) return;
    fs::remove_all(folder);
    fs::create_directories(folder);
    WriteTable();
    bench::WriteSqliteRows(sqlitePath, true);
    std::FILE* marker = std::fopen((folder + "/complete").c_str(), "w");
    if (!marker) throw std::runtime_error("cannot write in " + folder);
    std::fclose(marker);
  }

  void WriteTable() {
    testkit::TableOptions options;
    options.blockSize = kBlockSize;
    testkit::TableWriter table(options);
    testkit::StaticRecordWriter writer(table, recordLength, kRecordOwner);
    auto keys = TnxBaseKeyEngine::CreateFor(CityCodeKey(*fields));
    std::vector<testkit::IndexEntry> entries;
    entries.reserve(kRows);
    bench::ForEachRecord(*fields, [&](const std::vector<uint8_t>& aRecord, const bench::Row&) {
      const int64_t ref = writer.Add(aRecord);
      std::vector<uint8_t> key(keys->KeyLength());
      keys->BuildKey(aRecord.data(), key.data(), static_cast<TnxRefNr>(ref), true);
      entries.push_back({std::move(key), static_cast<uint64_t>(ref)});
    });
    std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
      const int c = keys->CompareKey(a.key.data(), b.key.data());
      return c != 0 ? c < 0 : static_cast<int64_t>(a.ref) < static_cast<int64_t>(b.ref);
    });
    testkit::IndexWriter indexes(table, kIndicesOwner);
    indexes.Build({.number = 0, .keyLength = keys->KeyLength(), .dups = true, .owner = kIndexOwner}, entries);
    table.Save(tablePath);
  }
};

Data& Shared() {
  static Data data;
  return data;
}

// Every benchmark calls Shared() before its timed loop: were the files written inside the
// first timed iteration (they are written once, on first use), that iteration would report the
// writing of 1,000,000 records and their SQLite twin as reading.

// The table opened read-only with its own cache, with its record engine and index engine.
class OpenTable {
public:
  explicit OpenTable(const std::string& aPath) {
    // The cache as the server engine sizes it by default on a machine with 1 GB of memory
    // (half of it); a new manager's 10 MB would make every fetch by reference a disk read, as
    // the file holds about 100 MB of records.
    manager_.SetMaxRAM(kCacheMegabytes);
    file_ = TnxBaseFile::Alloc(true, aPath, &manager_);
    file_->OpenFile(omReadOnly, smShareRead, false, false);
    FetchedBlock block0;
    bool readOnly = false;
    if (manager_.AddFile(*file_, {}, block0, readOnly) != 0) throw std::runtime_error("table not accepted");
    block0.Release();
    access_ = std::make_unique<TnxBlockAccess>(*file_, nullptr, "", 0);
    records_ = std::make_unique<TnxStaticRecordEngine>(kRecordOwner, 41100, *access_, *access_, "Record",
                                                       Shared().recordLength, false);
    uint32_t headerBlock = 0;
    {
      std::unique_ptr<TnxBaseFileHeaderAccess> view = HeaderAccess(*access_);
      const uint16_t offset = view->RegisterHeaderSection("Indices", 4);
      std::memcpy(&headerBlock, view->Header() + offset, 4);
    }
    TnxIndexSetup setup;
    setup.IndexNumber = 0;
    setup.IndexName = "ByCityCode";
    setup.IndexID = kIndexOwner;
    setup.HeaderID = kIndicesOwner;
    setup.Dups = idAll;
    setup.File = access_.get();
    setup.HeaderBlock = headerBlock;
    index_ = std::make_unique<TnxStaticKeyBstarTreeIndexEngine>(setup,
                                                                TnxBaseKeyEngine::CreateFor(CityCodeKey(*Shared().fields)));
  }
  ~OpenTable() {
    index_.reset();
    records_.reset();
    access_.reset();
    manager_.RemoveFile(*file_);
    file_->CloseFile();
  }
  TnxStaticRecordEngine& Records() { return *records_; }
  TnxStaticKeyBstarTreeIndexEngine& Index() { return *index_; }

private:
  TnxBufferManager manager_;
  std::unique_ptr<TnxBaseFile> file_;
  std::unique_ptr<TnxBlockAccess> access_;
  std::unique_ptr<TnxStaticRecordEngine> records_;
  std::unique_ptr<TnxStaticKeyBstarTreeIndexEngine> index_;
};

void Report(benchmark::State& aState, uint32_t aCount) {
  if (aCount != kRows) aState.SkipWithError("scan did not see every row");
  aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations()) * kRows);
}

uint32_t PathScan(OpenTable& aTable) {
  std::vector<uint8_t> record(Shared().recordLength);
  bench::IdSum sum;
  TnxStaticKeyBstarTreeIndexEngine& index = aTable.Index();
  auto path = index.CreateIndexPath();
  while (index.NextKey(*path)) {
    aTable.Records().ReadRecord(nullptr, record.data(), path->RefNr);
    sum.Take(record.data());
  }
  benchmark::DoNotOptimize(sum.total);
  return sum.count;
}

struct FetchCookie {
  TnxStaticRecordEngine* records;
  std::vector<uint8_t> record;
  bench::IdSum sum;
};

TnxRecordIteratorResult Fetch(void* aCookie, TnxRefNr aRefNr, const uint8_t*) {
  auto* cookie = static_cast<FetchCookie*>(aCookie);
  cookie->records->ReadRecord(nullptr, cookie->record.data(), aRefNr);
  cookie->sum.Take(cookie->record.data());
  return rirContinue;
}

uint32_t IterateScan(OpenTable& aTable) {
  FetchCookie cookie{&aTable.Records(), std::vector<uint8_t>(Shared().recordLength), {}};
  TnxRefNr stop = 0;
  aTable.Index().Iterate(stop, nullptr, &cookie, Fetch);
  benchmark::DoNotOptimize(cookie.sum.total);
  return cookie.sum.count;
}

uint32_t StorageScan(OpenTable& aTable) {
  bench::IdSum sum;
  nx::records::TnxRefNr ref = 0;
  aTable.Records().Iterate(nullptr, ref, nullptr, &sum, bench::IdSum::Add, nullptr);
  benchmark::DoNotOptimize(sum.total);
  return sum.count;
}

template <uint32_t (*TScan)(OpenTable&)>
void FreshlyOpened(benchmark::State& aState) {
  Shared();
  uint32_t count = 0;
  for (auto _ : aState) {
    OpenTable table(Shared().tablePath);
    count = TScan(table);
  }
  Report(aState, count);
}

template <uint32_t (*TScan)(OpenTable&)>
void KeptOpen(benchmark::State& aState) {
  Shared();
  OpenTable table(Shared().tablePath);
  uint32_t count = 0;
  for (auto _ : aState) count = TScan(table);
  Report(aState, count);
}

// SQLite must answer the query by walking rows_city_code, without a sort of its own.
bool SqliteUsesTheIndex(sqlite3* aDb, const char* aQuery) {
  sqlite3_stmt* plan = nullptr;
  const std::string explain = std::string("EXPLAIN QUERY PLAN ") + aQuery;
  if (sqlite3_prepare_v2(aDb, explain.c_str(), -1, &plan, nullptr) != SQLITE_OK) return false;
  bool index = false, sort = false;
  while (sqlite3_step(plan) == SQLITE_ROW) {
    const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
    if (detail.find("USING INDEX rows_city_code") != std::string::npos) index = true;
    if (detail.find("TEMP B-TREE") != std::string::npos) sort = true;
  }
  sqlite3_finalize(plan);
  return index && !sort;
}

// SQLite's scan of the rows through its index rows_city_code: the rows read, or nothing (and
// aState skips with the reason) when SQLite would not walk that index.
std::optional<uint32_t> SqliteIndexScan(benchmark::State& aState) {
  const char* query = "SELECT id, name, amount, quantity, city, code, flags FROM rows ORDER BY city, code";
  sqlite3* db = nullptr;
  sqlite3_open_v2(Shared().sqlitePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (!SqliteUsesTheIndex(db, query)) {
    sqlite3_close(db);
    aState.SkipWithError("SQLite does not walk rows_city_code");
    return std::nullopt;
  }
  const uint32_t count = bench::SqliteReadRows(db, query);
  sqlite3_close(db);
  return count;
}

void BM_SqliteIndexScan(benchmark::State& aState) {
  Shared();
  uint32_t count = 0;
  for (auto _ : aState) {
    const std::optional<uint32_t> rows = SqliteIndexScan(aState);
    if (!rows) return;
    count = *rows;
  }
  Report(aState, count);
}

// The cold pass beside SQLite, both timed in every iteration: the table opened afresh (a new
// engine cache; the page cache warm) and scanned through its index path with a fetch by
// reference per record, then SQLite's scan through its index of the same rows. Counters: both
// rates and engine/SQLite (at least 1 is the goal).
void BM_ColdPathScanBesideSqlite(benchmark::State& aState) {
  using Clock = std::chrono::steady_clock;
  Shared();
  double engineSeconds = 0, sqliteSeconds = 0;
  uint32_t engineCount = 0, sqliteCount = 0;
  for (auto _ : aState) {
    const auto start = Clock::now();
    {
      OpenTable table(Shared().tablePath);
      engineCount = PathScan(table);
    }
    const auto middle = Clock::now();
    const std::optional<uint32_t> rows = SqliteIndexScan(aState);
    if (!rows) return;
    sqliteCount = *rows;
    const auto end = Clock::now();
    engineSeconds += std::chrono::duration<double>(middle - start).count();
    sqliteSeconds += std::chrono::duration<double>(end - middle).count();
  }
  if (engineCount != kRows || sqliteCount != kRows) aState.SkipWithError("scan did not see every row");
  const double rows = static_cast<double>(aState.iterations()) * kRows;
  aState.counters["engine_rows_per_s"] = rows / engineSeconds;
  aState.counters["sqlite_rows_per_s"] = rows / sqliteSeconds;
  aState.counters["engine_vs_sqlite"] = sqliteSeconds / engineSeconds;
}

void BM_IndexPathScan(benchmark::State& aState) { FreshlyOpened<PathScan>(aState); }
void BM_IndexIterateScan(benchmark::State& aState) { FreshlyOpened<IterateScan>(aState); }
void BM_StorageOrderScan(benchmark::State& aState) { FreshlyOpened<StorageScan>(aState); }
void BM_IndexPathScanOpenTable(benchmark::State& aState) { KeptOpen<PathScan>(aState); }
void BM_IndexIterateScanOpenTable(benchmark::State& aState) { KeptOpen<IterateScan>(aState); }
void BM_StorageOrderScanOpenTable(benchmark::State& aState) { KeptOpen<StorageScan>(aState); }

// Each scan is run once untimed first (warm-up), so that all read from a warm page cache.
BENCHMARK(BM_ColdPathScanBesideSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IndexPathScan)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_IndexIterateScan)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_StorageOrderScan)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_SqliteIndexScan)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_IndexPathScanOpenTable)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_IndexIterateScanOpenTable)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_StorageOrderScanOpenTable)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

}  // namespace
