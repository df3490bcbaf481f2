// BLOBs of table files written by an independent writer, read in place: the segmented engine's
// empty, inline, data and index roots (Letters, and the version 1 file Stock) and the simple
// engine's memo over two blocks (Clips). The expected texts are the documents the converter must
// produce from these tables.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "blob_test_support.h"
#include "engine/records/nxrcRecordEngine.h"
#include "engine/structure/nxsdDataDictionary.h"
#include "platform/codepage.h"
#include "engine/storage/nxsrStreamEngine.h"

namespace blob_test {
namespace {

// Reads BLOB fields out of finished table files and compares their text with the documents stored
// beside them. For each case the test loads the dictionary from the table's own stream, builds the
// blob and record engines from it, collects all records and looks up each one's document by table
// name and ID. The BLOB is read whole and again in pieces, then converted with the field's code
// page. The counts at the end make sure that no document was passed over.
const std::string kFixtures = std::string(NX_FIXTURES_DIR);

// How a BLOB field's bytes become text: a code page, or UTF-16 for wide memos.
struct BlobField {
  std::string name;
  uint32_t codePage;  // platform::kCpUtf16LE for wide memos
};

// The folder holds both the table, under "data/", and "expected.jsonl". Two tables can share a
// folder, so the document file may also describe records of other tables.
struct FixtureCase {
  std::string folder;
  std::string table;
  std::vector<BlobField> fields;
};

// Lines without an "_id" are skipped, and a repeated "_id" keeps the last document. A file that
// cannot be opened gives an empty map, which the test's final check turns into a failure.
std::map<std::string, nlohmann::json> ExpectedDocuments(const std::string& aCase) {
  std::map<std::string, nlohmann::json> documents;
  std::ifstream in(kFixtures + "/" + aCase + "/expected.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    auto document = nlohmann::json::parse(line);
    if (document.contains("_id")) documents[document["_id"].get<std::string>()] = document;
  }
  return documents;
}

std::string Text(const std::vector<uint8_t>& aBytes, uint32_t aCodePage) {
  if (aCodePage == nx::platform::kCpUtf16LE) {
    std::u16string text;
    // Joins each pair of bytes with the low one first, so 0x41 0x04 becomes 0x0441. An odd byte at
    // the end is left out.
    for (size_t i = 0; i + 1 < aBytes.size(); i += 2) text.push_back(static_cast<char16_t>(aBytes[i] | aBytes[i + 1] << 8));
    return nx::platform::Utf16ToUtf8(text);
  }
  return nx::platform::MultiByteToUtf8(aCodePage, std::string_view(reinterpret_cast<const char*>(aBytes.data()), aBytes.size()),
                                       "test");
}

class BlobFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(BlobFixtureTest, BlobTextsMatchTheExpectedDocuments) {
  const FixtureCase& c = GetParam();
  const std::string path = kFixtures + "/" + c.folder + "/data/" + c.table + ".nx1";
  OpenedFiles files({path});

  auto streams = TnxBaseStreamEngine::CreateEngine(files.Access());
  std::vector<uint8_t> stored;
  ASSERT_EQ(streams->ReadNamedStream("DICT", stored), 0u);
  nx::structure::TnxDataDictionary dictionary;
  nx::structure::TnxMemoryInputStream input(stored);
  dictionary.ReadFromStream(input, c.table);
  // The signature is taken from the file's header, not from the dictionary stream, and has to be
  // set before the dictionary is made read-only.
  dictionary.HeaderSignature.assign(files.Access().File().fiHeaderSignature.begin(),
                                    files.Access().File().fiHeaderSignature.end());
  dictionary.MakeReadOnly();

  auto engine = TnxBaseBlobEngine::CreateEngine(dictionary, files.List());
  ASSERT_NE(engine, nullptr);
  auto records = nx::records::CreateRecordEngine(*dictionary.tdRecordDescriptor, dictionary, files.Access(),
                                                 files.Access());
  const auto& fields = dictionary.Fields();
  const int32_t idField = fields.GetFieldFromName("ID");
  ASSERT_GE(idField, 0);

