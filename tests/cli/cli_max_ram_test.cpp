// --max-ram: the table engine's block cache limit on the command line. A value that is not a
// whole number of megabytes is a usage error before anything runs; a small limit changes how
// much of the folder stays cached, never what is read.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "testkit/sample_table.h"
#include "tests/cli/cli_process.h"

namespace clitest {
namespace {

using namespace nx::structure;

class ScratchFolder {
public:
  ScratchFolder() {
    char pattern[] = "/tmp/nx-cli-maxram-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string Sub(const std::string& aName) const { return path_ + "/" + aName; }

private:
  std::string path_;
};

TEST(CliMaxRam, ValuesThatAreNotWholeMegabytesAreUsageErrors) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder.Sub("data"));
  for (const char* value : {"0", "-8", "abc", "8MB", "1.5", " 8", "", "2147483648", "99999999999"}) {
    SCOPED_TRACE(std::string("--max-ram '") + value + "'");
    CliRun run = RunCliProcess(
        {"export", "--data-folder", folder.Sub("data"), "--output", folder.Sub("out.jsonl"), "--max-ram", value});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--max-ram"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("whole number of megabytes"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder.Sub("out.jsonl")));
  }
  CliRun tables = RunCliProcess({"tables", "--data-folder", folder.Sub("data"), "--max-ram", "0"});
  EXPECT_EQ(tables.status, 2);
}

// A folder several times larger than a 1 MB cache: a table read through its default index (record
// blocks fetched out of storage order, so images are evicted and read again) and a table of the
// variable record engine read in storage order.
void WriteLargeFolder(const std::string& aFolder) {
  static const char* kCities[] = {"Lviv", "Ternopil", "Rivne", "Lutsk", "Chernivtsi", "Uzhhorod"};
  testkit::SampleTable people;
  people.fields = {{"Id", nxtInt32},  {"Name", nxtShortString, 40}, {"Amount", nxtDouble},
                   {"Born", nxtDate}, {"City", nxtNullString, 30},  {"Cash", nxtCurrency}};
  people.defaultKeyFields = {1};
  for (int32_t i = 0; i < 40000; ++i) {
    // Names spread over the whole key range, so that index order jumps across the file.
    const uint32_t spread = static_cast<uint32_t>(i) * 2654435761u;
    std::string name = "n";
    for (uint32_t v = spread; name.size() < static_cast<size_t>(8 + i % 25); v = v / 26 + 7) name.push_back(static_cast<char>('a' + v % 26));
    people.rows.push_back({testkit::Int32Value(i + 1), testkit::ShortStringValue(name),
                           i % 97 == 0 ? std::nullopt : testkit::DoubleValue(i * 0.25),
                           testkit::DateValue(1950 + i % 60, 1 + i % 12, 1 + i % 28),
                           testkit::NullStringValue(kCities[i % 6]), testkit::ScaledValue(int64_t{i} * 1234)});
  }
  testkit::WriteSampleTable(aFolder + "/People.nx1", people);

  testkit::SampleTable notes;
  notes.fields = {{"Id", nxtInt32}, {"Text", nxtShortString, 200}, {"Count", nxtInt16}};
  notes.variableRecords = true;
  for (int32_t i = 0; i < 15000; ++i) {
    notes.rows.push_back({testkit::Int32Value(i + 1), testkit::ShortStringValue(std::string(1 + i % 190, 'a' + i % 26)),
                          i % 5 == 0 ? std::nullopt : testkit::SampleValue(std::vector<uint8_t>{uint8_t(i), 0})});
  }
  testkit::WriteSampleTable(aFolder + "/Notes.nx1", notes);
}

TEST(CliMaxRam, SmallCacheExportsTheSameDocuments) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder.Sub("data"));
  WriteLargeFolder(folder.Sub("data"));
  uintmax_t folderBytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Sub("data"))) folderBytes += entry.file_size();
  ASSERT_GT(folderBytes, uintmax_t{4} << 20) << "the folder must be several times the 1 MB limit";

  CliRun unlimited = RunCliProcess({"export", "--data-folder", folder.Sub("data"), "--output", folder.Sub("all.jsonl")});
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  CliRun limited = RunCliProcess(
      {"export", "--data-folder", folder.Sub("data"), "--output", folder.Sub("small.jsonl"), "--max-ram", "1"});
  ASSERT_EQ(limited.status, 0) << limited.err;

  const std::string all = ReadWhole(folder.Sub("all.jsonl"));
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 40000 + 15000);
  EXPECT_TRUE(all == ReadWhole(folder.Sub("small.jsonl"))) << "the exports differ";

  CliRun tables = RunCliProcess({"tables", "--data-folder", folder.Sub("data"), "--max-ram", "1"});
  EXPECT_EQ(tables.status, 0) << tables.err;
  EXPECT_EQ(tables.out, "Notes\nPeople\n");
}

}  // namespace
}  // namespace clitest
