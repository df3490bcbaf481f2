// ostrivel5to6-cli tables: the tables of a data folder as the engine lists them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tests/cli/cli_process.h"

namespace clitest {
namespace {

// Fills a folder with files whose names alone decide whether they are tables, since the content is
// one letter and not a table. The extension is matched without regard to case and left out of the
// output, and a folder named like a table is skipped. Sorting ignores case too: alpha comes before
// Orders, although capitals precede small letters in ASCII.
TEST(CliTables, ListsOnlyValidTableFilesSorted) {
  char pattern[] = "/tmp/nx-cli-tables-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  for (const char* name : {"Orders.NX1", "orders.nx1.bak", "Bad'Name.nx1", "$System.nx1", "alpha.nx1"})
    std::ofstream(folder + "/" + name) << "x";
  std::filesystem::create_directory(folder + "/Archive.nx1");

  CliRun run = RunCliProcess({"tables", "--data-folder", folder});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "alpha\nOrders\n");

  CliRun fixture = RunCliProcess(
      {"tables", "--data-folder", std::string(NX_FIXTURES_DIR) + "/basic/data"});
  EXPECT_EQ(fixture.status, 0) << fixture.err;
  EXPECT_EQ(fixture.out, "Backorders\nInventory\n");

  CliRun missing = RunCliProcess({"tables", "--data-folder", folder + "/nowhere"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(missing.out.empty());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace clitest
