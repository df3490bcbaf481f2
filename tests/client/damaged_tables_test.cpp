// Damaged tables written by testkit and damaged on disk, read through the data folder the way
// export and convert read them with --on-damaged salvage and skip: normal reading must fail
// where the damage lies in its way, salvage must give exactly the records of the sound blocks
// (no deleted record, none twice) with the right counts, and skip must leave the table out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/converter/damaged_tables.h"
#include "app/data_folder/data_folder.h"
#include "testkit/file_damage.h"
#include "testkit/sample_table.h"
#include "tests/cli/cli_process.h"
#include "tests/client/client_support.h"
#include "tests/client/export_support.h"

namespace nxdb {
namespace {

using namespace nx::structure;
using converter::OnDamaged;
using testing::ScratchFolder;

constexpr int kRows = 60;

// Id, a 200-byte name (about 19 records a static block) and, when asked, a memo.
testkit::SampleTable Table(bool aMemo = false) {
  testkit::SampleTable t;
  t.fields = {{"Id", nxtInt32}, {"Name", nxtShortString, 200}};
  if (aMemo) t.fields.push_back({"Note", nxtBlobMemo});
  for (int i = 1; i <= kRows; ++i) {
    testkit::SampleRow row = {testkit::Int32Value(i), testkit::ShortStringValue("name " + std::to_string(i))};
    if (aMemo) row.push_back(testkit::MemoValue("a note of record " + std::to_string(i)));
    t.rows.push_back(row);
  }
  return t;
}

struct ReadOutcome {
  std::vector<int> ids;  // in the order handed out
  std::optional<converter::TableDamage> damage;
};

// Reads table aName of aFolder as export does under aPolicy (every field's text).
ReadOutcome Read(const std::string& aFolder, const std::string& aName, OnDamaged aPolicy) {
  ReadOutcome outcome;
  auto folder = app::OpenDataFolder({aFolder, {}, 0});
  folder->Database().SetActive(true);
  converter::RecordTable& table = folder->Table();
  bool stopped = false;
  outcome.damage = converter::OpenForOutput(table, aName, aPolicy, nullptr, stopped);
  EXPECT_FALSE(stopped);
  if (outcome.damage && !outcome.damage->salvaged) return outcome;
  for (; !table.Eof(); table.Next()) {
    for (std::size_t i = 0; i < table.FieldCount(); ++i) {
      const std::string text = table.Fields(i).AsString();
      if (table.Fields(i).FieldName() == "Id") outcome.ids.push_back(std::stoi(text));
    }
  }
  if (outcome.damage) outcome.damage->counts = table.Salvage();
  table.Close();
  return outcome;
}

struct DamageCase {
  const char* name;
  std::function<void(testkit::SampleTable&)> shape;
  // Damages the saved file; returns the chain positions of the record blocks it spoiled.
  std::function<std::vector<size_t>(testkit::FileDamage&, const testkit::SampleTableLayout&)> damage;
  int64_t blobsEmptied = 0;
};

std::vector<size_t> WrongSignature(testkit::FileDamage& aFile, const testkit::SampleTableLayout& aLayout) {
  aFile.PutBytes(aLayout.recordBlocks.at(1), 0, "XXXX");
  return {1};
}

const std::vector<DamageCase>& Cases() {
  static const std::vector<DamageCase> cases = {
      {"WrongSignatureStaticIndexed", [](auto& t) { t.defaultKeyFields = {1}; }, WrongSignature},
      {"WrongSignatureVariable",
       [](auto& t) {
         t.variableRecords = true;
         t.indices = false;
         t.deletedRows = {3, 30};
       },
       WrongSignature},
      {"WrongBlockNumber", [](auto& t) { t.indices = false; },
       [](auto& f, const auto& l) {
         f.Put32(l.recordBlocks.at(1), 4, l.recordBlocks.at(2));
         return std::vector<size_t>{1};
       }},
      {"FlippedByteEncrypted", [](auto& t) { t.encrypted = true; },
       [](auto& f, const auto& l) {
         f.FlipByte(l.recordBlocks.at(2), 700);
         return std::vector<size_t>{2};
       }},
      {"TornRecordBlockEncrypted", [](auto& t) { t.encrypted = true; t.defaultKeyFields = {0}; },
       [](auto& f, const auto& l) {
         f.ZeroFrom(l.recordBlocks.at(1), l.blockSize / 2);
         return std::vector<size_t>{1};
       }},
      {"TornRecordBlockVariable",
       [](auto& t) {
         t.variableRecords = true;
         t.indices = false;
       },
       [](auto& f, const auto& l) {
         // The block's second half came back from an older write: its segment directory and the
         // records before it are gone.
         f.PutBytes(l.recordBlocks.at(0), l.blockSize / 2, std::string(l.blockSize / 2 - 4, '\x5a'));
         return std::vector<size_t>{0};
       }},
      {"TruncatedFile", [](auto& t) { t.indices = false; },
       [](auto& f, const auto& l) {
         f.CutAt(uint64_t{l.recordBlocks.back()} * l.blockSize + l.blockSize / 3);
         return std::vector<size_t>{l.recordBlocks.size() - 1};
       }},
      {"DamagedIndexBlock", [](auto& t) { t.defaultKeyFields = {1}; },
       [](auto& f, const auto& l) {
         // The default index's last block (its root or a leaf); the index headers stay sound.
         f.PutBytes(l.indexBlocks.back(), 0, "XXXX");
         return std::vector<size_t>{};
       }},
      {"LoopingChain", [](auto& t) { t.indices = false; },
       [](auto& f, const auto& l) {
         f.Put32(l.recordBlocks.at(2), 16, l.recordBlocks.at(0));
         return std::vector<size_t>{};
       }},
      {"DamagedBlob", [](auto& t) { t = Table(true); },
       [](auto& f, const auto& l) {
         for (uint32_t block : l.blobBlocks) f.PutBytes(block, 0, "XXXX");
         return std::vector<size_t>{};
       },
       kRows},
      {"DeletedRecordsAndFreedBlock",
       [](auto& t) {
         t.deletedRows = {0, 5, 22, 25, 40, 59};
         t.releasedBlocks = {1};
       },
       [](auto& f, const auto& l) {
         f.PutBytes(l.recordBlocks.at(1), 0, "XXXX");
         return std::vector<size_t>{1};
       }},
      // (A version 1 file cut inside its last record block is the independent fixture's case;
      // testkit writes the index blocks after the records, where a cut would take them too.)
      {"VersionOneIndexed",
       [](auto& t) {
         t.versionOne = true;
         t.dictionaryVersion = 2;
         t.defaultKeyFields = {0};
       },
       WrongSignature},
      // Version 1 blocks carry no owner: the other checks alone must tell the damaged block.
      {"VersionOneVariable",
       [](auto& t) {
         t.versionOne = true;
         t.dictionaryVersion = 2;
         t.variableRecords = true;
         t.indices = false;
         t.deletedRows = {4, 33};
       },
       [](auto& f, const auto& l) {
         f.Put32(l.recordBlocks.at(1), 4, l.recordBlocks.at(0));
         return std::vector<size_t>{1};
       }},
  };
  return cases;
}

class DamagedTables : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedTables, SalvageGivesTheRecordsOfTheSoundBlocks) {
  const DamageCase& c = GetParam();
  ScratchFolder folder;
  testkit::SampleTable table = Table();
  c.shape(table);
  const testkit::SampleTableLayout layout = testkit::WriteSampleTable(folder.Sub("data/Damaged.nx1"), table);
  testkit::FileDamage file(folder.Sub("data/Damaged.nx1"), layout.blockSize);
  std::set<uint32_t> damagedBlocks;
  for (size_t position : c.damage(file, layout)) damagedBlocks.insert(layout.recordBlocks.at(position));

