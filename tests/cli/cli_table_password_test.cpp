// --table-password on the inspection commands: header and schema open an encrypted table of the
// independent writer with a candidate password and refuse it without one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

#include "tests/cli/cli_process.h"

namespace clitest {
namespace {

// Opens one encrypted table through header and schema with different sets of candidate passwords.
// A set that holds the right password gives status 0 and JSON on standard output, wherever the
// password stands in it. A set without it gives status 1 and the engine's message, while an
// unreadable password file is a usage error with status 2.
const std::string kSealed = std::string(NX_FIXTURES_DIR) + "/next/sealed/data";
// The two bytes are the letter ß in UTF-8. The literal is split after them because a hexadecimal
// escape takes every hexadecimal digit that follows, and the e would otherwise become part of it.
const std::string kPassword = "Stra\xC3\x9F" "e 9";

TEST(CliTablePassword, HeaderAndSchemaOpenSealedTablesWithTheirPassword) {
  // The option may be repeated. The wrong candidate comes first, so it must not end the attempt
  // before the right one is tried.
  CliRun header = RunCliProcess(
      {"header", "--file", kSealed + "/Accounts.nx1", "--table-password", "wrong one", "--table-password", kPassword});
  ASSERT_EQ(header.status, 0) << header.err;
  auto json = nlohmann::json::parse(header.out);
  EXPECT_EQ(json["encryptionEngine"], "nx1xDefault");
  EXPECT_EQ(json["streams"][0]["name"], "DICT");

  CliRun schema =
      RunCliProcess({"schema", "--data-folder", kSealed, "--table", "Accounts", "--table-password", kPassword});
  ASSERT_EQ(schema.status, 0) << schema.err;
  EXPECT_EQ(nlohmann::json::parse(schema.out)["table"], "Accounts");
}

TEST(CliTablePassword, APasswordFileGivesCandidatesOneALine) {
  const std::string file = ::testing::TempDir() + "nx-table-passwords.txt";
  {
    // Binary mode keeps the line ends as written below: one Windows line end, one blank line and
    // one Unix line end. The password must be found among them.
    std::ofstream out(file, std::ios::binary);
    out << "wrong one\r\n\n" << kPassword << "\n";
  }
  CliRun schema = RunCliProcess(
      {"schema", "--data-folder", kSealed, "--table", "Accounts", "--table-password-file", file});
  EXPECT_EQ(schema.status, 0) << schema.err;
  // The same path is used again for the next run, which must now fail on the file itself.
  std::remove(file.c_str());

  CliRun missing = RunCliProcess({"schema", "--data-folder", kSealed, "--table", "Accounts",
                                  "--table-password-file", file});
  EXPECT_EQ(missing.status, 2) << missing.err;
  EXPECT_NE(missing.err.find("cannot read the table password file"), std::string::npos) << missing.err;
}

TEST(CliTablePassword, WithoutThePasswordTheEngineRefusesAndNamesNoPassword) {
  // The second and third runs write ss in place of ß. The two spellings are different passwords,
  // so no folding of letters may make them match.
  const std::vector<std::vector<std::string>> runs = {
      {"header", "--file", kSealed + "/Accounts.nx1"},
      {"header", "--file", kSealed + "/Accounts.nx1", "--table-password", "Strasse 9"},
      {"schema", "--data-folder", kSealed, "--table", "Accounts", "--table-password", "Strasse 9"},
  };
  for (const auto& args : runs) {
    CliRun run = RunCliProcess(args);
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_NE(run.err.find("Invalid password given. [$271F/10015]"), std::string::npos) << run.err;
    // The rejected candidate must not be repeated in the error text.
    EXPECT_EQ(run.err.find("Strasse"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

}  // namespace
}  // namespace clitest
