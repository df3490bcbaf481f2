// Encrypted tables end to end: export through the client components with candidate passwords
// from the command line, next to plain tables.
#include <gtest/gtest.h>

#include <string>

#include "testkit/sample_table.h"
#include "tests/cli/cli_process.h"
#include "tests/client/client_support.h"
#include "tests/client/export_support.h"

namespace nxdb {
namespace {

using namespace nx::structure;
using clitest::ReadWhole;
using testing::Export;
using testing::ScratchFolder;

const std::string kPassword = "Stra\xC3\x9F" "e 9";  // UTF-8 on the command line

// Alpha (plain), Beta (sealed with kPassword, a memo spread over enciphered BLOB blocks) and
// Gamma (sealed with the default key).
void WriteFolder(const ScratchFolder& aFolder) {
  testkit::SampleTable alpha;
  alpha.fields = {{"ID", nxtInt32}, {"Name", nxtShortString, 20}};
  alpha.rows = {{testkit::Int32Value(1), testkit::ShortStringValue("Olga")}};
  testkit::WriteSampleTable(aFolder.Sub("data/Alpha.nx1"), alpha);

  testkit::SampleTable beta;
  beta.fields = {{"ID", nxtInt32}, {"Note", nxtBlobMemo}};
  beta.rows = {{testkit::Int32Value(7), testkit::MemoValue(std::string(9000, 'x') + "end")},
               {testkit::Int32Value(8), testkit::MemoValue("short")}};
  beta.defaultKeyFields = {0};
  beta.encrypted = true;
  beta.password = u"Stra\u00DFe 9";
  testkit::WriteSampleTable(aFolder.Sub("data/Beta.nx1"), beta);

  testkit::SampleTable gamma;
  gamma.fields = {{"ID", nxtInt32}};
  gamma.rows = {{testkit::Int32Value(3)}};
  gamma.encrypted = true;
  testkit::WriteSampleTable(aFolder.Sub("data/Gamma.nx1"), gamma);
}

const std::string kAlpha = "{\"_id\":\"Alpha-1\",\"Name\":\"Olga\"}\n";
const std::string kBeta = "{\"_id\":\"Beta-7\",\"Note\":\"" + std::string(9000, 'x') + "end\"}\n" +
                          "{\"_id\":\"Beta-8\",\"Note\":\"short\"}\n";
const std::string kGamma = "{\"_id\":\"Gamma-3\"}\n";

TEST(EncryptedTables, CandidatePasswordsOpenSealedTables) {
  ScratchFolder folder;
  WriteFolder(folder);
  ASSERT_EQ(Export({"--data-folder", folder.Sub("data"), "--output", folder.Sub("out.jsonl"), "--table-password",
                    "wrong one", "--table-password", kPassword}),
            0);
  EXPECT_EQ(ReadWhole(folder.Sub("out.jsonl")), kAlpha + kBeta + kGamma);
  // The default key needs no password.
  ASSERT_EQ(Export({"--data-folder", folder.Sub("data"), "--output", folder.Sub("gamma.jsonl"), "--tables", "Gamma"}),
            0);
  EXPECT_EQ(ReadWhole(folder.Sub("gamma.jsonl")), kGamma);
}

TEST(EncryptedTables, MissingOrWrongPasswordStopsAtTheSealedTable) {
  ScratchFolder folder;
  WriteFolder(folder);
  const std::vector<std::vector<std::string>> passwordSets = {{}, {"--table-password", "Strasse 9"}};
  for (const auto& passwords : passwordSets) {
    std::vector<std::string> args = {"--data-folder", folder.Sub("data"), "--output", folder.Sub("out.jsonl")};
    args.insert(args.end(), passwords.begin(), passwords.end());
    ::testing::internal::CaptureStderr();
    const int status = Export(args);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    // The plain table before it was converted; the error names the code, never a password.
    EXPECT_EQ(ReadWhole(folder.Sub("out.jsonl")), kAlpha);
    EXPECT_NE(err.find("Invalid password given."), std::string::npos) << err;
    EXPECT_NE(err.find("[$271F/10015]"), std::string::npos) << err;
    EXPECT_EQ(err.find("Strasse"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace nxdb