  // The records a salvage must give: those of sound record blocks, not deleted, in storage order.
  std::vector<std::pair<int64_t, int>> expected;
  int64_t headerCount = 0;
  for (size_t row = 0; row < table.rows.size(); ++row) {
    const int64_t ref = layout.refs[row];
    const bool deleted = std::count(table.deletedRows.begin(), table.deletedRows.end(), row) > 0;
    if (ref == 0 || deleted) continue;
    ++headerCount;
    if (!damagedBlocks.count(static_cast<uint32_t>(ref >> 32))) expected.emplace_back(ref, static_cast<int>(row) + 1);
  }
  std::sort(expected.begin(), expected.end());
  std::vector<int> expectedIds;
  for (const auto& [ref, id] : expected) expectedIds.push_back(id);

  const ReadOutcome salvage = Read(folder.Sub("data"), "Damaged", OnDamaged::Salvage);
  ASSERT_TRUE(salvage.damage) << "normal reading did not fail";
  ASSERT_TRUE(salvage.damage->salvaged) << salvage.damage->message;
  EXPECT_NE(salvage.damage->code, 0) << salvage.damage->message;
  EXPECT_EQ(salvage.ids, expectedIds);
  const converter::SalvageCounts& counts = salvage.damage->counts;
  EXPECT_EQ(counts.salvaged, static_cast<int64_t>(expectedIds.size()));
  ASSERT_TRUE(counts.Lost());
  EXPECT_EQ(*counts.Lost(), headerCount - static_cast<int64_t>(expectedIds.size()));
  EXPECT_EQ(counts.damagedBlocks, std::vector<uint32_t>(damagedBlocks.begin(), damagedBlocks.end()));
  EXPECT_EQ(counts.blobsEmptied, c.blobsEmptied);

