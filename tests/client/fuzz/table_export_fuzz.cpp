// Fuzz target: a damaged table file read the whole way, as export reads it. The input is the file
// T.nx1 of a data folder; the folder is opened through the client components with a fresh engine
// and every record of the table is turned into its document. Any input must end in documents or
// in one of the documented errors (the engine's, the client's, a field text's); anything else
// (another exception, a crash, a read outside memory under the sanitizers, a hang) is a fault.
//
// Seeds are tables written by testkit: a static table with a composite default index and a field
// of most kinds (strings, numbers, dates, a GUID, a memo BLOB), and a table of the variable record
// engine without indices, each also enciphered (sealed with the password the target gives, or
// with the default key).
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/converter/json_encoding.h"
#include "app/data_folder/data_folder.h"
#include "client/nxdbFieldText.h"
#include "engine/errors/nxllDatabaseError.h"
#include "engine/errors/nxllException.h"
#include "testkit/sample_table.h"

namespace {

using namespace nx::structure;

// The data folder every input is written into (made once, removed at exit).
char gFolder[] = "/tmp/nx-table-export-fuzz-XXXXXX";

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(gFolder, ignored);
}

std::string Folder() {
  static const bool made = [] {
    if (!mkdtemp(gFolder)) std::abort();
    std::atexit(RemoveFolder);
    return true;
  }();
  (void)made;
  return gFolder;
}

std::vector<uint8_t> ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ExportTable() {
  app::DataFolderOptions options;
  options.path = Folder();
  options.maxRamMegabytes = 4;
  options.tablePasswords = {"fuzz"};  // seeds sealed with it are read through their enciphered blocks
  std::unique_ptr<app::DataFolder> folder = app::OpenDataFolder(options);
  folder->Database().SetActive(true);
  converter::RecordTable& table = folder->Table();
  table.SetTableName("T");
  table.Open();
  // A damaged index may lead round in a circle; a bounded walk keeps the target from hanging
  // on it (the seeds hold far fewer records).
  int records = 0;
  for (table.First(); !table.Eof() && records < 100000; table.Next(), ++records)
    converter::RecordToJson(table);
  table.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  {
    std::ofstream out(Folder() + "/T.nx1", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(aData), static_cast<std::streamsize>(aSize));
    if (!out) std::abort();
  }
  try {
    ExportTable();
  } catch (const nx::errors::EnxBaseException&) {
  } catch (const nx::errors::EnxDatabaseError&) {
  } catch (const nxdb::EConvertError&) {
  } catch (const nxdb::EBcdOverflowError&) {
  }
  return 0;
}

extern "C" size_t NxFuzzSeed(std::vector<std::vector<uint8_t>>* aSeeds) {
  const std::string path = Folder() + "/seed.nx1";
  {
    testkit::SampleTable t;
    t.fields = {{"Id", nxtInt32},      {"Name", nxtShortString, 16}, {"City", nxtNullString, 12},
                {"Amount", nxtDouble}, {"Price", nxtCurrency},       {"Total", nxtBCD},
                {"Born", nxtDate},     {"Seen", nxtDateTime},        {"Token", nxtGuid},
                {"Note", nxtBlobMemo}, {"Wide", nxtWideString, 8},   {"Flag", nxtBoolean}};
    t.defaultKeyFields = {2, 0};
    for (int32_t i = 0; i < 40; ++i) {
      t.rows.push_back({testkit::Int32Value(i), testkit::ShortStringValue("name " + std::to_string(i)),
                        i % 5 == 0 ? std::nullopt : testkit::NullStringValue("city" + std::to_string(i % 3)),
                        testkit::DoubleValue(i * 1.25), testkit::ScaledValue(i * 12345), testkit::ScaledValue(-i * 7),
                        testkit::DateValue(1990 + i % 30, 1 + i % 12, 1 + i % 28),
                        testkit::DateTimeValue(2020, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0),
                        testkit::GuidValue("{D51AF5EB-E957-4301-BD34-0695A6A0A082}"),
                        i % 4 == 0 ? std::nullopt : testkit::MemoValue(std::string(static_cast<std::size_t>(i * 30), 'm')),
                        testkit::WideStringValue(u"w\u00e9"), testkit::BoolValue(static_cast<uint8_t>(i % 3))});
    }
    testkit::WriteSampleTable(path, t);
    aSeeds->push_back(ReadFile(path));
    // The same table enciphered, sealed with the password the target gives.
    t.encrypted = true;
    t.password = u"fuzz";
    testkit::WriteSampleTable(path, t);
    aSeeds->push_back(ReadFile(path));
  }
  {
    testkit::SampleTable t;
    t.fields = {{"Id", nxtInt32}, {"Text", nxtShortString, 60}, {"Count", nxtInt16}};
    t.variableRecords = true;
    t.indices = false;
    for (int32_t i = 0; i < 60; ++i)
      t.rows.push_back({testkit::Int32Value(i), testkit::ShortStringValue(std::string(1 + i % 50, 'a' + i % 26)),
                        i % 5 == 0 ? std::nullopt : testkit::SampleValue(std::vector<uint8_t>{uint8_t(i), 0})});
    testkit::WriteSampleTable(path, t);
    aSeeds->push_back(ReadFile(path));
    // Enciphered with the default key.
    t.encrypted = true;
    testkit::WriteSampleTable(path, t);
    aSeeds->push_back(ReadFile(path));
  }
  std::filesystem::remove(path);
  return aSeeds->size();
}
