// The whole program: `ostrivel5to6-cli export` of a data folder to a file, run as a child
// process, beside the storage-order scan of the same table alone in this process and the two
// steps between them, also in this process:
//
//   BM_ExportWholeProgram/N/M the built command line, from start to exit, N records, with
//                             --max-ram M (0: without the option, the machine's default)
//   BM_DatasetFieldTexts/N    the table dataset opened through the client components, every
//                             field's text of every record (no documents, no output)
//   BM_DatasetDocuments/N     the same with the document text of every record
//   BM_EngineCursorScan/N/I   the server engine's table cursor reading every record into a
//                             record buffer, as the table dataset asks for it (next record,
//                             then its bookmark), below the client components and without any
//                             text: I = 1 through the table's default index (the order the
//                             export reads in), I = 0 in storage order (no index)
//   BM_StorageOrderScan/N     the static record engine's Iterate over the same table file
//   BM_WriteOutputOnly/N      only the writing of the export's output: as many bytes as the
//                             export of N records writes, from memory to a file in 1 MB pieces
//                             (a floor under any export of the table, whatever reads and
//                             encodes it)
//
// The data folders (one table of N records with a mix of field types) are written once under
// the build tree (bench-data/export-N) and reused by later runs; every benchmark runs once
// untimed first, so all read from a warm page cache. The engine's cache is the machine's
// default (MaxRAM computed from physical memory) unless --max-ram is given.
//
// With the default limit the cache holds the whole table, so the peak grows with the table;
// with --max-ram 8 it must stay the same at both sizes.
//
// Counters: items_per_second = records/s; cpu_rate = records per second of the child's CPU time
// (user and system; on a loaded machine the fairer figure beside the CPU column of the
// in-process benchmarks); peak_rss_MB = the child's peak resident memory (the
// largest of its runs); spawner_rss_MB = this process's resident size when it spawned the child
// (a floor under peak_rss_MB, see export_run.h); output_MB = the size of the written file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/converter/json_encoding.h"
#include "bench/bench_tables.h"
#include "bench/export_run.h"
#include "app/data_folder/data_folder.h"
#include "engine/server/nxsrServerEngine.h"
#include "engine/server/nxsrServerTableCursor.h"
#include "engine/records/nxrcStaticRecordEngine.h"
#include "engine/storage/nxsrBufferManager.h"
#include "engine/storage/nxsrFileHeaderAccess.h"

namespace {

using namespace nx::records;
using namespace nx::storage;

constexpr int32_t kCacheMegabytes = 1536;  // the default limit on a machine with enough memory

// Counts the lines of a file without holding it.
int64_t CountLines(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  int64_t lines = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    lines += std::count(buffer.data(), buffer.data() + in.gcount(), '\n');
  }
  return lines;
}

void BM_ExportWholeProgram(benchmark::State& aState) {
  const auto rows = static_cast<uint32_t>(aState.range(0));
  const int64_t limitMegabytes = aState.range(1);
  const std::string folder = bench::ExportFolder(rows);
  const std::string output = folder + "/out.jsonl", errors = folder + "/err.txt";
  std::vector<std::string> args{"export", "--data-folder", bench::ExportDataFolder(folder), "--output", output};
  if (limitMegabytes > 0) args.insert(args.end(), {"--max-ram", std::to_string(limitMegabytes)});
  bench::ChildRun first = bench::RunCli(args, errors);
  if (first.status != 0) {
    aState.SkipWithError(("export failed: " + first.err).c_str());
    return;
  }
  if (CountLines(output) != rows) {
    aState.SkipWithError("export did not write one document per record");
    return;
  }
  uint64_t peak = first.peakResident, spawner = first.spawnerResident;
  double cpuSeconds = 0;
  for (auto _ : aState) {
    const bench::ChildRun run = bench::RunCli(args, errors);
    if (run.status != 0) {
      aState.SkipWithError(("export failed: " + run.err).c_str());
      break;
    }
    aState.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peakResident);
    spawner = std::max(spawner, run.spawnerResident);
    cpuSeconds += run.cpuSeconds;
  }
  aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations()) * rows);
  aState.counters["peak_rss_MB"] = static_cast<double>(peak) / 1048576.0;
  if (cpuSeconds > 0) aState.counters["cpu_rate"] = static_cast<double>(aState.iterations()) * rows / cpuSeconds;
  aState.counters["spawner_rss_MB"] = static_cast<double>(spawner) / 1048576.0;
  aState.counters["output_MB"] = static_cast<double>(std::filesystem::file_size(output)) / 1048576.0;
  std::filesystem::remove(output);
}

