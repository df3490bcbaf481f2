// The progress line of the terminal front end during a conversion run and an export: the
// records of the whole run, and the rate once a second of samples is in. The clock moves on by a
// quarter of a second at each reading, so that every update is drawn.
#include <gtest/gtest.h>

#include "app/converter/converter.h"
#include "app/converter/json_encoding.h"
#include "app/converter/memory_record_source.h"
#include "cli/export_command.h"
#include "cli/terminal_front_end.h"
#include "tests/converter/run_fakes.h"

namespace {

// Draws every update, on a wide terminal.
void EveryUpdateDrawn(cli::TerminalFrontEnd& aFront, double& aNow) {
  aFront.SetShowProgress(true);
  // Each reading adds 0.25 s to the caller's variable, which is held by reference, so aNow must
  // stay alive as long as the clock may be read.
  aFront.Progress().SetClock([&aNow] { return aNow += 0.25; });
  aFront.Progress().SetColumns([] { return 200; });
}

converter::MemoryTable NumberedTable(const std::string& aName, int aRecords) {
  converter::MemoryTable table{aName, {"ID"}, {}, {}};
  // The IDs are the texts 1 to aRecords, so the last record of Gamma becomes the document
  // Gamma-10; with 0 the table has its column and no rows.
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
  double now = 0;
  EveryUpdateDrawn(front, now);
  converter::testing::RecordingServer server;
  converter::Converter converter(source, source, server, front);
  converter.SetStartPause(std::chrono::milliseconds(0));

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const converter::StartOutcome outcome = converter.btStartClick();
  // Both captures end before the first ASSERT, which returns from the test on failure and would
  // otherwise leave the streams redirected for the tests that follow.
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(outcome.end, converter::StartEnd::Completed);

  // The carriage return goes to the start of the line and ESC [ K erases to its end, so a shorter
  // progress text leaves no rest of a longer one.
  const std::string line = "\r\033[K";
  std::string expected;
  // The first drawing is at 0.25 s and the fifth at 1.25 s, so the rate first appears there: 600
  // records in 1.0 s, with the 10 left rounded up to 1 s. The sixth gives 610 / 1.25 s = 488.
  // Percentages are cut, not rounded: 500 of 610 is 81.967 and shows 81.9.
  for (const char* progress : {"Tables 1/3  Records 0/610  0.0%  estimating time left  Alpha",
                               "Tables 1/3  Records 500/610  81.9%  estimating time left  Alpha",
                               "Tables 1/3  Records 600/610  98.3%  estimating time left  Alpha",
                               "Tables 2/3  Records 600/610  98.3%  estimating time left  Beta",
                               "Tables 3/3  Records 600/610  98.3%  600 rec/s  1s left  Gamma",
                               "Tables 3/3  Records 610/610  100.0%  488 rec/s  0s left  Gamma"}) {
    expected += line + progress;
  }
  expected += line;  // cleared before the information is printed
  EXPECT_EQ(err, expected);
  // The information, then the summary.
  std::string summary;
  // These lines come from the converter itself, so the comparison checks that the summary follows
  // the information, not how it is worded.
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
    double now = 0;
    EveryUpdateDrawn(front, now);
    // Has to come after the helper, which switches progress on; the other way round the quiet
    // round would draw too.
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
      // Alpha is reported at 500, at 1000 and at its end. That fourth drawing is only 0.75 s after
      // the first, so the rate waits for Beta: 1001 in 1.0 s, then 1001 / 1.25 s = 800.8, shown as
      // 801. Rates are rounded, while 49.455% is cut to 49.4%.
      for (const char* progress : {"Tables 1/3  Records 0/1011  0.0%  estimating time left  Alpha",
                                   "Tables 1/3  Records 500/1011  49.4%  estimating time left  Alpha",
                                   "Tables 1/3  Records 1000/1011  98.9%  estimating time left  Alpha",
                                   "Tables 1/3  Records 1001/1011  99.0%  estimating time left  Alpha",
                                   "Tables 2/3  Records 1001/1011  99.0%  1001 rec/s  1s left  Beta",
                                   "Tables 3/3  Records 1001/1011  99.0%  801 rec/s  1s left  Gamma",
                                   "Tables 3/3  Records 1011/1011  100.0%  674 rec/s  0s left  Gamma"}) {
        expected += "\r\033[K" + std::string(progress);
      }
      expected += "\r\033[K";
    }
    EXPECT_EQ(err, expected);
  }
}

TEST(TerminalFrontEnd, ExportClearsTheLineWhenReadingFails) {
  // The last member makes reading this table fail with the given text.
  converter::MemoryTable broken{"Broken", {"ID"}, {}, std::string("Table does not exist.")};
  converter::MemoryRecordSource source({NumberedTable("Alpha", 2), broken});
  cli::TerminalFrontEnd front({}, nullptr);
  double now = 0;
  EveryUpdateDrawn(front, now);
  int written = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(cli::ExportTables(source, source, source.TableNames(), [&](converter::RecordTable&) { ++written; },
                                 front),
               std::runtime_error);
  // Broken fails before a line of its own is drawn, and the final sequence clears Alpha's line. No
  // rate is shown, as only 0.25 s lie between the two drawings.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "\r\033[KTables 1/2  Records 0/2  0.0%  estimating time left  Alpha"
            "\r\033[KTables 1/2  Records 2/2  100.0%  0s left  Alpha\r\033[K");
  EXPECT_EQ(written, 2);
}

}  // namespace
