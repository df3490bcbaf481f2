// The Start button's run against an in-memory record source and a recording server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "app/converter/converter.h"
#include "app/converter/memory_record_source.h"
#include "app/converter/rest_client.h"
#include "tests/converter/run_fakes.h"

namespace converter {
namespace {

using testing::NumberedTable;
using testing::RecordingFrontEnd;
using testing::RecordingServer;
using testing::Rig;
using Sizes = std::vector<std::size_t>;

// Batches are cut at 500 records and again at the end of every table. {501, 499} therefore gives
// 500, 1, 499 and not two full batches, and 1001 records leave a last batch of 1. An empty table
// adds no batch, so {3, 0, 2} gives 3, 2.
TEST(Run, BatchesOfFiveHundredNeverSpanTwoTables) {
  struct Case {
    std::vector<int> tableSizes;
    Sizes batches;
  } cases[] = {
      {{500}, {500}},
      {{1001}, {500, 500, 1}},
      {{499}, {499}},
      {{0}, {}},
      {{3, 0, 2}, {3, 2}},
      {{501, 499}, {500, 1, 499}},
  };
  for (const Case& c : cases) {
    std::vector<MemoryTable> tables;
    for (std::size_t i = 0; i < c.tableSizes.size(); ++i) {
      tables.push_back(NumberedTable("T" + std::to_string(i), c.tableSizes[i]));
    }
    // Each case gets its own Rig because the server's recorded batches and the front end's dialogs
    // pile up over the life of a rig. A shared one would compare a case with the batches of those
    // before it.
    Rig rig(std::move(tables));
    const StartOutcome outcome = rig.converter.btStartClick();
    EXPECT_EQ(outcome.end, StartEnd::Completed);
    EXPECT_EQ(rig.server.BatchSizes(), c.batches) << "tables: " << c.tableSizes.size();
    // One information dialog per completed Start, also when the only table is empty and nothing
    // was posted.
    EXPECT_EQ(rig.front.infoDialogs.size(), 1u);
  }
}

TEST(Run, PostsTheDocumentsOfEveryRecordInReadingOrder) {
  Rig rig({NumberedTable("A", 2), NumberedTable("B", 1)});
  rig.converter.btStartClick();
  ASSERT_EQ(rig.server.batches.size(), 2u);
  // The documents are compared as exact text, so the key order, the missing spaces and the row
  // numbers starting at 1 all count. B begins a batch of its own although A filled only 2 of 500
  // places.
  EXPECT_EQ(rig.server.batches[0], (std::vector<std::string>{R"({"_id":"A-1","Text":"row 1"})",
                                                             R"({"_id":"A-2","Text":"row 2"})"}));
  EXPECT_EQ(rig.server.batches[1], (std::vector<std::string>{R"({"_id":"B-1","Text":"row 1"})"}));
  EXPECT_EQ(rig.server.calls.front(), "auth user:secret");
  // Creating is the second call, directly after the credentials are set, because the delete box is
  // not ticked here. Reading the database's information closes the run.
  EXPECT_EQ(rig.server.calls[1], "create http://server ostrivel5to6");
  EXPECT_EQ(rig.server.calls.back(), "info http://server ostrivel5to6");
}

TEST(Run, StatusTextsProgressAndControls) {
  // The sizes cover the three kinds of table the progress code meets: 600 records are split into
  // batches of 500 and 100, an empty table has no batch at all, and 1 record makes a single short
  // batch.
  Rig rig({NumberedTable("Alpha", 600), NumberedTable("Beta", 0), NumberedTable("Gamma", 1)});
  std::vector<std::string> statusAtTableStart;
  rig.front.onProcessMessages = [&] {
    const auto& e = rig.front.events;
    if (e.size() >= 3 && e[e.size() - 2].rfind("status1", 0) == 0 &&
        e[e.size() - 3].rfind("status0", 0) == 0) {
      statusAtTableStart.push_back(rig.front.status[0] + " | " + rig.front.status[1]);
    }
  };
  rig.converter.btStartClick();
  // The number of remaining tables leaves out the one in progress, so three tables count 2, 1, 0.
  // The record total is that of the tables already finished: 600 when Beta starts, and still 600
  // when Gamma starts because Beta added nothing.
  EXPECT_EQ(statusAtTableStart,
            (std::vector<std::string>{"Table remains: 2 in progress: Alpha | Total records: 0",
                                      "Table remains: 1 in progress: Beta | Total records: 600",
                                      "Table remains: 0 in progress: Gamma | Total records: 600"}));
  EXPECT_EQ(rig.front.status[1], "Total records: 601");
  // The record bar follows each batch of Alpha; the empty Beta shows it full.
  const auto& e = rig.front.events;
  const auto alphaMax = std::find(e.begin(), e.end(), "bar Records max 600");
  ASSERT_NE(alphaMax, e.end());
  EXPECT_NE(std::find(alphaMax, e.end(), "bar Records pos 500"), e.end());
  // Only the empty Beta gives a maximum of 10. Its position goes to 10 at once and messages are
  // processed right after, so the full bar is displayed before the next table resets it.
  const auto tenMax = std::find(e.begin(), e.end(), "bar Records max 10");
  ASSERT_NE(tenMax, e.end());
  EXPECT_EQ(*(tenMax + 1), "bar Records pos 10");
  EXPECT_EQ(*(tenMax + 2), "process");
  EXPECT_NE(std::find(e.begin(), e.end(), "bar Tables pos 3"), e.end());
  // Controls: disabled first, enabled again at the end; bars back at 0.
  EXPECT_EQ(e.front(), "running");
  EXPECT_EQ(rig.Count("idle"), 1);
  // Index 0 is the table bar and index 1 the record bar. Both must be back at 0 after the run,
  // although their last positions were 3 tables and Gamma's single record.
  EXPECT_EQ(rig.front.barPosition[0], 0);
  EXPECT_EQ(rig.front.barPosition[1], 0);
  // Messages are processed per table and per batch, not per record: step 2, step 6, three
  // table statuses, the empty table, and the batches 500, 100 and 1.
  EXPECT_EQ(rig.Count("process"), 2 + 3 + 1 + 3);
}

// With nothing ticked the run still does all its work on the database itself. The source keeps its
// table A, and only the front end's choice is emptied, so no record of A may show up as a batch.
TEST(Run, NoTableTickedStillDeletesCreatesAndShowsInformation) {
  Rig rig({NumberedTable("A", 3)});
  rig.front.tables.clear();
  rig.front.deleteTicked = true;
  const StartOutcome outcome = rig.converter.btStartClick();
  EXPECT_EQ(outcome.end, StartEnd::Completed);
  // The whole list is compared because the order matters: the credentials come before any request,
  // the delete comes before the create, and the documents are counted only once the database
  // exists. The run record under _local is read once and written twice before the information is
  // fetched.
  EXPECT_EQ(rig.server.calls,
            (std::vector<std::string>{"auth user:secret", "delete http://server ostrivel5to6",
                                      "create http://server ostrivel5to6", "count",
                                      "get _local/ostrivel5to6-run", "put _local/ostrivel5to6-run",
                                      "put _local/ostrivel5to6-run",
                                      "info http://server ostrivel5to6"}));
  EXPECT_EQ(rig.front.barMax[0], 0);
  EXPECT_EQ(rig.front.infoDialogs, (std::vector<std::vector<std::string>>{rig.server.infoLines}));
}

// btStartClick returns only when the run is over, so a click on Cancel has to come from inside it.
// The message hook plays the user: it looks at the status line or the bar and clicks at the chosen
// moment.
TEST(Run, CancelPoints) {
  enum class When { FirstBatchEnd, SecondTableStatus, LastEmptyTableStatus, CloseAtBatchEnd };
  struct Case {
    When when;
    // What the server must have received before the stop. A's 1001 records make 500, 500, 1 and
    // B's two records make 2, so the list shows how far the run got.
    Sizes batches;
    std::vector<std::string> opened;
    StartEnd end;
    std::vector<std::string> messages;
  } cases[] = {
      // (Every table is opened once before the server is touched: A, B, C.)
      // The batch in hand is not posted and nothing more is read.
      {When::FirstBatchEnd, {}, {"A", "B", "C", "A"}, StartEnd::Canceled, {"Canceled"}},
      // The table is opened but none of its records is read.
      {When::SecondTableStatus, {500, 500, 1}, {"A", "B", "C", "A", "B"}, StartEnd::Canceled,
       {"Canceled"}},
      // Everything was posted, yet the run counts as cancelled.
      {When::LastEmptyTableStatus, {500, 500, 1, 2}, {"A", "B", "C", "A", "B", "C"},
       StartEnd::Canceled, {"Canceled"}},
      // Closing the window: no message, no information dialog.
      {When::CloseAtBatchEnd, {}, {"A", "B", "C", "A"}, StartEnd::Closing, {}},
  };
  for (const Case& c : cases) {
    Rig rig({NumberedTable("A", 1001), NumberedTable("B", 2), NumberedTable("C", 0)});
    rig.front.onProcessMessages = [&] {
      const std::string& status0 = rig.front.status[0];
      switch (c.when) {
        case When::FirstBatchEnd:
        case When::CloseAtBatchEnd:
          // The record bar reaches 500 when the first batch has been read but not yet posted. A
          // stop noticed at this point therefore leaves the server without a single batch.
          if (rig.front.barPosition[1] == 500) {
            // Both calls stop the run at the same point, but they leave different ends: Cancel
            // gives StartEnd::Canceled with a message, closing the form gives StartEnd::Closing
            // without one.
            c.when == When::FirstBatchEnd ? rig.converter.btCancelClick()
                                          : rig.converter.FormClose();
          }
          break;
        case When::SecondTableStatus:
          // One table remaining means that B, the second of three, has just been started. All of A
          // is posted by then, and B has been opened a second time for reading.
          if (status0 == "Table remains: 1 in progress: B") rig.converter.btCancelClick();
          break;
        case When::LastEmptyTableStatus:
          // C is empty, so at its status the batches of A and B are already with the server. The
          // cancel is honoured all the same: the end is Canceled and no information dialog
          // appears.
          if (status0 == "Table remains: 0 in progress: C") rig.converter.btCancelClick();
          break;
      }
    };
    const StartOutcome outcome = rig.converter.btStartClick();
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(rig.server.BatchSizes(), c.batches);
    EXPECT_EQ(rig.source.OpenedTables(), c.opened);
    EXPECT_EQ(rig.front.messages, c.messages);
    EXPECT_TRUE(rig.front.infoDialogs.empty());
    // The flag is back at kRunNormally once Start has returned, whether the run was stopped by
    // Cancel or by closing the form.
    EXPECT_EQ(rig.converter.CancelFlag(), Converter::kRunNormally);
    // Controls idle, then the summary.
    const auto& e = rig.front.events;
    ASSERT_GE(e.size(), 2u);
    EXPECT_EQ(e[e.size() - 2], "idle");
    // The summary is given as cancelled in the closing case too, although that case shows no
    // message.
    EXPECT_EQ(e.back(), "summary cancelled");
  }
}

// The hook cancels at the very first chance to process messages. The delete box is ticked so that
// a cancel noticed too late would cost the old database and show up in the calls. Even the
// credentials must not have been set yet.
TEST(Run, CancelDuringTheOpeningPauseTouchesNothing) {
  Rig rig({NumberedTable("A", 5)});
  rig.front.deleteTicked = true;
  rig.front.onProcessMessages = [&] { rig.converter.btCancelClick(); };
  EXPECT_EQ(rig.converter.btStartClick().end, StartEnd::Canceled);
  EXPECT_TRUE(rig.source.OpenedTables().empty());
  EXPECT_TRUE(rig.server.calls.empty());
}

TEST(Run, ATableThatCannotBeOpenedStopsTheStartBeforeTheServerIsTouched) {
  // Its header, dictionary or password fails: nothing is deleted, created or posted.
  std::vector<MemoryTable> tables{NumberedTable("A", 3), NumberedTable("B", 2),
                                  NumberedTable("C", 4)};
  // The fault sits in the last of three tables, so the check has to go through the whole list
  // before the first request. Checking each table only when its turn comes would delete the
  // database and post A and B first.
  tables[2].openError = "Ostrabase: Invalid password given. [$271F/10015]";
  Rig rig(std::move(tables));
  rig.front.deleteTicked = true;
  const StartOutcome outcome = rig.converter.btStartClick();
  EXPECT_EQ(outcome.end, StartEnd::Failed);
  EXPECT_EQ(outcome.error, "Ostrabase: Invalid password given. [$271F/10015]");
  EXPECT_TRUE(rig.server.calls.empty());
  EXPECT_EQ(rig.front.errors, (std::vector<std::string>{outcome.error}));
  // Every chosen table is listed, none of them converted.
  ASSERT_EQ(rig.front.summaries.size(), 1u);
  const std::vector<std::string> lines = rig.front.summaries[0].Lines();
  EXPECT_EQ(lines[0],
            "Table  Records  Posted  Accepted  Already stored  Refused  Seconds  Status");
  EXPECT_EQ(lines[1],
            "A            -       -         -               -        -        -  not converted");
  EXPECT_EQ(lines[3],
            "C            -       -         -               -        -        -  not converted");
}

TEST(Run, FailingTableAfterGoodOnesStopsTheRunAndKeepsWhatWasPosted) {
  Rig rig({NumberedTable("A", 3), NumberedTable("B", 2), NumberedTable("C", 4),
           NumberedTable("D", 1)});
  // The number is how many records can be read before the fault: C gives two of its four and then
  // fails. Without SetOnDamaged(OnDamaged::Skip), such a fault ends the run.
  rig.source.SetReadError("C", 2, "Ostrabase: Table is corrupt [$2738/10040]");
  const StartOutcome outcome = rig.converter.btStartClick();
  EXPECT_EQ(outcome.end, StartEnd::Failed);
  EXPECT_EQ(outcome.error, "Ostrabase: Table is corrupt [$2738/10040]");
  // The two records read from C were waiting for their batch to fill and are not posted. Only the
  // complete batches of A and B reached the server, and they stay there.
  EXPECT_EQ(rig.server.BatchSizes(), (Sizes{3, 2}));
  ASSERT_EQ(rig.front.summaries.size(), 1u);
  std::vector<TableStatus> statuses;
  for (const TableSummary& table : rig.front.summaries[0].tables) statuses.push_back(table.status);
  // The statuses separate three situations after a stop: A and B are finished, C was begun and
  // broke off, and D was not begun.
  EXPECT_EQ(statuses, (std::vector<TableStatus>{TableStatus::Converted, TableStatus::Converted,
                                                 TableStatus::Incomplete,
                                                 TableStatus::NotConverted}));
  EXPECT_EQ(rig.front.errors, (std::vector<std::string>{outcome.error}));
  EXPECT_TRUE(rig.front.infoDialogs.empty());
  // Clean-ups first, then the error box, then the summary.
  const auto& e = rig.front.events;
  ASSERT_GE(e.size(), 3u);
  EXPECT_EQ(e[e.size() - 3], "idle");
  EXPECT_EQ(e[e.size() - 2], "error " + outcome.error);
  EXPECT_EQ(e.back(), "summary failed");
  // The failing run clears up as a completed one does: both bars return to 0 and the cancel flag
  // to its normal value.
  EXPECT_EQ(rig.front.barPosition[0], 0);
  EXPECT_EQ(rig.converter.CancelFlag(), Converter::kRunNormally);
}

// --on-damaged skip: a table that fails while it is read through, or cannot even be opened, is
// reported with its error and nothing of it is posted; the run goes on and ends failed.
TEST(Run, SkipGoesOnPastDamagedTablesAndPostsNothingOfThem) {
  MemoryTable unreadable = NumberedTable("D", 2);
  unreadable.openError = "Ostrabase: Corrupt table/index header. [$2301/8961]";
  Rig rig({NumberedTable("A", 3), NumberedTable("B", 4), NumberedTable("C", 2), unreadable});
  rig.source.SetReadError("B", 3, "Ostrabase: Table is corrupt [$2738/10040]");
  rig.converter.SetOnDamaged(OnDamaged::Skip);
  // Batches of two make the check sharp. B reads three records before it fails, so its first batch
  // would be full and ready to go before the fault is met. The batch list proves that nothing is
  // posted until the table has been read through.
  rig.converter.SetBulkCount(2);
  const StartOutcome outcome = rig.converter.btStartClick();
  // The two results answer different questions. The end says that Start went through all tables,
  // and the outcome judges the result: two skipped tables make it Failed even though nothing broke
  // the run off.
  EXPECT_EQ(outcome.end, StartEnd::Completed);
  EXPECT_EQ(outcome.outcome, RunOutcome::Failed);
  // Nothing of B went out, although its first records read well: A in two batches, then C.
  EXPECT_EQ(rig.server.BatchSizes(), (Sizes{2, 1, 2}));
  const RunSummary& summary = rig.converter.Summary();
  std::vector<TableStatus> statuses;
  for (const TableSummary& table : summary.tables) statuses.push_back(table.status);
  EXPECT_EQ(statuses, (std::vector<TableStatus>{TableStatus::Converted, TableStatus::Damaged, TableStatus::Converted,
                                                 TableStatus::Damaged}));
  ASSERT_TRUE(summary.tables[1].damage);
  EXPECT_EQ(summary.tables[1].damage->message, "Ostrabase: Table is corrupt [$2738/10040]");
  // Three records of B were read before the fault, but a skipped table counts none, so the totals
  // hold only records that were meant for the server.
  EXPECT_EQ(summary.tables[1].records, 0);
  ASSERT_TRUE(summary.tables[3].damage);
  // This flag tells a table that cannot be opened from one whose records fail while they are read.
  // It goes with the different wording of D's line below, which says that the table cannot be
  // salvaged.
  EXPECT_FALSE(summary.tables[3].damage->openable);
  const std::vector<std::string> lines = summary.Lines();
  const auto damaged = std::find(lines.begin(), lines.end(), "Damaged: B: skipped");
  // The error text is expected in the line directly after the table's own line, so the search must
  // have found something before the iterator is moved on.
  ASSERT_NE(damaged, lines.end());
  EXPECT_EQ(*(damaged + 1), "  Ostrabase: Table is corrupt [$2738/10040]");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Damaged: D: cannot be salvaged (its header or dictionary cannot be read): skipped"),
            lines.end());
  const std::string json = SummaryJson(summary);
  // The expected text ends just before the number of seconds, because that value changes from run
  // to run.
  EXPECT_NE(json.find(R"({"table":"B","status":"damaged","records":0,"posted":0,"accepted":0,"already_stored":0,)"
                      R"("refused":0,"seconds":)"),
            std::string::npos);
  // The code is 0 although the message ends in a pair of numbers, so it is not taken from the
  // text. A table that was not salvaged has none of the counts that the salvage report adds.
  EXPECT_NE(json.find(R"("damage":{"code":0,"error":"Ostrabase: Table is corrupt [$2738/10040]","salvaged":false})"),
            std::string::npos);
  EXPECT_NE(json.find(R"("outcome":"failed")"), std::string::npos);
}

// A salvaged table's report in the summary and its JSON: the counts, the damaged blocks, and
// "unknown" for the records lost when no record count could be read.
TEST(Run, SalvageReportInTheSummary) {
  // No run is needed: the summary is filled by hand with the values a salvage would leave, and
  // only its two forms of output are checked.
  RunSummary summary;
  TableSummary table{"Meters"};
  table.status = TableStatus::Salvaged;
  table.records = 31;
  TableDamage damage;
  damage.code = 9217;
  damage.message = "short read [$2401/9217]";
  damage.salvaged = true;
  damage.counts.salvaged = 31;
  // The records lost are the header's count less those salvaged: 35 - 31 = 4.
  damage.counts.headerRecords = 35;
  damage.counts.damagedBlocks = {9, 12};
  damage.counts.blobsEmptied = 2;
  table.damage = damage;
  summary.tables.push_back(table);
  // The first table was copied into the summary with its count of 35, so clearing the value now
  // affects only the second entry. Everything but the name and this count stays equal, so the word
  // "unknown" can come only from the missing count.
  damage.counts.headerRecords.reset();
  table.table = "Unknown";
  table.damage = damage;
  summary.tables.push_back(table);
  const std::string json = SummaryJson(summary);
  EXPECT_NE(json.find(R"("status":"salvaged")"), std::string::npos);
  EXPECT_NE(json.find(R"("damage":{"code":9217,"error":"short read [$2401/9217]","salvaged":true,)"
                      R"("records_salvaged":31,"records_lost":4,"damaged_blocks":[9,12],"blob_fields_emptied":2})"),
            std::string::npos);
  // In the JSON the loss is a number when it is known and a string when it is not. A reader of the
  // field has to cope with both.
  EXPECT_NE(json.find(R"("records_lost":"unknown")"), std::string::npos);
  const std::vector<std::string> lines = summary.Lines();
  const auto meters = std::find(lines.begin(), lines.end(),
                                "Damaged: Meters: salvaged 31 records, lost 4, damaged blocks 9,12, BLOB fields emptied 2");
  ASSERT_NE(meters, lines.end());
  EXPECT_EQ(*(meters + 1), "  short read [$2401/9217]");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Damaged: Unknown: salvaged 31 records, lost unknown, damaged blocks 9,12, BLOB fields emptied 2"),
            lines.end());
}

