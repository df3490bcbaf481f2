// The export's output: lines gathered into chunks that a thread of their own writes. Whatever
// the chunking, the file holds every line once, whole and in order; a device that refuses the
// bytes makes the export fail with its message, never end as a success.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "cli/output_file.h"
#include "testkit/sample_table.h"
#include "tests/cli/cli_process.h"

namespace clitest {
namespace {

class OutputScratch {
public:
  OutputScratch() {
    char pattern[] = "/tmp/nx-cli-output-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~OutputScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string Sub(const std::string& aName) const { return path_ + "/" + aName; }

private:
  std::string path_;
};

TEST(CliOutputFile, LinesAcrossManyChunksArriveWholeAndInOrder) {
  OutputScratch folder;
  // Lines of many lengths, one of them longer than a chunk, so that chunk ends fall everywhere.
  std::string expected;
  {
    cli::OutputFile output(folder.Sub("out.jsonl"));
    for (int i = 0; i < 40000; ++i) {
      std::string line = std::to_string(i) + ":" + std::string(static_cast<std::size_t>(i % 97), 'a' + i % 26);
      if (i == 20000) line += std::string(cli::OutputFile::kChunkBytes + 5, 'z');
      output.WriteLine(line);
      expected += line + "\n";
    }
    output.Flush();
    EXPECT_EQ(ReadWhole(folder.Sub("out.jsonl")), expected);
    // More after a flush goes on at the end.
    output.WriteLine("last");
    expected += "last\n";
  }  // the rest is written when the output goes
  EXPECT_GT(expected.size(), 3 * cli::OutputFile::kChunkBytes);
  EXPECT_EQ(ReadWhole(folder.Sub("out.jsonl")), expected);
}

TEST(CliOutputFile, AFullDeviceFailsTheExport) {
  const std::string line(1000, 'x');
  cli::OutputFile output("/dev/full");
  EXPECT_THROW(
      {
        for (int i = 0; i < 3000; ++i) output.WriteLine(line);
        output.Flush();
      },
      std::runtime_error);

  // The whole program: the documents cannot be written, so the export fails and says why.
  OutputScratch folder;
  testkit::SampleTable many;
  many.fields = {{"ID", nx::structure::nxtInt32}};
  for (int32_t i = 1; i <= 5000; ++i) many.rows.push_back({testkit::Int32Value(i)});
  std::filesystem::create_directory(folder.Sub("data"));
  testkit::WriteSampleTable(folder.Sub("data/Many.nx1"), many);
  const CliRun run = RunCliProcess({"export", "--data-folder", folder.Sub("data"), "--output", "/dev/full"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("writing the output failed"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace clitest
