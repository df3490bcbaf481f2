// The progress line of the terminal front end during a conversion run and an export.
#include <gtest/gtest.h>

#include "app/converter/converter.h"
#include "app/converter/json_encoding.h"
#include "app/converter/memory_record_source.h"
#include "cli/export_command.h"
#include "cli/terminal_front_end.h"
#include "tests/converter/run_fakes.h"

namespace {

converter::MemoryTable NumberedTable(const std::string& aName, int aRecords) {
  converter::MemoryTable table{aName, {"ID"}, {}, {}};
  for (int i = 1; i <= aRecords; ++i) table.rows.push_back({std::to_string(i)});
  return table;
}

TEST(TerminalFrontEnd, ShowsTablesAndRecordsPerBatch) {
  converter::MemoryRecordSource source({NumberedTable("Alpha", 600), NumberedTable("Beta", 0),
                                        NumberedTable("Gamma", 10)});
  cli::RunInputs inputs;
  inputs.url = "http://server";
  inputs.tables = source.TableNames();
  cli::TerminalFrontEnd front(inputs, nullptr);
  front.SetShowProgress(true);
  converter::testing::RecordingServer server;
  converter::Converter converter(source, source, server, front);
  converter.SetStartPause(std::chrono::milliseconds(0));

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const converter::StartOutcome outcome = converter.btStartClick();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(outcome.end, converter::StartEnd::Completed);

  const std::string line = "\r\033[K";
  std::string expected;
  for (const char* progress : {"Tables 1/3  Records 0/600  Alpha", "Tables 1/3  Records 500/600  Alpha",
                               "Tables 1/3  Records 600/600  Alpha", "Tables 2/3  Records 0/0  Beta", "Tables 3/3  Records 0/10  Gamma",
                               "Tables 3/3  Records 10/10  Gamma"}) {
    expected += line + progress;
  }
  expected += line;  // cleared before the information is printed
  EXPECT_EQ(err, expected);
  // The information, then the summary.
  std::string summary;
  for (const std::string& summaryLine : converter.Summary().Lines()) summary += summaryLine + "\n";
  EXPECT_EQ(out, "db_name: ostrivel5to6\n\n" + summary);
  EXPECT_EQ(converter.Summary().total.records, 610);
}

TEST(TerminalFrontEnd, ExportDrawsTheSameLineAndIsQuietWithoutProgress) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown);
    converter::MemoryRecordSource source({NumberedTable("Alpha", 1001), NumberedTable("Beta", 0),
                                          NumberedTable("Gamma", 10)});
    cli::TerminalFrontEnd front({}, nullptr);
    front.SetShowProgress(shown);
    std::vector<std::string> documents;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    cli::ExportTables(source, source, source.TableNames(),
                      [&](converter::RecordTable& t) { documents.push_back(converter::RecordToJson(t)); }, front);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(documents.size(), 1011u);
    EXPECT_EQ(documents.front(), "{\"_id\":\"Alpha-1\"}");
    EXPECT_EQ(documents.back(), "{\"_id\":\"Gamma-10\"}");

    std::string expected;
    if (shown) {
      for (const char* progress : {"Tables 1/3  Records 0/1001  Alpha", "Tables 1/3  Records 500/1001  Alpha",
                                   "Tables 1/3  Records 1000/1001  Alpha", "Tables 1/3  Records 1001/1001  Alpha",
                                   "Tables 2/3  Records 0/0  Beta", "Tables 3/3  Records 0/10  Gamma",
                                   "Tables 3/3  Records 10/10  Gamma"}) {
        expected += "\r\033[K" + std::string(progress);
      }
      expected += "\r\033[K";
    }
    EXPECT_EQ(err, expected);
  }
}

TEST(TerminalFrontEnd, ExportClearsTheLineWhenReadingFails) {
  converter::MemoryTable broken{"Broken", {"ID"}, {}, std::string("Table does not exist.")};
  converter::MemoryRecordSource source({NumberedTable("Alpha", 2), broken});
  cli::TerminalFrontEnd front({}, nullptr);
  front.SetShowProgress(true);
  int written = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(cli::ExportTables(source, source, source.TableNames(), [&](converter::RecordTable&) { ++written; },
                                 front),
               std::runtime_error);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "\r\033[KTables 1/2  Records 0/2  Alpha\r\033[KTables 1/2  Records 2/2  Alpha\r\033[K");
  EXPECT_EQ(written, 2);
}

}  // namespace