TEST(Run, FailingDeleteEndsTheStartBeforeAnythingIsRead) {
  Rig rig({NumberedTable("A", 3)});
  rig.front.deleteTicked = true;
  // This text reaches the error box word for word. An answer with a refusing status, as
  // deleteAnswer gives further down, is put into a sentence with advice instead.
  rig.server.deleteError = "HTTP/1.1 500 Internal Server Error";
  const StartOutcome outcome = rig.converter.btStartClick();
  EXPECT_EQ(outcome.end, StartEnd::Failed);
  EXPECT_EQ(rig.front.errors, (std::vector<std::string>{"HTTP/1.1 500 Internal Server Error"}));
  EXPECT_EQ(rig.source.OpenedTables(), (std::vector<std::string>{"A"}));  // opened, not read
  EXPECT_TRUE(rig.server.batches.empty());
}

TEST(Run, RefusedDocumentsAreCountedAndTheRunGoesOn) {
  Rig rig({NumberedTable("A", 700), NumberedTable("B", 3)});
  // The index counts the posts over the whole rig and not per table: 0 is records 1 to 500 of A, 1
  // is records 501 to 700 of A, and 2 is the three records of B, which are all accepted.
  rig.server.onPost = [](std::size_t aIndex, const std::vector<std::string>& aDocs) {
    BulkOutcome outcome;
    outcome.posted = static_cast<int32_t>(aDocs.size());
    if (aIndex == 0) {  // two conflicts in the first batch
      outcome.details.AddDocument({"A-1", "conflict", "Document update conflict"});
      outcome.details.AddDocument({"A-7", "conflict", "Document update conflict"});
      outcome.refused = 2;
    } else if (aIndex == 1) {  // the whole second batch refused
      outcome.refused = outcome.posted;
      // A status on the outcome marks the request as refused as a whole. No single document is
      // named, so the report describes the batch by its table and its range of records.
      outcome.refusedStatus = 413;
      outcome.refusedStatusText = "Payload Too Large";
    }
    return outcome;
  };
  const StartOutcome outcome = rig.converter.btStartClick();
  EXPECT_EQ(outcome.end, StartEnd::Completed);
  EXPECT_EQ(outcome.outcome, RunOutcome::Failed);
  EXPECT_EQ(rig.server.BatchSizes(), (Sizes{500, 200, 3}));
  // Two conflicts from the first batch and all 200 documents of the second. A status of 413
  // concerns the size of one batch, so B is still posted.
  EXPECT_EQ(outcome.refused, 202);
  ASSERT_EQ(rig.front.summaries.size(), 1u);
  EXPECT_EQ(rig.front.events.back(), "idle");  // given with the result dialog, not again
  const RunSummary& summary = rig.front.summaries[0];
  // The refused batch is listed before the single documents, although the conflicts came from an
  // earlier batch. The number in the heading covers both kinds: 200 + 2.
  EXPECT_EQ(summary.refused.ReportLines(),
            (std::vector<std::string>{
                "Refused documents: 202",
                "  Batch 2 of table A (records 501 to 700): the server refused the request: 413 "
                "Payload Too Large \xE2\x80\x94 the batch is larger than the server accepts; "
                "smaller batches would help",
                "  A-1: conflict (Document update conflict)",
                "  A-7: conflict (Document update conflict)"}));
  // The summary counts what the server took; its doc_count grew by exactly that.
  std::vector<std::string> lines = summary.Lines();
  ASSERT_EQ(lines.size(), 6u);
  // The first 57 characters end with the Refused column, so cutting there removes the seconds,
  // which differ between runs. The four lines are the headings, A, B and the total. The two lines
  // below them hold no times and stay whole.
  for (int i = 0; i < 4; ++i) lines[i].resize(57);  // without the seconds
  // Accepted is what was posted less what was refused: 700 - 202 = 498 for A and 703 - 202 = 501
  // in total. The server's own count must have grown by the same 501. The outcome is still failed,
  // because documents were refused.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Table  Records  Posted  Accepted  Already stored  Refused",
                       "A          700     700       498               0      202",
                       "B            3       3         3               0        0",
                       "Total      703     703       501               0      202",
                       "doc_count: 0 before, 501 after: grew by the 501 documents accepted",
                       "Outcome: failed"}));
}