// The table dataset over the client components, as the command line opens it.
template <bool TDocuments>
void DatasetRead(benchmark::State& aState) {
  const auto rows = static_cast<uint32_t>(aState.range(0));
  app::DataFolderOptions options;
  options.path = bench::ExportDataFolder(bench::ExportFolder(rows));
  uint32_t count = 0;
  for (auto _ : aState) {
    std::unique_ptr<app::DataFolder> folder = app::OpenDataFolder(options);
    folder->Database().SetActive(true);
    converter::RecordTable& table = folder->Table();
    table.SetTableName("Customers");
    table.Open();
    size_t bytes = 0;
    count = 0;
    for (table.First(); !table.Eof(); table.Next()) {
      if constexpr (TDocuments) {
        bytes += converter::RecordToJson(table).size();
      } else {
        for (size_t i = 0; i < table.FieldCount(); ++i) bytes += table.Fields(i).AsString().size();
      }
      ++count;
    }
    table.Close();
    benchmark::DoNotOptimize(bytes);
  }
  if (count != rows) aState.SkipWithError("the dataset did not read every record");
  aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations()) * rows);
}

void BM_DatasetFieldTexts(benchmark::State& aState) { DatasetRead<false>(aState); }
void BM_DatasetDocuments(benchmark::State& aState) { DatasetRead<true>(aState); }

// Every record of the table read through a server cursor of a freshly started engine.
uint32_t EngineCursorScan(const std::string& aDataFolder, bool aDefaultIndex) {
  using namespace nx::server;
  TnxServerEngine engine("nxServerEngine1");
  engine.SetMaxRAM(kCacheMegabytes);
  engine.SetTempStoreSize(0);
  engine.Open();
  TnxServerSession* session = nullptr;
  TnxServerDatabase* database = nullptr;
  TnxServerTableCursor* cursor = nullptr;
  if (engine.SessionOpen(session, "", "", "bench", 10000) != 0 ||
      session->DatabaseOpen(database, "Path", aDataFolder, nullptr, nx::server::omReadOnly, nx::server::smShared, 10000) != 0 ||
      database->CursorOpen(cursor, "Customers", "", nx::server::omReadOnly, nx::server::smShared, 10000, false) != 0 ||
      (!aDefaultIndex && cursor->SwitchToIndex("", -1, false) != 0))
    throw std::runtime_error("the table cannot be opened through the engine");
  std::vector<uint8_t> record = cursor->RecordBufferAlloc();
  std::vector<uint8_t> bookmark(cursor->BookmarkSize());
  uint32_t count = 0;
  while (cursor->RecordGetNext(nxltNoLock, record.data()) == 0) {
    if (cursor->GetBookmark(bookmark.data(), static_cast<uint32_t>(bookmark.size())) != 0) break;
    ++count;
  }
  benchmark::DoNotOptimize(record.data());
  return count;
}

void BM_EngineCursorScan(benchmark::State& aState) {
  const auto rows = static_cast<uint32_t>(aState.range(0));
  const std::string dataFolder = bench::ExportDataFolder(bench::ExportFolder(rows));
  uint32_t count = 0;
  for (auto _ : aState) count = EngineCursorScan(dataFolder, aState.range(1) != 0);
  if (count != rows) aState.SkipWithError("the cursor did not read every record");
  aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations()) * rows);
}

