// bench_e2e_folder DIR RECORDS [CHANGED_PERCENT]: writes a data folder of RECORDS records for
// the end-to-end comparison (bench/e2e/run): Customers with 60 % of them, Orders with 30 %, and
// ten small tables Region01..Region10 sharing the rest, every record of the export benchmark's
// realistic mix of field types (bench_tables.h). The same RECORDS gives the same files.
//
// With CHANGED_PERCENT (1 to 50), the same folder days later, for bench/e2e/update: that share
// of each table's records has changed, three in five of them in their Name, one in five deleted
// and one in five joined by a new record (with an id after the table's last); every other record
// is as without it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_tables.h"

namespace {

void WriteTable(const std::filesystem::path& aPath, uint32_t aRows, std::mt19937& aRandom, uint32_t aChangedPercent) {
  testkit::SampleTable table;
  table.fields = bench::ExportFields();
  table.blockSize = bench::kExportBlockSize;
  table.rows.reserve(aRows);
  for (uint32_t i = 0; i < aRows; ++i) table.rows.push_back(bench::MakeExportRow(aRandom, static_cast<int32_t>(i + 1)));
  if (aChangedPercent > 0) {
    // Every (100 / CHANGED_PERCENT)th record changes; new records come from a generator of their
    // own, so that the records of the later tables stay as they were.
    const uint32_t every = 100 / aChangedPercent;
    std::mt19937 added(aRows);
    std::vector<testkit::SampleRow> rows;
    rows.reserve(aRows + aRows / every / 5 + 1);
    int32_t nextId = static_cast<int32_t>(aRows) + 1;
    for (uint32_t i = 0; i < aRows; ++i) {
      if (i % every != every / 2) {
        rows.push_back(std::move(table.rows[i]));
        continue;
      }
      switch ((i / every) % 5) {
        case 3:  // deleted
          break;
        case 4:  // kept, and a new record
          rows.push_back(std::move(table.rows[i]));
          rows.push_back(bench::MakeExportRow(added, nextId++));
          break;
        default:  // its Name changed
          table.rows[i][1] = testkit::ShortStringValue("changed " + std::to_string(i));
          rows.push_back(std::move(table.rows[i]));
          break;
      }
    }
    table.rows = std::move(rows);
  }
  testkit::WriteSampleTable(aPath, table);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: bench_e2e_folder DIR RECORDS [CHANGED_PERCENT]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const long records = std::atol(argv[2]);
  if (records < 100) {
    std::fprintf(stderr, "RECORDS must be at least 100\n");
    return 2;
  }
  const long changed = argc == 4 ? std::atol(argv[3]) : 0;
  if (argc == 4 && (changed < 1 || changed > 50)) {
    std::fprintf(stderr, "CHANGED_PERCENT must be from 1 to 50\n");
    return 2;
  }
  const auto changedPercent = static_cast<uint32_t>(changed);
  try {
    std::filesystem::create_directories(folder);
    std::mt19937 random(bench::kSeed);
    const auto total = static_cast<uint32_t>(records);
    const uint32_t customers = total / 10 * 6, orders = total / 10 * 3;
    WriteTable(folder / "Customers.nx1", customers, random, changedPercent);
    WriteTable(folder / "Orders.nx1", orders, random, changedPercent);
    const uint32_t rest = total - customers - orders;
    for (uint32_t i = 0; i < 10; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Region%02u.nx1", i + 1);
      WriteTable(folder / name, rest / 10 + (i < rest % 10 ? 1 : 0), random, changedPercent);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