TEST(Run, SummaryOfARunStoppedByAFaultAndOfACancelledOne) {
  // A post that fails stops the run. Its documents count as posted, neither accepted nor
  // refused, unless the request certainly never reached the server.
  struct Case {
    bool reached;
    int64_t posted;
    std::string suffix;
  } cases[] = {
      {true, 1000, "; the server may or may not have stored them"},
      {false, 500, ", which did not reach the server"},
  };
  for (const Case& c : cases) {
    // A makes batches of 500, 500 and 1. The fault hits the second, so 1000 records have been
    // read, the third batch is not reached, and B is not begun.
    Rig failing({NumberedTable("A", 1001), NumberedTable("B", 2)});
    failing.server.onPost = [&c](std::size_t aIndex, const std::vector<std::string>& aDocs) {
      if (aIndex == 1) throw RequestError("REST request failed: it broke", c.reached);
      BulkOutcome outcome;
      outcome.posted = static_cast<int32_t>(aDocs.size());
      return outcome;
    };
    const StartOutcome outcome = failing.converter.btStartClick();
    EXPECT_EQ(outcome.end, StartEnd::Failed);
    EXPECT_EQ(outcome.error, "REST request failed: it broke \xE2\x80\x94 the run stopped at batch 2 "
                             "of table A (records 501 to 1000)" + c.suffix);
    ASSERT_EQ(failing.front.summaries.size(), 1u);
    EXPECT_EQ(failing.front.events.back(), "summary failed");  // after the error box
    const RunSummary& stopped = failing.front.summaries[0];
    ASSERT_EQ(stopped.tables.size(), 2u);
    EXPECT_EQ(stopped.tables[0].records, 1000);
    // If the request may have arrived, its 500 documents count as posted: 500 + 500 = 1000. If it
    // certainly did not, only the first batch counts. The accepted number is 500 in both cases,
    // since nothing confirmed the second batch.
    EXPECT_EQ(stopped.tables[0].posted, c.posted);
    EXPECT_EQ(stopped.tables[0].accepted, 500);
    EXPECT_EQ(stopped.tables[0].status, TableStatus::Incomplete);
    EXPECT_EQ(stopped.tables[1].status, TableStatus::NotConverted);
    std::vector<std::string> lines = stopped.Lines();
    // Headings, A, B, total, document count and outcome make six lines. The Unconfirmed line is
    // the seventh and appears only when posted documents have no answer: 1000 posted - 500
    // accepted - 0 refused = 500. Because of it, the last two lines are addressed from the end.
    ASSERT_EQ(lines.size(), c.reached ? 7u : 6u);
    EXPECT_EQ(lines[2],
              "B            -       -         -               -        -        -  not converted");
    if (c.reached) {
      EXPECT_EQ(lines[4], "Unconfirmed: 500 documents were posted without an answer that says "
                          "whether the server stored them");
    }
    EXPECT_EQ(lines[lines.size() - 2], "doc_count: not checked, the run did not complete");
    EXPECT_EQ(lines.back(), "Outcome: failed");
  }

  // Cancelled at the end of the second batch: read, but never posted.
  Rig cancelled({NumberedTable("A", 1001)});
  cancelled.front.onProcessMessages = [&] {
    // At 1000 the second batch has been read and is about to be posted. The cancel drops it, which
    // is why the summary has 1000 records but only 500 posted and 500 accepted.
    if (cancelled.front.barPosition[1] == 1000) cancelled.converter.btCancelClick();
  };
  const StartOutcome outcome = cancelled.converter.btStartClick();
  EXPECT_EQ(outcome.end, StartEnd::Canceled);
  EXPECT_EQ(outcome.outcome, RunOutcome::Cancelled);
  ASSERT_EQ(cancelled.front.summaries.size(), 1u);
  const RunSummary& summary = cancelled.front.summaries[0];
  EXPECT_EQ(summary.total.records, 1000);
  EXPECT_EQ(summary.total.posted, 500);
  EXPECT_EQ(summary.total.accepted, 500);
  // A run that was stopped does not compare the document counts, even though here the numbers of
  // posted and accepted documents agree.
  EXPECT_FALSE(summary.DocCountChecked());
  const std::vector<std::string> lines = summary.Lines();
  EXPECT_EQ(lines.back(), "Outcome: cancelled");
  EXPECT_EQ(lines[lines.size() - 2], "doc_count: not checked, the run did not complete");
  EXPECT_EQ(cancelled.front.events.back(), "summary cancelled");
}