// The table file opened read-only with a fresh cache and scanned once in storage order.
uint32_t ScanOnce(const std::string& aPath, uint16_t aRecordLength) {
  TnxBufferManager manager;
  manager.SetMaxRAM(kCacheMegabytes);
  auto file = TnxBaseFile::Alloc(true, aPath, &manager);
  file->OpenFile(omReadOnly, smShareRead, false, false);
  {
    FetchedBlock block0;
    bool readOnly = false;
    if (manager.AddFile(*file, {}, block0, readOnly) != 0) throw std::runtime_error("table not accepted");
  }
  bench::IdSum sum;
  {
    TnxBlockAccess access(*file, nullptr, "", 0);
    TnxStaticRecordEngine engine(bench::kSampleRecordOwner, file->fiEngineVersion, access, access, "Record",
                                 aRecordLength, false);
    TnxRefNr ref = 0;
    engine.Iterate(nullptr, ref, nullptr, &sum, bench::IdSum::Add, nullptr);
    benchmark::DoNotOptimize(sum.total);
  }
  manager.RemoveFile(*file);
  file->CloseFile();
  return sum.count;
}

void BM_StorageOrderScan(benchmark::State& aState) {
  const auto rows = static_cast<uint32_t>(aState.range(0));
  const std::string path = bench::ExportTableFile(bench::ExportFolder(rows));
  RegisterFileHeaderFormats();
  const auto recordLength = static_cast<uint16_t>(bench::ExportRecordFields()->GetRecordLength());
  uint32_t count = 0;
  for (auto _ : aState) count = ScanOnce(path, recordLength);
  if (count != rows) aState.SkipWithError("the scan did not see every record");
  aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations()) * rows);
}

void BM_WriteOutputOnly(benchmark::State& aState) {
  const auto rows = static_cast<uint32_t>(aState.range(0));
  const std::string folder = bench::ExportFolder(rows);
  const std::string output = folder + "/out.jsonl", copy = folder + "/copy.jsonl";
  bench::ChildRun run = bench::RunCli({"export", "--data-folder", bench::ExportDataFolder(folder), "--output", output},
                                      folder + "/err.txt");
  if (run.status != 0) {
    aState.SkipWithError(("export failed: " + run.err).c_str());
    return;
  }
  const auto bytes = static_cast<std::size_t>(std::filesystem::file_size(output));
  std::string piece(1 << 20, ' ');
  {
    std::ifstream in(output, std::ios::binary);
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));  // real document text
  }
  std::filesystem::remove(output);
  for (auto _ : aState) {
    std::FILE* file = std::fopen(copy.c_str(), "wb");
    if (!file) {
      aState.SkipWithError("cannot create the output file");
      break;
    }
    for (std::size_t written = 0; written < bytes; written += piece.size())
      std::fwrite(piece.data(), 1, std::min(piece.size(), bytes - written), file);
    std::fclose(file);
  }
  std::filesystem::remove(copy);
  aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations()) * rows);
  aState.counters["output_MB"] = static_cast<double>(bytes) / 1048576.0;
}

BENCHMARK(BM_ExportWholeProgram)
    ->ArgNames({"records", "max_ram"})
    ->Args({250000, 0})
    ->Args({bench::kRows, 0})
    ->Args({250000, 8})
    ->Args({bench::kRows, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_DatasetFieldTexts)->Arg(bench::kRows)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_DatasetDocuments)->Arg(bench::kRows)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_EngineCursorScan)
    ->ArgNames({"records", "default_index"})
    ->Args({bench::kRows, 1})
    ->Args({bench::kRows, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0.5);
BENCHMARK(BM_WriteOutputOnly)->Arg(250000)->Arg(bench::kRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StorageOrderScan)
    ->Arg(250000)
    ->Arg(bench::kRows)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0.5);

}  // namespace
