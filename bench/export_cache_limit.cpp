// The whole program under a small block cache: `ostrivel5to6-cli export --max-ram 8` of a data
// folder many times larger than 8 MB, run as a child process, against the same export with the
// machine's default limit (which holds the whole table). The two runs alternate within every
// iteration, so that both see the same load on the machine.
//
// The fixed overhead of the program (code, libraries, locale data, buffers: everything but the
// cache) is measured as the peak resident memory of the same command on a folder of
// kSmallRows records, far less than the limit.
//
// Counters (megabytes where named _MB):
//   limit_MB             the --max-ram value
//   overhead_MB          peak resident memory of the export of the small folder
//   peak_rss_MB          peak resident memory of the limited export (largest of its runs)
//   excess_MB            peak_rss_MB - limit_MB - overhead_MB: <= 0 means within the bound
//   default_peak_rss_MB  peak resident memory with the default limit
//   spawner_rss_MB       this process's resident size at the spawns: a floor under the peaks
//                        (see export_run.h)
//   limited_rate         records/s with the small limit (also items_per_second)
//   default_rate         records/s with the default limit
//   rate_ratio           limited_rate / default_rate (the goal: at least 0.8)
//   cpu_ratio            the same by the children's CPU time (user and system), less
//                        sensitive to the load of a shared machine
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "bench/export_run.h"

namespace {

constexpr uint32_t kLargeRows = 500000;  // about 75 MB of records
constexpr uint32_t kSmallRows = 2000;    // about 0.3 MB
constexpr int kLimitMegabytes = 8;

std::vector<std::string> ExportArgs(const std::string& aFolder, const std::string& aOutput, bool aLimited) {
  std::vector<std::string> args{"export", "--data-folder", bench::ExportDataFolder(aFolder), "--output", aOutput};
  if (aLimited) args.insert(args.end(), {"--max-ram", std::to_string(kLimitMegabytes)});
  return args;
}

uint64_t FolderBytes(const std::string& aFolder) {
  uint64_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(bench::ExportDataFolder(aFolder)))
    bytes += entry.file_size();
  return bytes;
}

void BM_ExportCacheLimit(benchmark::State& aState) {
  const std::string small = bench::ExportFolder(kSmallRows), large = bench::ExportFolder(kLargeRows);
  const std::string output = large + "/out.jsonl", errors = large + "/err.txt";

  // The overhead, and one untimed run of each kind to warm the page cache.
  const bench::ChildRun overhead = bench::RunCli(ExportArgs(small, output, true), errors);
  const bench::ChildRun warmLimited = bench::RunCli(ExportArgs(large, output, true), errors);
  const bench::ChildRun warmDefault = bench::RunCli(ExportArgs(large, output, false), errors);
  for (const bench::ChildRun* run : {&overhead, &warmLimited, &warmDefault}) {
    if (run->status != 0) {
      aState.SkipWithError(("export failed: " + run->err).c_str());
      return;
    }
  }

  uint64_t limitedPeak = warmLimited.peakResident, defaultPeak = warmDefault.peakResident;
  uint64_t spawner = std::max({overhead.spawnerResident, warmLimited.spawnerResident, warmDefault.spawnerResident});
  double limitedSeconds = 0, defaultSeconds = 0, limitedCpu = 0, defaultCpu = 0;
  bool limitedFirst = true;
  for (auto _ : aState) {
    bench::ChildRun limited, unlimited;
    if (limitedFirst) {
      limited = bench::RunCli(ExportArgs(large, output, true), errors);
      unlimited = bench::RunCli(ExportArgs(large, output, false), errors);
    } else {
      unlimited = bench::RunCli(ExportArgs(large, output, false), errors);
      limited = bench::RunCli(ExportArgs(large, output, true), errors);
    }
    limitedFirst = !limitedFirst;
    if (limited.status != 0 || unlimited.status != 0) {
      aState.SkipWithError(("export failed: " + limited.err + unlimited.err).c_str());
      break;
    }
    aState.SetIterationTime(limited.seconds);
    limitedSeconds += limited.seconds;
    defaultSeconds += unlimited.seconds;
    limitedCpu += limited.cpuSeconds;
    defaultCpu += unlimited.cpuSeconds;
    limitedPeak = std::max(limitedPeak, limited.peakResident);
    defaultPeak = std::max(defaultPeak, unlimited.peakResident);
    spawner = std::max({spawner, limited.spawnerResident, unlimited.spawnerResident});
  }
  std::filesystem::remove(output);

  const double mb = 1048576.0;
  const double records = static_cast<double>(aState.iterations()) * kLargeRows;
  aState.SetItemsProcessed(static_cast<int64_t>(records));
  aState.counters["folder_MB"] = static_cast<double>(FolderBytes(large)) / mb;
  aState.counters["limit_MB"] = kLimitMegabytes;
  aState.counters["overhead_MB"] = static_cast<double>(overhead.peakResident) / mb;
  aState.counters["peak_rss_MB"] = static_cast<double>(limitedPeak) / mb;
  aState.counters["excess_MB"] =
      (static_cast<double>(limitedPeak) - static_cast<double>(overhead.peakResident)) / mb - kLimitMegabytes;
  aState.counters["default_peak_rss_MB"] = static_cast<double>(defaultPeak) / mb;
  aState.counters["spawner_rss_MB"] = static_cast<double>(spawner) / mb;
  if (limitedSeconds > 0 && defaultSeconds > 0) {
    aState.counters["limited_rate"] = records / limitedSeconds;
    aState.counters["default_rate"] = records / defaultSeconds;
    aState.counters["rate_ratio"] = defaultSeconds / limitedSeconds;
  }
  if (limitedCpu > 0 && defaultCpu > 0) aState.counters["cpu_ratio"] = defaultCpu / limitedCpu;
}

BENCHMARK(BM_ExportCacheLimit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