TEST(Run, ADocCountThatDoesNotMatchTheAcceptedDocumentsFailsTheRun) {
  struct Case {
    int64_t drift;
    RunOutcome outcome;
    std::string line;
  } cases[] = {
      {0, RunOutcome::Success, "doc_count: 7 before, 10 after: grew by the 3 documents accepted"},
      {-1, RunOutcome::Failed, "doc_count: 7 before, 9 after: changed by 2, but 3 documents were "
                               "accepted"},
  };
  for (const Case& c : cases) {
    Rig rig({NumberedTable("A", 3)});
    // The database already holds 7 documents that do not come from this run. The check has to
    // compare the growth with the accepted documents, 10 - 7 = 3, and not the final count.
    rig.server.docCount = 7;
    // A drift of -1 makes the server report 9 where 10 are expected: a growth of 2 against 3
    // accepted documents. No request failed and nothing was refused, so this comparison alone
    // turns the outcome to Failed.
    rig.server.docCountDrift = c.drift;
    const StartOutcome outcome = rig.converter.btStartClick();
    EXPECT_EQ(outcome.end, StartEnd::Completed);
    EXPECT_EQ(outcome.outcome, c.outcome);
    ASSERT_EQ(rig.front.summaries.size(), 1u);
    const std::vector<std::string> lines = rig.front.summaries[0].Lines();
    EXPECT_EQ(lines[lines.size() - 2], c.line);
    // The value is true only when the counts were compared and agreed. After a mismatch it is
    // false, although the comparison took place and has its own line in the summary.
    EXPECT_EQ(rig.front.summaries[0].DocCountChecked(), c.drift == 0);
  }
}

