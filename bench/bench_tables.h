// The tables the benchmarks read, written the same way for every benchmark.
//
// The scan table: 1,000,000 rows of seven fields (Int32, ShortString[40], Double, Int32,
// ShortString[30], Int32, Int32; 100-byte records) from a fixed random sequence, so that the
// engine's table files and the SQLite databases beside them hold the same rows. MakeRow gives
// row i of that sequence when called in order with one generator seeded with kSeed.
//
// The export folder: a data folder of one sample table (testkit::WriteSampleTable) with a
// realistic mix of field types (numbers, money, dates, strings of varying length, booleans,
// GUIDs and NULLs), written once under the build tree and reused by later runs.
//
// Everything throws std::runtime_error when a file cannot be written.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/records/nxrcRecordEngine.h"
#include "engine/structure/nxsdFieldsDescriptor.h"
#include "testkit/sample_table.h"

namespace bench {

// Steps through every row aQuery answers from the scan table's SQLite twin (its seven columns in
// table order), reading each column as a client would; returns the number of rows.
inline uint32_t SqliteReadRows(sqlite3* aDb, const char* aQuery) {
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(aDb, aQuery, -1, &select, nullptr);
  int64_t total = 0, bytes = 0;
  uint32_t rows = 0;
  while (sqlite3_step(select) == SQLITE_ROW) {
    total += sqlite3_column_int(select, 0);
    bytes += sqlite3_column_bytes(select, 1);
    benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
    benchmark::DoNotOptimize(sqlite3_column_double(select, 2));
    total += sqlite3_column_int(select, 3);
    benchmark::DoNotOptimize(sqlite3_column_text(select, 4));
    total += sqlite3_column_int(select, 5) + sqlite3_column_int(select, 6);
    ++rows;
  }
  sqlite3_finalize(select);
  benchmark::DoNotOptimize(total + bytes);
  return rows;
}

// What each scan does with a record: sums the Id field (the record's first four bytes), so that
// every record is looked at. Add is the record engines' iterator callback, aCookie the IdSum.
struct IdSum {
  int64_t total = 0;
  uint32_t count = 0;
  void Take(const uint8_t* aRecord) {
    int32_t id;
    std::memcpy(&id, aRecord, 4);
    total += id;
    ++count;
  }
  static nx::records::TnxRecordIteratorResult Add(void* aCookie, nx::records::TnxRefNr, const uint8_t* aRecord) {
    static_cast<IdSum*>(aCookie)->Take(aRecord);
    return nx::records::rirContinue;
  }
};

inline constexpr uint32_t kRows = 1000000;
inline constexpr uint32_t kBlockSize = 65536;
inline constexpr uint32_t kSeed = 42;

// A temporary folder under /tmp, removed with everything in it when the object goes.
class ScratchFolder {
public:
  explicit ScratchFolder(const char* aPrefix) {
    std::string pattern = std::string("/tmp/") + aPrefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

// ---- the scan table -------------------------------------------------------------------------

struct Row {
  int32_t id;
  std::string name;
  double amount;
  int32_t quantity;
  std::string city;
  int32_t code;
  int32_t flags;
};

inline Row MakeRow(std::mt19937& aRandom, int32_t aId) {
  static const char* kCities[] = {"Lviv", "Ternopil", "Rivne", "Lutsk", "Chernivtsi", "Ivano-Frankivsk", "Uzhhorod"};
  const int nameLength = 6 + static_cast<int>(aRandom() % 30);
  std::string name;
  for (int i = 0; i < nameLength; ++i) name.push_back(static_cast<char>('a' + aRandom() % 26));
  return Row{aId, name, static_cast<double>(aRandom() % 1000000) / 100.0, static_cast<int32_t>(aRandom() % 500),
             kCities[aRandom() % 7], static_cast<int32_t>(aRandom()), static_cast<int32_t>(aRandom() % 4)};
}

// The fields: Int32, ShortString[40], Double, Int32, ShortString[30], Int32, Int32 (100 bytes).
inline std::unique_ptr<nx::structure::TnxFieldsDescriptor> MakeFields() {
  using namespace nx::structure;
  auto fields = std::make_unique<TnxFieldsDescriptor>();
  fields->AddField("Id", "", nxtInt32, 0, 0, false);
  fields->AddField("Name", "", nxtShortString, 40, 0, false);
  fields->AddField("Amount", "", nxtDouble, 0, 0, false);
  fields->AddField("Quantity", "", nxtInt32, 0, 0, false);
  fields->AddField("City", "", nxtShortString, 30, 0, false);
  fields->AddField("Code", "", nxtInt32, 0, 0, false);
  fields->AddField("Flags", "", nxtInt32, 0, 0, false);
  fields->UpdateSetupAndOffsets();
  return fields;
}

// aRow as a record buffer of aFields (aRecord holds the record length).
inline void Encode(const nx::structure::TnxFieldsDescriptor& aFields, const Row& aRow, std::vector<uint8_t>& aRecord) {
  aFields.InitRecord(aRecord.data());
  uint8_t value[64];
  auto put = [&](int32_t aField, const void* aBytes, size_t aCount) {
    std::memset(value, 0, sizeof value);
    std::memcpy(value, aBytes, aCount);
    aFields.SetRecordField(aField, aRecord.data(), value);
  };
  auto putText = [&](int32_t aField, const std::string& aText) {
    uint8_t text[64] = {static_cast<uint8_t>(aText.size())};
    std::memcpy(text + 1, aText.data(), aText.size());
    put(aField, text, aText.size() + 1);
  };
  put(0, &aRow.id, 4);
  putText(1, aRow.name);
  put(2, &aRow.amount, 8);
  put(3, &aRow.quantity, 4);
  putText(4, aRow.city);
  put(5, &aRow.code, 4);
  put(6, &aRow.flags, 4);
}

// Calls aVisit(record buffer, row) for the kRows rows in order (ids 1..kRows).
template <class Visit>
void ForEachRecord(const nx::structure::TnxFieldsDescriptor& aFields, Visit aVisit) {
  std::vector<uint8_t> record(aFields.GetRecordLength());
  std::mt19937 random(kSeed);
  for (uint32_t i = 0; i < kRows; ++i) {
    const Row row = MakeRow(random, static_cast<int32_t>(i + 1));
    Encode(aFields, row, record);
    aVisit(record, row);
  }
}

// The same rows as an SQLite table rows(id, name, amount, quantity, city, code, flags), with an
// index rows_city_code on (city, code) when aCityCodeIndex (then ANALYZEd).
inline void WriteSqliteRows(const std::string& aPath, bool aCityCodeIndex) {
  sqlite3* db = nullptr;
  if (sqlite3_open(aPath.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot create " + aPath);
  }
  sqlite3_exec(db,
               "CREATE TABLE rows(id INTEGER, name TEXT, amount REAL, quantity INTEGER, city TEXT, code INTEGER, "
               "flags INTEGER); BEGIN;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO rows VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
  std::mt19937 random(kSeed);
  for (uint32_t i = 0; i < kRows; ++i) {
    const Row row = MakeRow(random, static_cast<int32_t>(i + 1));
    sqlite3_bind_int(insert, 1, row.id);
    sqlite3_bind_text(insert, 2, row.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, row.amount);
    sqlite3_bind_int(insert, 4, row.quantity);
    sqlite3_bind_text(insert, 5, row.city.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 6, row.code);
    sqlite3_bind_int(insert, 7, row.flags);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  if (aCityCodeIndex)
    sqlite3_exec(db, "CREATE INDEX rows_city_code ON rows(city, code); ANALYZE;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// ---- the export folder ------------------------------------------------------------------------

// Sample tables store their records under this owner ID, in the record section "Record".
inline constexpr int32_t kSampleRecordOwner = 3;
inline constexpr uint32_t kExportBlockSize = 16384;

inline std::vector<testkit::SampleField> ExportFields() {
  using namespace nx::structure;
  return {{"Id", nxtInt32},         {"Name", nxtShortString, 40}, {"City", nxtNullString, 24},
          {"Amount", nxtDouble},    {"Price", nxtCurrency},       {"Quantity", nxtInt16},
          {"Born", nxtDate},        {"Updated", nxtDateTime},     {"Active", nxtBoolean},
          {"Token", nxtGuid},       {"Rate", nxtSingle},          {"Serial", nxtInt64}};
}

// The record layout of the export table.
inline std::unique_ptr<nx::structure::TnxFieldsDescriptor> ExportRecordFields() {
  auto fields = std::make_unique<nx::structure::TnxFieldsDescriptor>();
  for (const testkit::SampleField& f : ExportFields()) fields->AddField(f.name, "", f.type, f.units, f.decimals, false);
  fields->UpdateSetupAndOffsets();
  return fields;
}

inline testkit::SampleRow MakeExportRow(std::mt19937& aRandom, int32_t aId) {
  static const char* kCities[] = {"Lviv", "Ternopil", "Rivne", "Lutsk", "Chernivtsi", "Ivano-Frankivsk", "Uzhhorod"};
  const int nameLength = 6 + static_cast<int>(aRandom() % 30);
  std::string name;
  for (int i = 0; i < nameLength; ++i) name.push_back(static_cast<char>('a' + aRandom() % 26));
  char guid[40];
  std::snprintf(guid, sizeof guid, "{%08X-%04X-%04X-%04X-%04X%08X}", static_cast<unsigned>(aRandom()),
                static_cast<unsigned>(aRandom() & 0xFFFF), static_cast<unsigned>(0x4000 | (aRandom() & 0x0FFF)),
                static_cast<unsigned>(0x8000 | (aRandom() & 0x3FFF)), static_cast<unsigned>(aRandom() & 0xFFFF),
                static_cast<unsigned>(aRandom()));
  const uint32_t pick = aRandom();
  int16_t quantity = static_cast<int16_t>(pick % 500);
  std::vector<uint8_t> quantityBytes(2);
  std::memcpy(quantityBytes.data(), &quantity, 2);
  return {testkit::Int32Value(aId),
          testkit::ShortStringValue(name),
          pick % 11 == 0 ? std::nullopt : testkit::NullStringValue(kCities[aRandom() % 7]),
          testkit::DoubleValue(static_cast<double>(aRandom() % 10000000) / 100.0),
          testkit::ScaledValue(static_cast<int64_t>(aRandom() % 100000000)),
          testkit::SampleValue(quantityBytes),
          testkit::DateValue(1940 + static_cast<int>(aRandom() % 80), 1 + static_cast<int>(aRandom() % 12),
                             1 + static_cast<int>(aRandom() % 28)),
          pick % 7 == 0 ? std::nullopt
                        : testkit::DateTimeValue(2000 + static_cast<int>(aRandom() % 25), 1 + static_cast<int>(aRandom() % 12),
                                                 1 + static_cast<int>(aRandom() % 28), static_cast<int>(aRandom() % 24),
                                                 static_cast<int>(aRandom() % 60), static_cast<int>(aRandom() % 60)),
          testkit::BoolValue(static_cast<uint8_t>(pick & 1)),
          testkit::GuidValue(guid),
          testkit::SingleValue(static_cast<float>(aRandom() % 1000) / 8.0f),
          testkit::Int64Value(static_cast<int64_t>(aRandom()) * 100003)};
}

// The data folder <build>/bench-data/export-<aRows> with the table Customers of aRows rows;
// written when missing (a complete folder is marked by the file "complete"), else reused.
inline std::string ExportFolder(uint32_t aRows) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(NX_BINARY_DIR) / "bench-data" / ("export-" + std::to_string(aRows));
  if (fs::exists(folder / "complete")) return folder.string();
  fs::remove_all(folder);
  fs::create_directories(folder / "data");
  testkit::SampleTable table;
  table.fields = ExportFields();
  table.blockSize = kExportBlockSize;
  table.rows.reserve(aRows);
  std::mt19937 random(kSeed);
  for (uint32_t i = 0; i < aRows; ++i) table.rows.push_back(MakeExportRow(random, static_cast<int32_t>(i + 1)));
  testkit::WriteSampleTable(folder / "data" / "Customers.nx1", table);
  std::FILE* marker = std::fopen((folder / "complete").c_str(), "w");
  if (!marker) throw std::runtime_error("cannot write in " + folder.string());
  std::fclose(marker);
  return folder.string();
}

// The data folder inside an export folder, and the one table file in it.
inline std::string ExportDataFolder(const std::string& aExportFolder) { return aExportFolder + "/data"; }
inline std::string ExportTableFile(const std::string& aExportFolder) { return aExportFolder + "/data/Customers.nx1"; }

}  // namespace bench