  const ReadOutcome skip = Read(folder.Sub("data"), "Damaged", OnDamaged::Skip);
  ASSERT_TRUE(skip.damage);
  EXPECT_FALSE(skip.damage->salvaged);
  EXPECT_EQ(skip.damage->code, salvage.damage->code);
  EXPECT_TRUE(skip.ids.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedTables, ::testing::ValuesIn(Cases()),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// The export command: skip and salvage convert every other table, stop ends at the damaged one.
TEST(DamagedTablesExport, SkipAndSalvageConvertTheOtherTables) {
  ScratchFolder folder;
  testkit::SampleTable sound;
  sound.fields = {{"Id", nxtInt32}};
  sound.rows = {{testkit::Int32Value(1)}, {testkit::Int32Value(2)}};
  testkit::WriteSampleTable(folder.Sub("data/Alpha.nx1"), sound);
  testkit::WriteSampleTable(folder.Sub("data/Gamma.nx1"), sound);
  testkit::SampleTable table = Table();
  table.indices = false;
  const auto layout = testkit::WriteSampleTable(folder.Sub("data/Beta.nx1"), table);
  testkit::FileDamage(folder.Sub("data/Beta.nx1"), layout.blockSize).PutBytes(layout.recordBlocks.at(1), 0, "XXXX");

  const auto ids = [&](const std::string& aFile) {
    std::vector<std::string> found;
    std::string text = clitest::ReadWhole(aFile);
    for (size_t at = text.find("\"_id\":\""); at != std::string::npos; at = text.find("\"_id\":\"", at + 1))
      found.push_back(text.substr(at + 7, text.find('"', at + 7) - at - 7));
    return found;
  };
  const auto run = [&](const std::string& aPolicy) {
    return testing::Export({"--data-folder", folder.Sub("data"), "--output", folder.Sub(aPolicy + ".jsonl"),
                            "--on-damaged", aPolicy});
  };
  // stop: what was read of Beta before its damaged block stays written, Gamma is not reached.
  std::vector<std::string> stopped = {"Alpha-1", "Alpha-2"};
  for (size_t row = 0; row < table.rows.size(); ++row)
    if (static_cast<uint32_t>(layout.refs[row] >> 32) == layout.recordBlocks.at(0))
      stopped.push_back("Beta-" + std::to_string(row + 1));
  EXPECT_EQ(run("stop"), 1);
  EXPECT_EQ(ids(folder.Sub("stop.jsonl")), stopped);
  EXPECT_EQ(run("skip"), 1);
  EXPECT_EQ(ids(folder.Sub("skip.jsonl")), (std::vector<std::string>{"Alpha-1", "Alpha-2", "Gamma-1", "Gamma-2"}));
  EXPECT_EQ(run("salvage"), 1);
  const std::vector<std::string> salvaged = ids(folder.Sub("salvage.jsonl"));
  std::vector<std::string> expected = {"Alpha-1", "Alpha-2"};
  for (size_t row = 0; row < table.rows.size(); ++row)
    if (static_cast<uint32_t>(layout.refs[row] >> 32) != layout.recordBlocks.at(1))
      expected.push_back("Beta-" + std::to_string(row + 1));
  expected.insert(expected.end(), {"Gamma-1", "Gamma-2"});
  EXPECT_EQ(salvaged, expected);
}

}  // namespace
}  // namespace nxdb
