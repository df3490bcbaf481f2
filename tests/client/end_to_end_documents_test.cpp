// Documents of tables written by testkit, produced by the export command in this process with
// the regional options of the command line: the worked examples of the record encoding and of
// the field texts, read through the table engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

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
  EXPECT_EQ(ReadWhole(folder.Sub("out.jsonl")),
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
  EXPECT_EQ(ReadWhole(folder.Sub("out.jsonl")),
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
  const std::string before[] = {ReadWhole(folder.Sub("data/zeta.nx1")), ReadWhole(folder.Sub("data/Alpha.nx1")),
                                ReadWhole(folder.Sub("data/Empty.nx1"))};

  ASSERT_EQ(Export({"--data-folder", folder.Sub("data"), "--output", folder.Sub("all.jsonl")}), 0);
  EXPECT_EQ(ReadWhole(folder.Sub("all.jsonl")),
            "{\"_id\":\"Alpha-7\",\"Name\":\"Olga\"}\n"
            "{\"_id\":\"zeta-2\",\"Name\":\"Anton\"}\n"
            "{\"_id\":\"zeta-1\",\"Name\":\"Mira\"}\n");
  // Chosen tables keep the list order and take the folder's spelling.
  ASSERT_EQ(Export({"--data-folder", folder.Sub("data"), "--output", folder.Sub("some.jsonl"), "--tables",
                    "ZETA,alpha"}),
            0);
  EXPECT_EQ(ReadWhole(folder.Sub("some.jsonl")), ReadWhole(folder.Sub("all.jsonl")));
  EXPECT_EQ(Export({"--data-folder", folder.Sub("data"), "--output", folder.Sub("x.jsonl"), "--tables", "Nope"}), 2);

  EXPECT_EQ(ReadWhole(folder.Sub("data/zeta.nx1")), before[0]);
  EXPECT_EQ(ReadWhole(folder.Sub("data/Alpha.nx1")), before[1]);
  EXPECT_EQ(ReadWhole(folder.Sub("data/Empty.nx1")), before[2]);
}

TEST(EndToEndDocuments, ReadFailureKeepsTheDocumentsOfEarlierTables) {
  ScratchFolder folder;
  testkit::SampleTable a;
  a.fields = {{"ID", nxtInt32}};
  a.rows = {{testkit::Int32Value(1)}};
  testkit::WriteSampleTable(folder.Sub("data/A.nx1"), a);
  std::ofstream(folder.Sub("data/B.nx1"), std::ios::binary) << std::string(4096, '\0');
  EXPECT_EQ(Export({"--data-folder", folder.Sub("data"), "--output", folder.Sub("out.jsonl")}), 1);
  EXPECT_EQ(ReadWhole(folder.Sub("out.jsonl")), "{\"_id\":\"A-1\"}\n");
}

TEST(EndToEndDocuments, MemoAndBlobTexts) {
  ScratchFolder folder;
  // Memos decode with the storage code page when the table has one, else with the ANSI code page
  // (here 1252); binary BLOBs and pictures always with the ANSI code page, byte by byte; wide
  // memos are UTF-16. Stored inline (up to 11 bytes), in one data segment, or in pieces.
  testkit::SampleTable notes;
  notes.fields = {{"ID", nxtInt32}, {"Memo", nxtBlobMemo}, {"Wide", nxtBlobWideMemo}, {"Data", nxtBlob},
                  {"Picture", nxtBlobGraphic}};
  std::string letters;
  for (int i = 0; i < 9000; ++i) letters += static_cast<char>('a' + i % 26);
  const uint8_t binary[] = {0x00, 0x01, 'A', 0x80, 0xE9, 0x85, 0x1F, 0x22, 0x5C};
  notes.rows = {
      {testkit::Int32Value(1), testkit::MemoValue("Gr\xFC\xDF" "e\r\n\"ok\""), testkit::WideMemoValue(u"\u0416\u00E9/\u2028"),
       testkit::BlobValue(binary), testkit::MemoValue(letters)},
      {testkit::Int32Value(2), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {testkit::Int32Value(3), testkit::MemoValue("eleven byte"), testkit::WideMemoValue(u""),
       testkit::MemoValue("twelve bytes"), testkit::MemoValue("")},
  };
  testkit::WriteSampleTable(folder.Sub("data/Notes.nx1"), notes);
  testkit::SampleTable cyrillic;  // storage code page 1251, variable records in storage order
  cyrillic.storageCodepage = 1251;
  cyrillic.variableRecords = true;
  cyrillic.indices = false;
  cyrillic.fields = {{"ID", nxtInt32}, {"Memo", nxtBlobMemo}, {"Data", nxtBlob}};
  cyrillic.rows = {{testkit::Int32Value(1), testkit::MemoValue("\xE0\xE1\xE2"), testkit::MemoValue("\xE0\xE1\xE2")},
                   {testkit::Int32Value(2), testkit::MemoValue(std::string(5000, '\xFF')), std::nullopt}};
  testkit::WriteSampleTable(folder.Sub("data/Cyrillic.nx1"), cyrillic);

  ASSERT_EQ(Export({"--data-folder", folder.Sub("data"), "--output", folder.Sub("out.jsonl"), "--ansi-codepage",
                    "1252"}),
            0);
  std::string ya;  // U+044F in UTF-8, 5000 times
  for (int i = 0; i < 5000; ++i) ya += "\xD1\x8F";
  EXPECT_EQ(ReadWhole(folder.Sub("out.jsonl")),
            "{\"_id\":\"Cyrillic-1\",\"Memo\":\"\xD0\xB0\xD0\xB1\xD0\xB2\",\"Data\":\"\xC3\xA0\xC3\xA1\xC3\xA2\"}\n"
            "{\"_id\":\"Cyrillic-2\",\"Memo\":\"" + ya + "\",\"Data\":\"\"}\n"
            "{\"_id\":\"Notes-1\",\"Memo\":\"Gr\xC3\xBC\xC3\x9F" "e\\r\\n\\\"ok\\\"\","
            "\"Wide\":\"\xD0\x96\xC3\xA9/\\u2028\","
            "\"Data\":\"\\u0000\\u0001A\xE2\x82\xAC\xC3\xA9\xE2\x80\xA6\\u001F\\\"\\\\\","
            "\"Picture\":\"" + letters + "\"}\n"
            "{\"_id\":\"Notes-2\",\"Memo\":\"\",\"Wide\":\"\",\"Data\":\"\",\"Picture\":\"\"}\n"
            "{\"_id\":\"Notes-3\",\"Memo\":\"eleven byte\",\"Wide\":\"\",\"Data\":\"twelve bytes\",\"Picture\":\"\"}\n");
}

// The table Many: 1,200 records of one number, more than two steps of the progress line.
void WriteManyTable(const ScratchFolder& aFolder) {
  testkit::SampleTable many;
  many.fields = {{"ID", nxtInt32}};
  for (int32_t i = 1; i <= 1200; ++i) many.rows.push_back({testkit::Int32Value(i)});
  testkit::WriteSampleTable(aFolder.Sub("data/Many.nx1"), many);
}

TEST(EndToEndDocuments, ExportIsQuietWhenStandardErrorIsNoTerminal) {
  ScratchFolder folder;
  WriteManyTable(folder);
  std::string expected;
  for (int32_t i = 1; i <= 1200; ++i) expected += "{\"_id\":\"Many-" + std::to_string(i) + "\"}\n";

  // Into a file, and to standard output: either way standard error stays empty.
  const clitest::CliRun toFile =
      clitest::RunCliProcess({"export", "--data-folder", folder.Sub("data"), "--output", folder.Sub("out.jsonl")});
  EXPECT_EQ(toFile.status, 0);
  EXPECT_EQ(toFile.err, "");
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(ReadWhole(folder.Sub("out.jsonl")), expected);
  const clitest::CliRun toStdout = clitest::RunCliProcess({"export", "--data-folder", folder.Sub("data"), "--output", "-"});
  EXPECT_EQ(toStdout.status, 0);
  EXPECT_EQ(toStdout.err, "");
  EXPECT_EQ(toStdout.out, expected);
}

// The same export with standard error on a real (pseudo-)terminal draws the progress line.
TEST(EndToEndDocuments, ExportDrawsTheProgressLineOnATerminal) {
  ScratchFolder folder;
  WriteManyTable(folder);

  const clitest::CliRun run =
      clitest::RunCliOnTerminal({"export", "--data-folder", folder.Sub("data"), "--output", folder.Sub("out.jsonl")});
  EXPECT_EQ(run.status, 0) << run.err;
  // Drawn at once with the run's totals, redrawn in place at most five times a second (so once
  // here, unless the machine is slow), never on a line of its own, and cleared at the end.
  const std::string line = "\r\033[K";
  const std::string first = line + "Tables 1/1  Records 0/1200  0.0%  estimating time left  Many";
  EXPECT_EQ(run.err.rfind(first, 0), 0u) << run.err;
  EXPECT_EQ(run.err.substr(run.err.size() - line.size()), line) << run.err;
  EXPECT_EQ(run.err.find('\n'), std::string::npos) << run.err;
  const std::string documents = ReadWhole(folder.Sub("out.jsonl"));
  EXPECT_EQ(std::count(documents.begin(), documents.end(), '\n'), 1200);
}

}  // namespace
}  // namespace nxdb
