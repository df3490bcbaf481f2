// Encoding throughput: document texts and the bulk body of a batch of 500 realistic records
// (20 fields of mixed kinds, some non-ASCII text), in MB/s of JSON produced, beside a
// general-purpose JSON writer producing the same documents.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/converter/json_encoding.h"
#include "app/converter/memory_record_source.h"

namespace {

constexpr int kRecords = 500;
const char* const kTable = "Kundenauftraege";

// Field texts as the dataset gives them: numbers, regional dates, booleans, GUIDs, names with
// accents and other scripts, memos with line breaks and quotes, NULLs.
converter::MemoryTable MakeTable() {
  converter::MemoryTable table;
  table.name = kTable;
  table.fieldNames = {"ID",        "Kundennummer", "Name",     "Vorname",   "Strasse",
                      "PLZ",       "Ort",          "Land",     "Telefon",   "EMail",
                      "Betrag",    "Rabatt",       "Bezahlt",  "Angelegt",  "Geaendert",
                      "Bemerkung", "Kategorie",    "Menge",    "Guid",      "Notiz"};
  const char* names[] = {"M\xC3\xBCller", "Schr\xC3\xB6" "der", "Dvo\xC5\x99\xC3\xA1k",
                         "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2", "O'Brien",
                         "Garc\xC3\xAD" "a", "Smith", "\xE5\xB1\xB1\xE7\x94\xB0"};
  const char* cities[] = {"M\xC3\xBCnchen", "Z\xC3\xBCrich", "Wien", "Praha", "Lyon"};
  for (int i = 1; i <= kRecords; ++i) {
    const std::string n = std::to_string(i);
    std::vector<std::optional<std::string>> row;
    row.push_back(n);
    row.push_back("K-" + std::to_string(100000 + i * 7));
    row.push_back(std::string(names[i % 8]));
    row.push_back(i % 3 ? std::optional<std::string>("Anna-Lena") : std::nullopt);
    row.push_back("Hauptstra\xC3\x9F" "e " + std::to_string(i % 200) + "a");
    row.push_back(std::to_string(10000 + i * 13 % 89999));
    row.push_back(std::string(cities[i % 5]));
    row.push_back("Deutschland");
    row.push_back("+49 (89) 555-" + std::to_string(1000 + i));
    row.push_back("kunde" + n + "@example.org");
    row.push_back(std::to_string(i * 37 % 100000) + "," + std::to_string(i % 100));
    row.push_back(i % 4 ? std::optional<std::string>("0,05") : std::nullopt);
    row.push_back(i % 2 ? "True" : "False");
    row.push_back("31.12.2016 14:05:07");
    row.push_back("02.01.2017");
    row.push_back("Lieferung \"express\" \xE2\x80\x93 bitte vorher anrufen\r\nTor 3 / Rampe");
    row.push_back("A" + std::to_string(i % 9));
    row.push_back(std::to_string(i % 250));
    row.push_back("{3F2504E0-4F89-11D3-9A0C-0305E82C" + std::to_string(1000 + i % 9000) + "}");
    row.push_back(i % 5 ? std::optional<std::string>(
                              "Langer Text mit Umlauten \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F und "
                              "Tabulator\tund Backslash \\ am Ende.")
                        : std::nullopt);
    table.rows.push_back(std::move(row));
  }
  return table;
}

// The same documents as objects of the general-purpose writer (member order kept).
nlohmann::ordered_json MakeDocuments(const converter::MemoryTable& aTable) {
  nlohmann::ordered_json documents = nlohmann::ordered_json::array();
  for (const auto& row : aTable.rows) {
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    for (std::size_t f = 0; f < aTable.fieldNames.size(); ++f) {
      const std::string value = row[f] ? *row[f] : std::string();
      if (converter::IsIdentityField(aTable.fieldNames[f])) {
        document["_id"] = aTable.name + "-" + value;
      } else {
        document[aTable.fieldNames[f]] = value;
      }
    }
    documents.push_back(std::move(document));
  }
  return nlohmann::ordered_json{{"docs", std::move(documents)}};
}

// Our encoder: every record read through the dataset interface, then the batch joined.
void BM_RecordToJsonAndBulkBody(benchmark::State& aState) {
  converter::MemoryRecordSource source({MakeTable()});
  source.SetActive(true);
  source.SetTableName(kTable);
  source.Open();
  std::size_t bytes = 0;
  std::vector<std::string> batch;
  batch.reserve(kRecords);
  // Both writers must produce the same documents.
  for (source.First(); !source.Eof(); source.Next()) batch.push_back(converter::RecordToJson(source));
  if (nlohmann::ordered_json::parse(converter::BulkBody(batch)) != MakeDocuments(MakeTable())) {
    aState.SkipWithError("the encoders disagree");
    return;
  }
  for (auto _ : aState) {
    batch.clear();
    for (source.First(); !source.Eof(); source.Next()) {
      batch.push_back(converter::RecordToJson(source));
    }
    const std::string body = converter::BulkBody(batch);
    bytes += body.size();
    benchmark::DoNotOptimize(body.data());
  }
  aState.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_RecordToJsonAndBulkBody);

// The general-purpose writer's dump of the same documents, built beforehand (its best case).
void BM_GeneralWriterDumpOnly(benchmark::State& aState) {
  const nlohmann::ordered_json body = MakeDocuments(MakeTable());
  std::size_t bytes = 0;
  for (auto _ : aState) {
    const std::string text = body.dump();
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  aState.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_GeneralWriterDumpOnly);

// The general-purpose writer building the same documents from the dataset and dumping them.
void BM_GeneralWriterBuildAndDump(benchmark::State& aState) {
  converter::MemoryRecordSource source({MakeTable()});
  source.SetActive(true);
  source.SetTableName(kTable);
  source.Open();
  std::size_t bytes = 0;
  for (auto _ : aState) {
    nlohmann::ordered_json documents = nlohmann::ordered_json::array();
    for (source.First(); !source.Eof(); source.Next()) {
      nlohmann::ordered_json document = nlohmann::ordered_json::object();
      for (std::size_t f = 0; f < source.FieldCount(); ++f) {
        converter::RecordField& field = source.Fields(f);
        const std::string name = field.FieldName();
        if (converter::IsIdentityField(name)) {
          document["_id"] = source.TableName() + "-" + field.AsString();
        } else {
          document[name] = field.AsString();
        }
      }
      documents.push_back(std::move(document));
    }
    const std::string text = nlohmann::ordered_json{{"docs", std::move(documents)}}.dump();
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  aState.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_GeneralWriterBuildAndDump);

}  // namespace
