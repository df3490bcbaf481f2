// Full storage-order scans of a 1,000,000-record table: the static record engine, the variable
// record engine with smart compression over the same rows, and SQLite stepping through the same
// rows of an equivalent table, all in one run and from a warm page cache. Each iteration opens
// the table afresh, so every engine reads its file through the operating system's cache; the
// *OpenTable variants keep the table open, so that our scans run over the engine's block cache.
// Our cache is as large as the converter's engine makes it (the table fits whole).
//
// Counters: items_per_second = records/s; bytes_per_second = record-buffer bytes per second
// (the same logical row size for all three, so the rates compare directly).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "engine/records/nxrcRecordCompression.h"
#include "engine/records/nxrcStaticRecordEngine.h"
#include "engine/records/nxrcVariableRecordEngine.h"
#include "engine/storage/nxsrBufferManager.h"
#include "engine/storage/nxsrFileHeaderAccess.h"
#include "testkit/record_static_writer.h"
#include "testkit/record_variable_writer.h"

namespace {

using namespace nx::records;
using namespace nx::storage;
using namespace nx::structure;

using bench::kBlockSize;
using bench::kRows;
constexpr int32_t kRecordOwner = 3;
constexpr int32_t kHeapOwner = 4;

// The three files, written once per process into a temporary folder.
struct Data {
  bench::ScratchFolder folder{"nx-bench-records"};
  std::unique_ptr<TnxFieldsDescriptor> fields = bench::MakeFields();
  uint16_t recordLength = static_cast<uint16_t>(fields->GetRecordLength());
  std::string staticPath = folder.Path() + "/Static.nx1";
  std::string variablePath = folder.Path() + "/Variable.nx1";
  std::string sqlitePath = folder.Path() + "/rows.db";

  Data() {
    RegisterFileHeaderFormats();
    Write();
    bench::WriteSqliteRows(sqlitePath, false);
  }

  void Write() {
    TnxSmartRecordCompressionEngine compressor(nullptr, *fields, 0);
    std::vector<uint8_t> form(compressor.MaxCompressedLength());
    testkit::TableOptions options;
    options.blockSize = kBlockSize;
    {
      testkit::TableWriter table(options);
      testkit::StaticRecordWriter writer(table, recordLength, kRecordOwner);
      bench::ForEachRecord(*fields, [&](const std::vector<uint8_t>& aRecord, const bench::Row&) { writer.Add(aRecord); });
      table.Save(staticPath);
    }
    {
      testkit::TableWriter table(options);
      testkit::VariableRecordWriter writer(table, recordLength, kHeapOwner);
      bench::ForEachRecord(*fields, [&](const std::vector<uint8_t>& aRecord, const bench::Row&) {
        form.resize(compressor.MaxCompressedLength());
        form.resize(compressor.CompressRecord(aRecord.data(), form.data()));
        writer.Add(testkit::VariableRecordWriter::CompressedSegment(form));
      });
      writer.Finish();
      table.Save(variablePath);
    }
  }
};

Data& Shared() {
  static Data data;
  return data;
}

// The cache limit of every scan: the largest the cache takes, as the converter's engine sets it
// on a machine with enough memory, so that the whole table fits and nothing is evicted.
constexpr int32_t kCacheMegabytes = 1536;

// A table file opened read-only with its own cache, as the table layer opens one.
class OpenTable {
public:
  explicit OpenTable(const std::string& aPath) {
    manager_.SetMaxRAM(kCacheMegabytes);
    file_ = TnxBaseFile::Alloc(true, aPath, &manager_);
    file_->OpenFile(omReadOnly, smShareRead, false, false);
    FetchedBlock block0;
    bool readOnly = false;
    if (manager_.AddFile(*file_, {}, block0, readOnly) != 0) throw std::runtime_error("table not accepted");
    access_ = std::make_unique<TnxBlockAccess>(*file_, nullptr, "", 0);
  }
  ~OpenTable() {
    access_.reset();
    manager_.RemoveFile(*file_);
    file_->CloseFile();
  }
  TnxBlockAccess& Access() { return *access_; }
  TnxBaseFile& File() { return *file_; }

private:
  TnxBufferManager manager_;
  std::unique_ptr<TnxBaseFile> file_;
  std::unique_ptr<TnxBlockAccess> access_;
};

void Report(benchmark::State& aState, uint32_t aCount) {
  if (aCount != kRows) aState.SkipWithError("scan did not see every row");
  aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations()) * kRows);
  aState.SetBytesProcessed(static_cast<int64_t>(aState.iterations()) * kRows * Shared().recordLength);
}

