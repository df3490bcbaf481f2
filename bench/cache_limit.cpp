// A storage-order scan of a 40 MB static table through a block cache limited to 4 MB, beside
// the same scan with a cache large enough to hold the whole table. Each iteration opens the
// table with a fresh cache, as the converter does, and reads it from a warm page cache.
//
// Counters: items_per_second = records/s; peak_cache_bytes = the most image bytes the cache
// held during the scans (sampled every 1000 records); limit_bytes = MaxRAM in bytes;
// peak_rss_growth = how far the process's peak resident size rose above its resident size at
// the start of the timed scans (the cache plus everything else the scan allocates).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "engine/records/nxrcStaticRecordEngine.h"
#include "platform/memory_status.h"
#include "engine/storage/nxsrBufferManager.h"
#include "engine/storage/nxsrFileHeaderAccess.h"
#include "testkit/record_static_writer.h"

namespace {

using namespace nx::records;
using namespace nx::storage;

constexpr uint32_t kRows = 400000;
constexpr uint16_t kRecordLength = 100;
constexpr int32_t kRecordOwner = 3;
constexpr int32_t kSmallLimitMB = 4;
constexpr int32_t kLargeLimitMB = 1536;

struct Data {
  bench::ScratchFolder folder{"nx-bench-cache"};
  std::string path = folder.Path() + "/Large.nx1";
  Data() {
    RegisterFileHeaderFormats();
    testkit::TableOptions options;
    options.blockSize = bench::kBlockSize;
    testkit::TableWriter table(options);
    testkit::StaticRecordWriter writer(table, kRecordLength, kRecordOwner);
    std::vector<uint8_t> record(kRecordLength);
    for (uint32_t i = 0; i < kRows; ++i) {
      for (size_t k = 0; k < record.size(); ++k) record[k] = static_cast<uint8_t>(i + k);
      std::memcpy(record.data(), &i, 4);
      writer.Add(record);
    }
    table.Save(path);
  }
};

Data& Shared() {
  static Data data;
  return data;
}

struct Scan {
  TnxBufferManager* manager = nullptr;
  uint64_t peak = 0;
  uint32_t count = 0;
  int64_t total = 0;
  static TnxRecordIteratorResult Add(void* aCookie, TnxRefNr, const uint8_t* aRecord) {
    auto* self = static_cast<Scan*>(aCookie);
    uint32_t id;
    std::memcpy(&id, aRecord, 4);
    self->total += id;
    if (++self->count % 1000 == 0) self->peak = std::max(self->peak, self->manager->CachedImageBytes());
    return rirContinue;
  }
};

void ScanWithLimit(benchmark::State& aState, int32_t aLimitMB) {
  const std::string& path = Shared().path;
  uint64_t peak = 0;
  uint32_t count = 0;
  nx::platform::ResetPeakResident();
  const uint64_t residentBefore = nx::platform::QueryMemoryStatus().processResident;
  for (auto _ : aState) {
    TnxBufferManager manager;
    manager.SetMaxRAM(aLimitMB);
    auto file = TnxBaseFile::Alloc(true, path, &manager);
    file->OpenFile(omReadOnly, smShareRead, false, false);
    {
      FetchedBlock block0;
      bool readOnly = false;
      if (manager.AddFile(*file, {}, block0, readOnly) != 0) throw std::runtime_error("table not accepted");
    }
    {
      TnxBlockAccess access(*file, nullptr, "", 0);
      TnxStaticRecordEngine engine(kRecordOwner, 41100, access, access, "Record", kRecordLength, false);
      Scan scan;
      scan.manager = &manager;
      TnxRefNr ref = 0;
      engine.Iterate(nullptr, ref, nullptr, &scan, Scan::Add, nullptr);
      benchmark::DoNotOptimize(scan.total);
      peak = std::max(peak, scan.peak);
      count = scan.count;
    }
    manager.RemoveFile(*file);
    file->CloseFile();
  }
  const uint64_t peakResident = nx::platform::QueryMemoryStatus().processPeakResident;
  if (count != kRows) aState.SkipWithError("scan did not see every row");
  aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations()) * kRows);
  aState.counters["peak_cache_bytes"] = static_cast<double>(peak);
  aState.counters["limit_bytes"] = static_cast<double>(int64_t{aLimitMB} << 20);
  aState.counters["peak_rss_growth"] =
      static_cast<double>(peakResident > residentBefore ? peakResident - residentBefore : 0);
}

void BM_ScanSmallCache(benchmark::State& aState) { ScanWithLimit(aState, kSmallLimitMB); }
void BM_ScanUnlimitedCache(benchmark::State& aState) { ScanWithLimit(aState, kLargeLimitMB); }

BENCHMARK(BM_ScanSmallCache)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.3);
BENCHMARK(BM_ScanUnlimitedCache)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.3);

}  // namespace
