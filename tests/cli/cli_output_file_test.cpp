// The export's output: records captured on the reading thread and turned into documents and
// written by the output's own thread. Whatever the batches, the file holds every record's
// document once, whole, in order and exactly as RecordToJson gives it; a record whose field
// cannot be read leaves no part of itself; a device that refuses the bytes makes the export fail
// with its message, never end as a success.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/converter/json_encoding.h"
#include "app/converter/memory_record_source.h"
#include "cli/output_file.h"
#include "testkit/sample_table.h"
#include "tests/cli/cli_process.h"
#include "tests/support/scratch_folder_test.h"

namespace clitest {
namespace {

class CliOutputFile : public testsupport::ScratchFolderTest {
protected:
  CliOutputFile() : ScratchFolderTest("nx-cli-output") {}
};

// Writes every record of aSource's tables through an OutputFile at aPath and returns what
// RecordToJson gives of them, one a line.
std::string WriteAll(converter::MemoryRecordSource& aSource, const std::string& aPath) {
  std::string expected;
  aSource.SetActive(true);
  cli::OutputFile output(aPath);
  for (const std::string& name : aSource.TableNames()) {
    aSource.Close();
    aSource.SetTableName(name);
    aSource.Open();
    for (aSource.First(); !aSource.Eof(); aSource.Next()) {
      output.AddRecord(aSource);
      expected += converter::RecordToJson(aSource) + "\n";
    }
  }
  output.Flush();
  return expected;
}

TEST_F(CliOutputFile, RecordsAcrossBatchesAndTablesArriveWholeAndInOrder) {
  // Texts of many lengths (one longer than a batch) that need escaping, so that batch ends fall
  // everywhere; tables with an identity field, without fields, and without records in between.
  converter::MemoryTable letters{"Letters", {"ID", "Text", "Note"}, {}, std::nullopt};
  for (int i = 0; i < 30000; ++i) {
    std::string text = std::to_string(i) + "\"\\\n" + std::string(static_cast<std::size_t>(i % 97), 'a' + i % 26);
    if (i == 15000) text += std::string(cli::OutputFile::kBatchTextBytes + 5, 'z');
    letters.rows.push_back({std::to_string(i), text, i % 3 == 0 ? std::nullopt : std::optional<std::string>("n")});
  }
  converter::MemoryTable empty{"Empty", {"ID"}, {}, std::nullopt};
  converter::MemoryTable noFields{"NoFields", {}, {{}, {}}, std::nullopt};
  converter::MemoryTable tail{"Tail", {"id", "Value"}, {{"1", "x"}, {"2", std::nullopt}}, std::nullopt};
  converter::MemoryRecordSource source({letters, empty, noFields, tail});
  const std::string expected = WriteAll(source, PathOf("out.jsonl"));
  EXPECT_GT(expected.size(), 2 * cli::OutputFile::kBatchTextBytes);
  EXPECT_EQ(ReadWhole(PathOf("out.jsonl")), expected);
}

TEST_F(CliOutputFile, ARecordThatCannotBeReadLeavesNothingOfItself) {
  // The second record's second field cannot be read (its row is short), after its first was.
  converter::MemoryTable flaky{"Flaky", {"ID", "Text"}, {{"1", "a"}, {"2"}, {"3", "c"}}, std::nullopt};
  converter::MemoryRecordSource source({flaky});
  {
    cli::OutputFile output(PathOf("out.jsonl"));
    source.SetActive(true);
    source.SetTableName("Flaky");
    source.Open();
    source.First();
    output.AddRecord(source);
    source.Next();
    EXPECT_ANY_THROW(output.AddRecord(source));
    source.Next();
    output.AddRecord(source);
    output.Flush();
  }
  EXPECT_EQ(ReadWhole(PathOf("out.jsonl")),
            "{\"_id\":\"Flaky-1\",\"Text\":\"a\"}\n{\"_id\":\"Flaky-3\",\"Text\":\"c\"}\n");
}

TEST_F(CliOutputFile, AFullDeviceFailsTheExport) {
  converter::MemoryTable wide{"Wide", {"ID", "Text"}, {}, std::nullopt};
  for (int i = 0; i < 3000; ++i) wide.rows.push_back({std::to_string(i), std::string(1000, 'x')});
  converter::MemoryRecordSource source({wide});
  try {
    WriteAll(source, "/dev/full");
    ADD_FAILURE() << "writing to a full device succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "writing the output failed: No space left on device");
  }

  // The whole program: the documents cannot be written, so the export fails and says why.
  testkit::SampleTable many;
  many.fields = {{"ID", nx::structure::nxtInt32}};
  for (int32_t i = 1; i <= 5000; ++i) many.rows.push_back({testkit::Int32Value(i)});
  std::filesystem::create_directory(PathOf("data"));
  testkit::WriteSampleTable(PathOf("data/Many.nx1"), many);
  const CliRun run = RunCliProcess({"export", "--data-folder", PathOf("data"), "--output", "/dev/full"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("writing the output failed: No space left on device"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace clitest