  struct Collected {
    std::vector<std::vector<uint8_t>> records;
    size_t length;
    // Static because the iterator takes a plain function and hands the object back through the
    // cookie. Each record is copied, so it can be used after the iteration.
    static nx::records::TnxRecordIteratorResult Add(void* aCookie, nx::records::TnxRefNr, const uint8_t* aRecord) {
      auto* self = static_cast<Collected*>(aCookie);
      self->records.emplace_back(aRecord, aRecord + self->length);
      return nx::records::rirContinue;
    }
  } collected{{}, records->RecordLength()};
  nx::records::TnxRefNr stop = 0;
  records->Iterate(nullptr, stop, nullptr, &collected, &Collected::Add, nullptr);

  const auto expected = ExpectedDocuments(c.folder);
  size_t checked = 0, nonEmpty = 0;
  for (const auto& record : collected.records) {
    uint8_t id[4] = {};
    bool isNull = false;
    fields.GetRecordField(idField, record.data(), id, isNull);
    const std::string docId = c.table + "-" + std::to_string(LoadI32(id));
    const auto document = expected.find(docId);
    if (document == expected.end()) continue;  // deleted records have no document
    for (const auto& field : c.fields) {
      SCOPED_TRACE(docId + " " + field.name);
      const int32_t number = fields.GetFieldFromName(field.name);
      ASSERT_GE(number, 0);
      uint8_t value[8] = {};
      fields.GetRecordField(number, record.data(), value, isNull);
      // A null field counts as BLOB number 0. Nothing is read for it, and its text must then be
      // the empty string in the document.
      const int64_t blobNr = isNull ? 0 : LoadI64(value);
      std::vector<uint8_t> bytes;
      if (blobNr != 0) {
        uint32_t length = 0;
        ASSERT_EQ(engine->GetBlobLength(blobNr, {}, length), 0u);
        const auto whole = ReadRange(*engine, blobNr, 0, length);
        ASSERT_EQ(whole.result, 0u);
        bytes = whole.bytes;
        EXPECT_EQ(bytes.size(), length);
        // Pieces of 1000 bytes at odd offsets give the same bytes.
        std::vector<uint8_t> pieces = ReadRange(*engine, blobNr, 0, 333).bytes;
        // The steps start at 333, so the pieces do not line up with round offsets. A BLOB of 2500
        // bytes is read as 333, 1000, 1000 and 167; one of 333 bytes or less never enters the
        // loop.
        for (uint32_t at = 333; at < length; at += 1000) {
          const auto piece = ReadRange(*engine, blobNr, at, 1000).bytes;
          pieces.insert(pieces.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(pieces, bytes);
      }
      EXPECT_EQ(Text(bytes, field.codePage), document->second[field.name].get<std::string>());
      ++checked;
      if (!bytes.empty()) ++nonEmpty;
    }
  }
  // The loop above walks only the table's records, so a document whose record was never delivered
  // would go unnoticed without this count. It takes the documents whose key starts with the
  // table's name and a hyphen, times the fields: three checks per document for Letters, one for
  // Clips.
  EXPECT_EQ(checked, c.fields.size() * std::count_if(expected.begin(), expected.end(), [&](const auto& aEntry) {
                       return aEntry.first.rfind(c.table + "-", 0) == 0;
                     }));
  // Guards against a run in which no document was found or each BLOB came back empty, which the
  // comparisons alone could let through.
  EXPECT_GT(nonEmpty, 0u);
}

// The table name becomes the suffix of the test name, so it has to be unique in this list and made
// of characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, BlobFixtureTest,
    ::testing::Values(FixtureCase{"blobs", "Letters", {{"Body", 1251}, {"Wide", nx::platform::kCpUtf16LE}, {"Payload", 1252}}},
                      FixtureCase{"blobs", "Clips", {{"Text", 1252}}},
                      FixtureCase{"legacy", "Stock", {{"Remark", 1252}}}),
    [](const auto& aInfo) { return aInfo.param.table; });

}  // namespace
}  // namespace blob_test
