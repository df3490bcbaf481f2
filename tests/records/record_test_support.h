// Helpers of the record engine tests: table files written by testkit into a scratch folder (or
// fixture files read in place), opened the way the table layer opens them, and the table's
// dictionary read from its "DICT" stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/records/nxrcRecordEngine.h"
#include "engine/structure/nxsdDataDictionary.h"
#include "engine/storage/nxsrStreamEngine.h"
#include "testkit/table_writer.h"
#include "tests/support/opened_table_file.h"
#include "tests/support/scratch_folder_test.h"

namespace record_test {

using namespace nx::storage;
using namespace nx::records;

// A table file opened read-only (see testsupport::OpenedTableFile) that the buffer manager must
// accept: raises std::runtime_error otherwise.
class OpenedTable : public testsupport::OpenedTableFile {
public:
  explicit OpenedTable(const std::string& aPath) : OpenedTableFile(aPath) {
    if (Result() != 0) throw std::runtime_error("table file not accepted");
  }

  // The table's dictionary from its "DICT" stream, read-only.
  std::unique_ptr<nx::structure::TnxDataDictionary> Dictionary() {
    auto streams = TnxBaseStreamEngine::CreateEngine(Access());
    std::vector<uint8_t> bytes;
    EXPECT_EQ(streams->ReadNamedStream("DICT", bytes), 0u);
    auto dictionary = std::make_unique<nx::structure::TnxDataDictionary>();
    nx::structure::TnxMemoryInputStream input(bytes);
    dictionary->ReadFromStream(input, "T");
    dictionary->MakeReadOnly();
    return dictionary;
  }
};

// A scratch folder per test.
class RecordFileTest : public testsupport::ScratchFolderTest {
protected:
  RecordFileTest() : ScratchFolderTest("nx-records") {}
};

// The documents a fixture folder expects from one table, in file order: the number of each
// "_id" ("<aTable>-<n>") and the text of the property right after it, from the lines of
// <aRoot>expected.jsonl that start {"_id":"<aTable>-<n>","<aProperty>":"<text>". Empty when the
// file is missing.
struct ExpectedDocuments {
  std::vector<std::string> ids, texts;
};
inline ExpectedDocuments ReadExpectedDocuments(const std::string& aRoot, const std::string& aTable,
                                               const std::string& aProperty) {
  ExpectedDocuments out;
  std::ifstream expected(aRoot + "expected.jsonl");
  const std::regex pattern("^\\{\"_id\":\"" + aTable + "-(-?[0-9]*)\",\"" + aProperty + "\":\"([^\"]*)\"");
  for (std::string line; std::getline(expected, line);) {
    std::smatch m;
    if (std::regex_search(line, m, pattern)) {
      out.ids.push_back(m[1]);
      out.texts.push_back(m[2]);
    }
  }
  return out;
}

// A fixture table opened read-only, with its dictionary and the record engine that its record
// descriptor names.
struct FixtureTable {
  explicit FixtureTable(const std::string& aPath)
      : table(aPath),
        dictionary(table.Dictionary()),
        engine(CreateRecordEngine(*dictionary->tdRecordDescriptor, *dictionary, table.Access(), table.Access())) {}
  OpenedTable table;
  std::unique_ptr<nx::structure::TnxDataDictionary> dictionary;
  std::unique_ptr<TnxBaseRecordEngine> engine;
};

// A record of aLength bytes whose contents identify aSeed.
inline std::vector<uint8_t> RecordBytes(uint16_t aLength, uint32_t aSeed) {
  std::vector<uint8_t> bytes(aLength);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(aSeed * 31 + i * 7 + (aSeed >> 8));
  if (aLength >= 4)
    for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(aSeed >> (8 * k));
  return bytes;
}

// Collects the references (and the first four bytes as the record's seed) of a scan.
struct Collected {
  std::vector<TnxRefNr> refs;
  std::vector<uint32_t> seeds;
  static TnxRecordIteratorResult Add(void* aCookie, TnxRefNr aRefNr, const uint8_t* aRecord) {
    auto* self = static_cast<Collected*>(aCookie);
    self->refs.push_back(aRefNr);
    self->seeds.push_back(LoadU32(aRecord));
    return rirContinue;
  }
};

// Checks, forwards and backwards, that RecNoGet gives each record of aVisible (the records that
// aFilter lets through, in physical order) its position and RecNoSet gives the record back, and
// that the position after the last one is 8706 and clears the reference (set to aStale before).
inline void ExpectPositionsAgree(TnxBaseRecordEngine& aEngine, const TnxRecordFilter* aFilter,
                                 const std::vector<TnxRefNr>& aVisible, TnxRefNr aStale) {
  for (bool backward : {false, true}) {
    SCOPED_TRACE(testing::Message() << "filter " << (aFilter != nullptr) << " backward " << backward);
    for (size_t i = 0; i < aVisible.size(); ++i) {
      const uint32_t position = static_cast<uint32_t>(backward ? aVisible.size() - i : i + 1);
      uint32_t recNo = 0;
      EXPECT_EQ(aEngine.RecNoGet(nullptr, aFilter, backward, recNo, aVisible[i]), 0u);
      EXPECT_EQ(recNo, position);
      TnxRefNr ref = 0;
      EXPECT_EQ(aEngine.RecNoSet(nullptr, position, backward, aFilter, ref), 0u);
      EXPECT_EQ(ref, aVisible[i]);
    }
    TnxRefNr ref = aStale;
    EXPECT_EQ(aEngine.RecNoSet(nullptr, static_cast<uint32_t>(aVisible.size() + 1), backward, aFilter, ref),
              record_codes::kEndOfTable);
    EXPECT_EQ(ref, 0);
  }
}

// A cooperative check that counts its calls and cancels from call aCancelAt on (0 = never).
class CountingTransaction : public TnxRecordTransaction {
public:
  explicit CountingTransaction(int aCancelAt = 0) : cancelAt_(aCancelAt) {}
  void CooperativeCheck() override {
    ++calls;
    if (cancelAt_ != 0 && calls >= cancelAt_)
      throw nx::errors::EnxServerException(record_codes::kCancelled, "Processing cancelled");
  }
  int calls = 0;

private:
  int cancelAt_;
};

// Expects aCall to raise an engine exception with aCode whose message contains aText.
template <class F>
void ExpectEngineError(F&& aCall, nx::errors::TnxResult aCode, const std::string& aText) {
  try {
    aCall();
    ADD_FAILURE() << "no exception, expected code " << aCode;
  } catch (const nx::errors::EnxBaseException& e) {
    EXPECT_EQ(e.ErrorCode(), aCode) << e.Message();
    EXPECT_NE(e.Message().find(aText), std::string::npos) << e.Message();
  }
}

}  // namespace record_test