TEST(Run, SummaryColumnsAlignNamesByCharacters) {
  RunSummary summary;
  // The name has 6 characters but 8 bytes in UTF-8. Padding by bytes would shift the columns by
  // two places, while counting characters gives a name column 6 wide. The literal is split before
  // "en" because the letter e is a hexadecimal digit and would otherwise be taken into the escape
  // before it.
  summary.tables = {{"Gr\xC3\xB6\xC3\x9F" "en", 7, 7, 7, 0, 0.5}};
  summary.total = {"Total", 7, 7, 7, 0, 0.5};
  const std::vector<std::string> lines = summary.Lines();
  // There is no Status column here, unlike in the summaries of runs that left tables unconverted.
  EXPECT_EQ(lines[0], "Table   Records  Posted  Accepted  Already stored  Refused  Seconds");
  EXPECT_EQ(lines[1],
            "Gr\xC3\xB6\xC3\x9F" "en        7       7         7               0        0     0.50");
  EXPECT_EQ(lines[2], "Total         7       7         7               0        0     0.50");
}

TEST(Run, SummaryJsonHasTheShapeScriptsRead) {
  RunSummary summary;
  // The numbers after the name are records, posted, accepted, refused and seconds. The count of
  // documents already stored is not among them and stays at its default, which the output shows as
  // 0. The status is not set either and comes out as converted.
  summary.tables = {{"Orders", 1001, 1001, 1000, 1, 2.5}, {"Empty", 0, 0, 0, 0, 0.0004}};
  summary.total = {"Total", 1001, 1001, 1000, 1, 2.5004};
  // The document count is reported as checked only because all its parts are set: the run
  // completed, and 1000 - 0 equals the 1000 accepted. The single refused document accounts for the
  // difference between posted and accepted.
  summary.completed = true;
  summary.docCountBefore = 0;
  summary.docCountAfter = 1000;
  summary.outcome = RunOutcome::Failed;
  // The comparison covers the whole text, so a renamed, moved or added key fails it. Times are
  // shortened: 2.5004 becomes 2.5 and 0.0004 becomes 0.0. The fields for resuming, retries and the
  // run record appear with their defaults.
  EXPECT_EQ(SummaryJson(summary),
            R"({"tables":[{"table":"Orders","status":"converted","records":1001,"posted":1001,)"
            R"("accepted":1000,"already_stored":0,"refused":1,"seconds":2.5},{"table":"Empty",)"
            R"("status":"converted","records":0,"posted":0,"accepted":0,"already_stored":0,)"
            R"("refused":0,"seconds":0.0}],"total":{"records":1001,"posted":1001,)"
            R"("accepted":1000,"already_stored":0,"refused":1,"seconds":2.5},"resumed":false,)"
            R"("retries":0,"refused_earlier":0,"run_record_stored":true,"doc_count_checked":true,)"
            R"("outcome":"failed"})");
}

