// ostrivel5to6-cli header: the header of a table file as JSON, and the engine's error for files
// it cannot read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/cli/cli_process.h"

namespace clitest {
namespace {

// Runs the header command as a child process against table files and checks exit status, standard
// output and standard error. The good fixture is only read; damaged variants are patched copies
// written to a temporary folder.
std::string Fixture(const std::string& aName) { return std::string(NX_FIXTURES_DIR) + "/" + aName; }

TEST(CliHeader, DescribesATableFile) {
  CliRun run = RunCliProcess({"header", "--file", Fixture("blobs/data/Letters.nx1")});
  // Stops here on failure, since parsing output that is not JSON would throw and hide the
  // program's error text.
  ASSERT_EQ(run.status, 0) << run.err;
  auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["signature"], "NX!2");
  EXPECT_EQ(json["blockSize"], 8192);
  EXPECT_EQ(json["usableBytes"], 8188);
  EXPECT_EQ(json["usedBlocks"], 10);
  EXPECT_EQ(json["engineVersion"], 41100);
  EXPECT_EQ(json["streamEngine"], "nx1xDefault");
  EXPECT_EQ(json["encryptionEngine"], "");
  ASSERT_EQ(json["sections"].size(), 4u);
  EXPECT_EQ(json["sections"][1]["name"], "Blob");
  EXPECT_EQ(json["sections"][1]["offset"], 8175);
  EXPECT_EQ(json["sections"][1]["size"], 4);
  ASSERT_EQ(json["streams"].size(), 1u);
  EXPECT_EQ(json["streams"][0]["name"], "DICT");
  EXPECT_EQ(json["streams"][0]["length"], 1210);
}

TEST(CliHeader, DamagedFilesGiveTheEngineErrorAndStatus1) {
  char pattern[] = "/tmp/nx-cli-header-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  // ReadWhole gives an empty string for a file it cannot open; the replace at offset 36 would then
  // throw.
  std::string original = ReadWhole(Fixture("basic/data/Inventory.nx1"));
  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {
      {"wrong signature", 0, "XX!2", "is not an Ostrabase formatted file, or its file header is corrupt [$2708/9992]"},
      {"newer engine", 36, std::string("\x8d\xa0\x00\x00", 4),
       "was created with version 4.1101 of Ostrabase, which is newer than this server's version (4.1100). [$3C37/15415]"},
  };
  for (const auto& c : cases) {
    std::string damaged = original;
    // Overwrites as many bytes as it inserts, so the file's length and later offsets stay
    // unchanged.
    damaged.replace(c.at, c.bytes.size(), c.bytes);
    const std::string path = folder + "/T.nx1";
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // the program starts.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    CliRun run = RunCliProcess({"header", "--file", path});
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.err.find(c.text), std::string::npos) << c.what << ": " << run.err;
    EXPECT_TRUE(run.out.empty()) << c.what;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace clitest