std::unique_ptr<TnxBaseRecordEngine> StaticEngine(OpenTable& aTable) {
  return std::make_unique<TnxStaticRecordEngine>(kRecordOwner, 41100, aTable.Access(), aTable.Access(), "Record",
                                                 Shared().recordLength, false);
}

std::unique_ptr<TnxBaseRecordEngine> VariableEngine(OpenTable& aTable) {
  auto& file = aTable.File();
  auto heap = std::make_unique<TnxCachedHeapEngine>(
      kHeapOwner, aTable.Access(), std::make_unique<TnxVariableRecordHeapHeaderHandler>("Record"),
      CreateBlockHeapEngine("nx1xDefault", 0, file.fiEngineVersion, file.fiBlockSizeBytes, 24));
  return std::make_unique<TnxVariableRecordEngine>(
      kRecordOwner, file.fiEngineVersion, aTable.Access(), aTable.Access(), "Record", Shared().recordLength,
      std::move(heap), std::make_unique<TnxSmartRecordCompressionEngine>(nullptr, *Shared().fields, 0));
}

uint32_t ScanOnce(TnxBaseRecordEngine& aEngine) {
  bench::IdSum sum;
  TnxRefNr ref = 0;
  aEngine.Iterate(nullptr, ref, nullptr, &sum, bench::IdSum::Add, nullptr);
  benchmark::DoNotOptimize(sum.total);
  return sum.count;
}

// The converter's case: the table is opened, scanned once and closed, so every block goes from
// the operating system's (warm) page cache through a fresh block cache.
template <std::unique_ptr<TnxBaseRecordEngine> (*TMake)(OpenTable&)>
void ScanFreshlyOpened(benchmark::State& aState, const std::string& aPath) {
  uint32_t count = 0;
  for (auto _ : aState) {
    OpenTable table(aPath);
    auto engine = TMake(table);
    count = ScanOnce(*engine);
  }
  Report(aState, count);
}

// The table stays open: after the warm-up scan every block is in the block cache.
template <std::unique_ptr<TnxBaseRecordEngine> (*TMake)(OpenTable&)>
void ScanOpenTable(benchmark::State& aState, const std::string& aPath) {
  OpenTable table(aPath);
  auto engine = TMake(table);
  uint32_t count = 0;
  for (auto _ : aState) count = ScanOnce(*engine);
  Report(aState, count);
}

void BM_StaticScan(benchmark::State& aState) { ScanFreshlyOpened<StaticEngine>(aState, Shared().staticPath); }
void BM_VariableScan(benchmark::State& aState) { ScanFreshlyOpened<VariableEngine>(aState, Shared().variablePath); }
void BM_StaticScanOpenTable(benchmark::State& aState) { ScanOpenTable<StaticEngine>(aState, Shared().staticPath); }
void BM_VariableScanOpenTable(benchmark::State& aState) {
  ScanOpenTable<VariableEngine>(aState, Shared().variablePath);
}

void BM_SqliteScan(benchmark::State& aState) {
  Data& data = Shared();
  uint32_t count = 0;
  for (auto _ : aState) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(data.sqlitePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    count = bench::SqliteReadRows(db, "SELECT id, name, amount, quantity, city, code, flags FROM rows");
    sqlite3_close(db);
  }
  Report(aState, count);
}

// Each scan is run once untimed first (warm-up) so that all three read from a warm page cache.
BENCHMARK(BM_StaticScan)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_VariableScan)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_SqliteScan)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_StaticScanOpenTable)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_VariableScanOpenTable)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

}  // namespace