TEST(Run, RefusalsAreShownAlsoWhenTheRunFails) {
  Rig rig({NumberedTable("A", 2), NumberedTable("B", 3)});
  // B breaks off after one record. By then A's only batch has been posted and refused as a whole,
  // so the run has both a fault and refusals to report, and neither may hide the other.
  rig.source.SetReadError("B", 1, "cannot read B");
  rig.server.onPost = [](std::size_t, const std::vector<std::string>& aDocs) {
    BulkOutcome outcome;
    outcome.posted = outcome.refused = static_cast<int32_t>(aDocs.size());
    outcome.refusedStatus = 413;
    outcome.refusedStatusText = "Payload Too Large";
    return outcome;
  };
  const StartOutcome outcome = rig.converter.btStartClick();
  EXPECT_EQ(outcome.end, StartEnd::Failed);
  EXPECT_EQ(outcome.refused, 2);
  EXPECT_EQ(rig.front.events.back(), "summary failed");
  ASSERT_EQ(rig.front.summaries.size(), 1u);
  EXPECT_EQ(rig.front.summaries[0].refused.ReportLines()[1],
            "  Batch 1 of table A (records 1 to 2): the server refused the request: 413 "
            "Payload Too Large \xE2\x80\x94 the batch is larger than the server accepts; "
            "smaller batches would help");
  // The table that failed is listed with what was read of it.
  ASSERT_EQ(rig.front.summaries[0].tables.size(), 2u);
  EXPECT_EQ(rig.front.summaries[0].tables[1].table, "B");
  EXPECT_EQ(rig.front.summaries[0].tables[1].records, 1);
}

// A refusal that every later request would get as well stops the run at the first request
// that gets it; a refusal of one batch (413) does not.
TEST(Run, ARefusalThatWouldRepeatStopsTheRunAtOnce) {
  // Each case lets one step of the run answer with a refusal. An empty error text means that the
  // exact wording is not compared. It is used for the parallel case, where only the closing words
  // about the stop are checked.
  struct Case {
    const char* where;
    int status;
    int parallel;
    int batchesPosted;  // the most that may have gone out
    std::string error;
  } cases[] = {
      {"create", 401, 1, 0,
       "Creating the database was refused: Response 401: Unauthorized \xE2\x80\x94 check the "
       "user name and password. Every further request would be refused the same way, so the run "
       "stopped."},
      {"delete", 403, 1, 0,
       "Deleting the database was refused: Response 403: Forbidden \xE2\x80\x94 the user may not "
       "write to this database: check the user's rights. Every further request would be refused "
       "the same way, so the run stopped."},
      {"count", 404, 1, 0,
       "Reading the database's information was refused: Response 404: Not Found \xE2\x80\x94 the "
       "database does not exist: the URL must be the server's base address (a URL with a path "
       "such as /mydb sends every request to the wrong place). Every further request would be "
       "refused the same way, so the run stopped."},
      {"batch", 401, 1, 1,
       "Batch 1 of table A (records 1 to 500) was refused: Response 401: Unauthorized "
       "\xE2\x80\x94 check the user name and password. Every further request would be refused "
       "the same way, so the run stopped."},
      {"batch", 403, 4, 4, ""},
  };
  for (const Case& c : cases) {
    // 6000 records would make 12 batches. Staying at or below one batch, or four with four
    // requests in parallel, shows that the run really stopped early.
    Rig rig({NumberedTable("A", 6000)});
    // The box is ticked in all cases, since the delete request is sent only then and one of the
    // cases needs it to be refused.
    rig.front.deleteTicked = true;
    const ServerAnswer refusal{c.status, c.status == 401   ? "Unauthorized"
                                         : c.status == 403 ? "Forbidden"
                                                           : "Not Found",
                               "{}"};
    if (std::string(c.where) == "create") rig.server.createAnswer = refusal;
    if (std::string(c.where) == "delete") rig.server.deleteAnswer = refusal;
    if (std::string(c.where) == "count") rig.server.countAnswer = refusal;
    if (std::string(c.where) == "batch") {
      rig.server.offerConnections = c.parallel > 1;
      rig.server.onPost = [&](std::size_t, const std::vector<std::string>& aDocs) {
        // The short wait keeps the first request open long enough for others to start. This is why
        // the parallel case allows up to four batches before the first refusal is known.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        BulkOutcome outcome;
        outcome.posted = outcome.refused = static_cast<int32_t>(aDocs.size());
        outcome.refusedStatus = refusal.statusCode;
        outcome.refusedStatusText = refusal.statusText;
        return outcome;
      };
    }
    rig.converter.SetParallelRequests(c.parallel);
    const StartOutcome outcome = rig.converter.btStartClick();
    SCOPED_TRACE(std::string(c.where) + " " + std::to_string(c.status));
    EXPECT_EQ(outcome.end, StartEnd::Failed);
    if (!c.error.empty()) {
      EXPECT_EQ(outcome.error, c.error);
    }
    EXPECT_NE(outcome.error.find("so the run stopped"), std::string::npos) << outcome.error;
    EXPECT_LE(rig.server.batches.size(), static_cast<std::size_t>(c.batchesPosted));
    if (std::string(c.where) == "batch") {
      // The upper limit alone would also hold if nothing had been posted. At least one batch must
      // have gone out for the refusal to come from a batch.
      EXPECT_GE(rig.server.batches.size(), 1u);
    }
    // Nothing after the refused request but the end of the run.
    EXPECT_EQ(std::count(rig.server.calls.begin(), rig.server.calls.end(),
                         "info http://server ostrivel5to6"),
              0);
  }
}

// A request abandoned because the user asked the run to stop ends it as cancelled; its batch is
// posted without an answer.
TEST(Run, AnAbandonedRequestEndsTheRunAsCancelled) {
  for (const int parallel : {1, 3}) {
    Rig rig({NumberedTable("A", 3000)});
    rig.server.offerConnections = parallel > 1;
    rig.server.onPost = [](std::size_t aIndex, const std::vector<std::string>& aDocs) {
      // Every batch of A holds 500 documents, so the number left unconfirmed is 500 whichever
      // batch is the second to arrive. The exception type decides the end: RequestError makes a
      // run Failed, while this one makes it Canceled with no error box.
      if (aIndex == 1) throw RequestAborted("REST request failed: abandoned", true);
      BulkOutcome outcome;
      outcome.posted = static_cast<int32_t>(aDocs.size());
      return outcome;
    };
    rig.converter.SetParallelRequests(parallel);
    const StartOutcome outcome = rig.converter.btStartClick();
    EXPECT_EQ(outcome.end, StartEnd::Canceled) << parallel;
    EXPECT_EQ(outcome.outcome, RunOutcome::Cancelled);
    EXPECT_EQ(rig.front.messages, (std::vector<std::string>{"Canceled"}));
    EXPECT_TRUE(rig.front.errors.empty());
    const RunSummary& summary = rig.front.summaries.at(0);
    // The server starts empty, so its count is exactly what it stored. The accepted total must
    // match it, which shows that batches answered around the abandoned one are still counted.
    EXPECT_EQ(summary.total.accepted, rig.server.docCount);
    EXPECT_EQ(summary.total.Unconfirmed(), 500);
    EXPECT_LT(summary.total.records, 3000);
  }
}

