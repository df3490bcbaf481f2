// bench_e2e_folder DIR RECORDS: writes a data folder of RECORDS records for the end-to-end
// comparison (bench/e2e/run): Customers with 60 % of them, Orders with 30 %, and ten small
// tables Region01..Region10 sharing the rest, every record of the export benchmark's realistic
// mix of field types (bench_tables.h). The same RECORDS gives the same files.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <random>
#include <string>

#include "bench/bench_tables.h"

namespace {

void WriteTable(const std::filesystem::path& aPath, uint32_t aRows, std::mt19937& aRandom) {
  testkit::SampleTable table;
  table.fields = bench::ExportFields();
  table.blockSize = bench::kExportBlockSize;
  table.rows.reserve(aRows);
  for (uint32_t i = 0; i < aRows; ++i) table.rows.push_back(bench::MakeExportRow(aRandom, static_cast<int32_t>(i + 1)));
  testkit::WriteSampleTable(aPath, table);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_e2e_folder DIR RECORDS\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const long records = std::atol(argv[2]);
  if (records < 100) {
    std::fprintf(stderr, "RECORDS must be at least 100\n");
    return 2;
  }
  try {
    std::filesystem::create_directories(folder);
    std::mt19937 random(bench::kSeed);
    const auto total = static_cast<uint32_t>(records);
    const uint32_t customers = total / 10 * 6, orders = total / 10 * 3;
    WriteTable(folder / "Customers.nx1", customers, random);
    WriteTable(folder / "Orders.nx1", orders, random);
    const uint32_t rest = total - customers - orders;
    for (uint32_t i = 0; i < 10; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Region%02u.nx1", i + 1);
      WriteTable(folder / name, rest / 10 + (i < rest % 10 ? 1 : 0), random);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
