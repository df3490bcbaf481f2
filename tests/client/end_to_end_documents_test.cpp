// Documents of tables written by testkit, produced by the export command in this process with
// the regional options of the command line: the worked examples of the record encoding and of
// the field texts, read through the table engine.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/cli_context.h"
#include "platform/codepage.h"
#include "platform/regional_settings.h"
#include "testkit/sample_table.h"
#include "tests/client/client_support.h"

namespace nxdb {
namespace {

using namespace nx::structure;
using testing::ScratchFolder;

// Runs "export" with aArgs and the process's regional settings restored afterwards.
int Export(std::vector<std::string> aArgs) {
  const nx::platform::TnxRegionalSettings regional = *nx::platform::CurrentRegionalSettings();
  const uint32_t codePage = nx::platform::SystemAnsiCodePage();
  aArgs.insert(aArgs.begin(), {"ostrivel5to6-cli", "export"});
  std::vector<char*> argv;
  for (std::string& a : aArgs) argv.push_back(a.data());
  const int status = cli::RunCli(static_cast<int>(argv.size()), argv.data(), [](CLI::App& aApp, cli::CommandResult& aResult) {
    cli::RegisterExportCommand(aApp, aResult);
  });
  nx::platform::SetRegionalSettings(regional);
  nx::platform::SetSystemAnsiCodePage(codePage);
  return status;
}

std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(EndToEndDocuments, OrdersRecordWithRegionalFormats) {
  ScratchFolder folder;
  testkit::SampleTable orders;
  orders.fields = {{"Id", nxtInt32}, {"Paid", nxtBoolean}, {"Amount", nxtDouble}, {"Created", nxtDateTime},
                   {"Closed", nxtDateTime}};
  orders.rows = {{testkit::Int32Value(5), testkit::BoolValue(1), testkit::DoubleValue(1234.5),
                  testkit::DateTimeValue(2016, 12, 31, 14, 5, 7), testkit::DateTimeValue(2017, 1, 2, 0, 0, 0)}};
  testkit::WriteSampleTable(folder.Sub("data/Orders.nx1"), orders);
  ASSERT_EQ(Export({"--data-folder", folder.Sub("data"), "--output", folder.Sub("out.jsonl"), "--decimal-separator",
                    ",", "--short-date", "dd.MM.yyyy", "--long-time", "HH:mm:ss"}),
            0);
  EXPECT_EQ(ReadFile(folder.Sub("out.jsonl")),
            "{\"_id\":\"Orders-5\",\"Paid\":\"True\",\"Amount\":\"1234,5\",\"Created\":\"31.12.2016 14:05:07\","
            "\"Closed\":\"02.01.2017\"}\n");
}

TEST(EndToEndDocuments, ValueTextsOfTheFieldTypes) {
  ScratchFolder folder;
  testkit::SampleTable values;
  values.fields = {
      {"ID", nxtInt32},
      {"Ratio", nxtSingle},
      {"Cash", nxtCurrency},
      {"Exact", nxtBCD, 10, 4},
      {"Small", nxtInt8},
      {"Tiny", nxtByte},
      {"Flag", nxtBoolean},
      {"Code", nxtShortString, 10, 10},                         // fixed width
      {"Plain", nxtShortString, 10},
      {"Raw", nxtNullString, 4},
      {"Token", nxtGuid},
      {"Secret", nxtInt32, 0, 0, true},                         // no client access
      {"Note", nxtWideString, 8},
  };
  values.rows = {
      {testkit::Int32Value(1), testkit::SingleValue(0.1f), testkit::ScaledValue(12345), testkit::ScaledValue(10000),
       testkit::ByteValue(255), testkit::ByteValue(255), testkit::BoolValue(2), testkit::ShortStringValue("abc"),
       testkit::ShortStringValue("abc"),
       std::vector<uint8_t>{'w', 'x', 'y', 'z', 'q'},  // no zero byte within the field
       testkit::GuidValue("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"), testkit::Int32Value(99), std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  testkit::WriteSampleTable(folder.Sub("data/Values.nx1"), values);
  // Fixed-width strings of a table whose storage code page is 1251, read under ANSI code page 1251.
  testkit::SampleTable cyrillic;
  cyrillic.storageCodepage = 1251;
  cyrillic.fields = {{"ID", nxtInt32}, {"Short", nxtShortString, 10, 10}, {"Null", nxtNullString, 10, 10}};
  cyrillic.rows = {{testkit::Int32Value(1), testkit::ShortStringValue("\xE0\xE1\xE2"),
                    testkit::NullStringValue("\xE0\xE1\xE2")}};
  testkit::WriteSampleTable(folder.Sub("data/Cyrillic.nx1"), cyrillic);
  ASSERT_EQ(Export({"--data-folder", folder.Sub("data"), "--output", folder.Sub("out.jsonl"), "--decimal-separator",
                    ",", "--ansi-codepage", "1251"}),
            0);
  EXPECT_EQ(ReadFile(folder.Sub("out.jsonl")),
            "{\"_id\":\"Cyrillic-1\",\"Short\":\"\xD0\xB0\xD0\xB1\xD0\xB2       \","
            "\"Null\":\"\xD0\xB0\xD0\xB1\xD0\xB2       \"}\n"
            "{\"_id\":\"Values-1\",\"Ratio\":\"0,100000001490116\",\"Cash\":\"1,2345\",\"Exact\":\"1\","
            "\"Small\":\"-1\",\"Tiny\":\"255\",\"Flag\":\"True\",\"Code\":\"abc       \",\"Plain\":\"abc\","
            "\"Raw\":\"wxyz\","
            "\"Token\":\"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}\",\"Note\":\"\"}\n"
            "{\"_id\":\"Values-\",\"Ratio\":\"\",\"Cash\":\"\",\"Exact\":\"\",\"Small\":\"\",\"Tiny\":\"\","
            "\"Flag\":\"\",\"Code\":\"\",\"Plain\":\"\",\"Raw\":\"\",\"Token\":\"\",\"Note\":\"\"}\n");
}

TEST(EndToEndDocuments, TablesInListOrderAndTheSourceFolderUnchanged) {
  ScratchFolder folder;
  auto people = [](std::vector<std::pair<int32_t, const char*>> aRows) {
    testkit::SampleTable t;
    t.fields = {{"ID", nxtInt32}, {"Name", nxtShortString, 12}};
    for (const auto& [id, name] : aRows) t.rows.push_back({testkit::Int32Value(id), testkit::ShortStringValue(name)});
    return t;
  };
  testkit::SampleTable byName = people({{1, "Mira"}, {2, "Anton"}});
  byName.defaultKeyFields = {1};
  testkit::WriteSampleTable(folder.Sub("data/zeta.nx1"), byName);
  testkit::WriteSampleTable(folder.Sub("data/Alpha.nx1"), people({{7, "Olga"}}));
  testkit::WriteSampleTable(folder.Sub("data/Empty.nx1"), people({}));
  const std::string before[] = {ReadFile(folder.Sub("data/zeta.nx1")), ReadFile(folder.Sub("data/Alpha.nx1")),
                                ReadFile(folder.Sub("data/Empty.nx1"))};

  ASSERT_EQ(Export({"--data-folder", folder.Sub("data"), "--output", folder.Sub("all.jsonl")}), 0);
  EXPECT_EQ(ReadFile(folder.Sub("all.jsonl")),
            "{\"_id\":\"Alpha-7\",\"Name\":\"Olga\"}\n"
            "{\"_id\":\"zeta-2\",\"Name\":\"Anton\"}\n"
            "{\"_id\":\"zeta-1\",\"Name\":\"Mira\"}\n");
  // Chosen tables keep the list order and take the folder's spelling.
  ASSERT_EQ(Export({"--data-folder", folder.Sub("data"), "--output", folder.Sub("some.jsonl"), "--tables",
                    "ZETA,alpha"}),
            0);
  EXPECT_EQ(ReadFile(folder.Sub("some.jsonl")), ReadFile(folder.Sub("all.jsonl")));
  EXPECT_EQ(Export({"--data-folder", folder.Sub("data"), "--output", folder.Sub("x.jsonl"), "--tables", "Nope"}), 2);

  EXPECT_EQ(ReadFile(folder.Sub("data/zeta.nx1")), before[0]);
  EXPECT_EQ(ReadFile(folder.Sub("data/Alpha.nx1")), before[1]);
  EXPECT_EQ(ReadFile(folder.Sub("data/Empty.nx1")), before[2]);
}

TEST(EndToEndDocuments, ReadFailureKeepsTheDocumentsOfEarlierTables) {
  ScratchFolder folder;
  testkit::SampleTable a;
  a.fields = {{"ID", nxtInt32}};
  a.rows = {{testkit::Int32Value(1)}};
  testkit::WriteSampleTable(folder.Sub("data/A.nx1"), a);
  std::ofstream(folder.Sub("data/B.nx1"), std::ios::binary) << std::string(4096, '\0');
  EXPECT_EQ(Export({"--data-folder", folder.Sub("data"), "--output", folder.Sub("out.jsonl")}), 1);
  EXPECT_EQ(ReadFile(folder.Sub("out.jsonl")), "{\"_id\":\"A-1\"}\n");
}

}  // namespace
}  // namespace nxdb