TEST(Run, ASecondStartBeginsAfresh) {
  Rig rig({NumberedTable("A", 2)});
  rig.server.onPost = [](std::size_t aIndex, const std::vector<std::string>& aDocs) {
    BulkOutcome outcome;
    outcome.posted = static_cast<int32_t>(aDocs.size());
    // The index goes on counting over both Starts, so only the first Start gets a refusal. The 0
    // refused documents of the second show that the counts and details of the first were not
    // carried over.
    if (aIndex == 0) {
      outcome.refused = 1;
      outcome.details.AddDocument({"A-1", "conflict", ""});
    }
    return outcome;
  };
  EXPECT_EQ(rig.converter.btStartClick().refused, 1);
  const StartOutcome second = rig.converter.btStartClick();
  EXPECT_EQ(second.end, StartEnd::Completed);
  EXPECT_EQ(second.refused, 0);
  // Each Start opens the table once to check it, and once to read it.
  EXPECT_EQ(rig.source.OpenedTables(), (std::vector<std::string>{"A", "A", "A", "A"}));
}

// Parallel requests: the same batches and the same summary as one at a time, the answers counted
// in the order the batches were read, and the front end called from the run's thread only.
BulkOutcome RefuseEverySeventh(const std::vector<std::string>& aDocs) {
  BulkOutcome outcome;
  outcome.posted = static_cast<int32_t>(aDocs.size());
  for (std::size_t i = 0; i < aDocs.size(); i += 7) {
    // A document starts with {"_id":", which is 8 characters, so the id begins at index 8 and runs
    // to the next quotation mark. For A-1 the mark is at index 11 and the length is 11 - 8 = 3.
    const std::string id = aDocs[i].substr(8, aDocs[i].find('"', 8) - 8);
    outcome.details.AddDocument({id, "conflict", "Document update conflict."});
    ++outcome.refused;
  }
  return outcome;
}

TEST(ParallelRun, SameBatchesAndSummaryAsOneAtATime) {
  // The tables are built anew for each rig, so both runs read equal but separate data. The sizes
  // include an empty table, a nearly full batch and batches with one record left over.
  const auto tables = [] {
    return std::vector<MemoryTable>{NumberedTable("A", 1001), NumberedTable("B", 0),
                                    NumberedTable("C", 3), NumberedTable("D", 499),
                                    NumberedTable("E", 2), NumberedTable("F", 501)};
  };
  Rig serial(tables());
  serial.server.onPost = [](std::size_t, const std::vector<std::string>& aDocs) {
    return RefuseEverySeventh(aDocs);
  };
  serial.converter.btStartClick();

  Rig parallel(tables());
  parallel.server.offerConnections = true;
  parallel.server.onPost = [](std::size_t, const std::vector<std::string>& aDocs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return RefuseEverySeventh(aDocs);
  };
  parallel.converter.SetParallelRequests(4);
  const StartOutcome outcome = parallel.converter.btStartClick();

  EXPECT_EQ(outcome.end, StartEnd::Completed);
  EXPECT_EQ(parallel.server.connectionsOpened, 4);
  // Several requests were under way at once, also across the tables' boundaries.
  EXPECT_GT(parallel.server.mostUnderWay.load(), 1);
  EXPECT_EQ(parallel.front.foreignCalls.load(), 0);
  // Batches reach the server in a varying order when requests overlap, so both lists are sorted
  // before they are compared. The parameter is a copy, and the recorded lists keep their order.
  auto sorted = [](std::vector<std::vector<std::string>> aBatches) {
    std::sort(aBatches.begin(), aBatches.end());
    return aBatches;
  };
  // The tables give 3 + 0 + 1 + 1 + 1 + 2 = 8 batches. Small tables are not merged, in parallel no
  // more than one at a time.
  ASSERT_EQ(parallel.server.batches.size(), 8u);
  EXPECT_EQ(sorted(parallel.server.batches), sorted(serial.server.batches));
  // The same events at the front end (the progress and the message points), the same summary.
  EXPECT_EQ(parallel.front.events, serial.front.events);
  ASSERT_EQ(parallel.front.summaries.size(), 1u);
  const RunSummary& got = parallel.front.summaries[0];
  const RunSummary& expected = serial.front.summaries[0];
  ASSERT_EQ(got.tables.size(), expected.tables.size());
  // The fields are compared one by one so that the seconds can be left out, as the two runs take
  // different times.
  for (std::size_t i = 0; i < got.tables.size(); ++i) {
    EXPECT_EQ(got.tables[i].table, expected.tables[i].table);
    EXPECT_EQ(got.tables[i].records, expected.tables[i].records) << got.tables[i].table;
    EXPECT_EQ(got.tables[i].posted, expected.tables[i].posted) << got.tables[i].table;
    EXPECT_EQ(got.tables[i].accepted, expected.tables[i].accepted) << got.tables[i].table;
    EXPECT_EQ(got.tables[i].refused, expected.tables[i].refused) << got.tables[i].table;
  }
  // The report must match line for line, not just in its numbers. That holds only if answers are
  // counted in reading order, whatever order they arrive in.
  EXPECT_EQ(got.refused.ReportLines(), expected.refused.ReportLines());
  EXPECT_TRUE(got.DocCountChecked());
}

TEST(ParallelRun, AServerWithOneConnectionOnlyIsPostedToOneBatchAtATime) {
  Rig rig({NumberedTable("A", 1200)});
  // Eight requests are asked for, but offerConnections is left off. The run then falls back to
  // posting one batch after the other, and the batches arrive in reading order without sorting.
  rig.converter.SetParallelRequests(8);
  EXPECT_EQ(rig.converter.btStartClick().end, StartEnd::Completed);
  EXPECT_EQ(rig.server.BatchSizes(), (Sizes{500, 500, 200}));
  EXPECT_EQ(rig.server.mostUnderWay.load(), 1);
}

TEST(ParallelRun, AFailureStopsTheReadingAndEveryAnswerIsCounted) {
  Rig rig({NumberedTable("A", 6000), NumberedTable("B", 10)});
  rig.server.offerConnections = true;
  rig.server.onPost = [](std::size_t, const std::vector<std::string>& aDocs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The batch that fails is picked by its first document and not by its index, since the order
    // of arrival varies. Record 1001 opens the third batch: 2 × 500 + 1.
    if (aDocs.front().find("\"A-1001\"") != std::string::npos) {
      throw RequestError("HTTP/1.1 500 Internal Server Error");
    }
    return RefuseEverySeventh(aDocs);
  };
  rig.converter.SetParallelRequests(3);
  const StartOutcome outcome = rig.converter.btStartClick();

  EXPECT_EQ(outcome.end, StartEnd::Failed);
  EXPECT_EQ(outcome.error, "HTTP/1.1 500 Internal Server Error \xE2\x80\x94 the run stopped at "
                           "batch 3 of table A (records 1001 to 1500); the server may or may not "
                           "have stored them");
  ASSERT_EQ(rig.front.summaries.size(), 1u);
  const RunSummary& summary = rig.front.summaries[0];
  ASSERT_EQ(summary.tables.size(), 2u);
  EXPECT_EQ(summary.tables[1].status, TableStatus::NotConverted);
  // Reading stopped soon after the failure; batches read after it were not all sent.
  EXPECT_LT(summary.total.records, 6000);
  // Batches read after the failure may have been dropped unsent, so the number sent can be smaller
  // than the number read, but not larger. All batches of A are full, which allows multiplying by
  // 500.
  EXPECT_LE(static_cast<int64_t>(rig.server.batches.size()) * 500, summary.total.records);
  // Everything the server answered is counted: it holds exactly the accepted documents, and
  // the failed batch is posted without an answer.
  EXPECT_EQ(summary.total.accepted, rig.server.docCount);
  // The server's list includes the batch that failed, and that batch counts as posted too.
  // Accepted and refused documents together are therefore 500 short of the posted total.
  EXPECT_EQ(summary.total.posted,
            static_cast<int64_t>(rig.server.batches.size()) * 500);
  EXPECT_EQ(summary.total.Unconfirmed(), 500);
  // When Start returns, no request may still be running, because the summary is final and a late
  // answer would be missing from it.
  EXPECT_EQ(rig.server.underWay.load(), 0);
  EXPECT_EQ(rig.front.foreignCalls.load(), 0);
}

TEST(ParallelRun, CancelWaitsForTheRequestsUnderWay) {
  Rig rig({NumberedTable("A", 3000)});
  rig.server.offerConnections = true;
  rig.server.onPost = [](std::size_t, const std::vector<std::string>& aDocs) {
    // The long wait keeps the first two requests open while the third batch is being read, so the
    // cancel really meets requests that have not been answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    BulkOutcome outcome;
    outcome.posted = static_cast<int32_t>(aDocs.size());
    return outcome;
  };
  rig.front.onProcessMessages = [&] {
    // The position 1500 is reached when the third batch has been read. With four requests allowed
    // there would be room to post it, so leaving it out is the effect of the cancel.
    if (rig.front.barPosition[1] == 1500) rig.converter.btCancelClick();
  };
  rig.converter.SetParallelRequests(4);
  const StartOutcome outcome = rig.converter.btStartClick();

  EXPECT_EQ(outcome.end, StartEnd::Canceled);
  EXPECT_EQ(rig.server.underWay.load(), 0);
  // Batches 1 and 2 were under way when Cancel was noticed: both are answered and counted; the
  // third, in hand, was not posted.
  EXPECT_EQ(rig.server.BatchSizes(), (Sizes{500, 500}));
  const RunSummary& summary = rig.front.summaries.at(0);
  EXPECT_EQ(summary.total.records, 1500);
  EXPECT_EQ(summary.total.posted, 1000);
  EXPECT_EQ(summary.total.accepted, 1000);
  EXPECT_EQ(rig.front.messages, (std::vector<std::string>{"Canceled"}));
}

TEST(ParallelRun, TheNumberOfRequestsIsKeptWithinItsRange) {
  Rig rig({});
  // The values are taken at both edges: 0 and -3 are raised to 1, 17 is lowered to 16, and 1 and
  // 16 stay. Only the first entry names std::pair; the list takes its element type from it, and
  // the other entries are converted.
  for (const auto& [given, kept] : {std::pair{0, 1}, {-3, 1}, {1, 1}, {16, 16}, {17, 16}}) {
    rig.converter.SetParallelRequests(given);
    EXPECT_EQ(rig.converter.ParallelRequests(), kept) << given;
  }
}

TEST(Test, ShowsSuccessOnlyForADocumentServerThatAcceptsTheCredentials) {
  const ServerAnswer couch{200, "OK", R"({"couchdb":"Welcome","version":"3.3.3"})"};
  const ServerAnswer pouch{200, "OK", R"({"express-pouchdb":"Welcome!","version":"4.2.0"})"};
  const ServerAnswer webPage{200, "OK", "<html><body>It works!</body></html>"};
  // The answer names the product but has no version. Both are needed before the server counts as a
  // document server.
  const ServerAnswer noVersion{200, "OK", R"({"couchdb":"Welcome"})"};
  const ServerAnswer admin{200, "OK", R"({"ok":true,"userCtx":{"name":"user","roles":[]}})"};
  // The request itself succeeds with status 200, but the name is null: the server sees no
  // logged-in user. With a user name given, this must count as refused, so the status alone is not
  // enough.
  const ServerAnswer nobody{200, "OK", R"({"ok":true,"userCtx":{"name":null,"roles":[]}})"};
  const ServerAnswer refused{401, "Unauthorized", R"({"error":"unauthorized"})"};
  struct Case {
    ServerAnswer welcome;
    ServerAnswer session;
    std::string user;
    TestEnd end;
    std::string shown;  // the message or the start of the error
  } cases[] = {
      {couch, admin, "user", TestEnd::Success, "Connection successful!"},
      {pouch, admin, "user", TestEnd::Success, "Connection successful!"},
      {pouch, nobody, "", TestEnd::Success, "Connection successful!"},  // no user: no check
      {webPage, admin, "user", TestEnd::NotADocumentServer,
       "The server answered, but it is not a CouchDB-compatible document server"},
      {noVersion, admin, "user", TestEnd::NotADocumentServer,
       "The server answered, but it is not a CouchDB-compatible document server"},
      {couch, refused, "user", TestEnd::CredentialsRefused,
       "The server answered, but did not accept the user name and password: Response 401: "
       "Unauthorized \xE2\x80\x94 check the user name and password"},
      {couch, nobody, "user", TestEnd::CredentialsRefused,
       "The server answered, but did not accept the user name and password \xE2\x80\x94 check "
       "the user name and password"},
  };
  for (const Case& c : cases) {
    // No tables are needed, because the connection test uses only the front end's fields and the
    // server's two answers.
    Rig rig({});
    rig.front.username = c.user;
    rig.server.welcomeAnswer = c.welcome;
    rig.server.sessionAnswer = c.session;
    const TestOutcome outcome = rig.converter.btTestClick();
    SCOPED_TRACE(c.welcome.body + " " + c.session.body);
    EXPECT_EQ(outcome.end, c.end);
    if (c.end == TestEnd::Success) {
      EXPECT_EQ(rig.front.messages, (std::vector<std::string>{c.shown}));
      EXPECT_TRUE(rig.front.errors.empty());
    } else {
      EXPECT_TRUE(rig.front.messages.empty());
      ASSERT_EQ(rig.front.errors.size(), 1u);
      // rfind with position 0 looks only at the beginning of the text, so this compares a prefix.
      // The message may go on after the part given in the case.
      EXPECT_EQ(rig.front.errors[0].rfind(c.shown, 0), 0u) << rig.front.errors[0];
    }
    const bool sessionAsked = std::find(rig.server.calls.begin(), rig.server.calls.end(),
                                        "session http://server") != rig.server.calls.end();
    // The session is asked for only when a user name was given and the welcome was recognised. The
    // refused cases are included, since their refusal comes from that very answer.
    EXPECT_EQ(sessionAsked, !c.user.empty() && c.end != TestEnd::NotADocumentServer);
  }
}

}  // namespace
}  // namespace converter
