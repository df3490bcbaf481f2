// Runs that carry on from earlier ones, against an in-memory record source and a recording
// server that stores documents by id: the run record, the ids of records without an "id" field,
// resuming, refusing to duplicate, repeating a finished run, and retries.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <set>

#include "app/converter/document_ids.h"
#include "app/converter/document_match.h"
#include "app/converter/rest_client.h"
#include "app/converter/run_record.h"
#include "tests/converter/run_fakes.h"

namespace converter {
namespace {

using testing::NumberedTable;
using testing::Rig;

// A table without an "id" field: the run chooses its documents' ids.
MemoryTable Notes(int aRecords) {
  MemoryTable table{"Notes", {"Text", "Seq"}, {}, {}};
  for (int i = 1; i <= aRecords; ++i) table.rows.push_back({"note", std::to_string(i)});
  return table;
}

std::vector<MemoryTable> Folder() { return {NumberedTable("Accounts", 1234), Notes(777)}; }

// The record the server holds.
RunRecord StoredRecord(const testing::RecordingServer& aServer) {
  const auto found = aServer.local.find(RunRecord::kDocumentId);
  if (found == aServer.local.end()) return RunRecord();
  return RunRecord::FromJson(found->second).value_or(RunRecord());
}

// Every record of Folder() is stored exactly once, with exactly the document the encoder gives.
void ExpectEveryRecordOnce(const testing::RecordingServer& aServer) {
  EXPECT_EQ(aServer.documents.size(), 1234u + 777u);
  for (int i = 1; i <= 1234; ++i)
    EXPECT_EQ(aServer.documents.count("Accounts-" + std::to_string(i)), 1u) << i;
  std::set<std::string> notes;
  for (const auto& [id, document] : aServer.documents) {
    if (id.rfind("Accounts-", 0) == 0) continue;
    const auto json = nlohmann::json::parse(document);
    EXPECT_TRUE(notes.insert(json.at("Seq").get<std::string>()).second) << document;
  }
  EXPECT_EQ(notes.size(), 777u);
}

TEST(ClientIds, AreReproducibleHexAndAscendInReadingOrder) {
  const std::string identity = NewConversionIdentity();
  EXPECT_TRUE(std::regex_match(identity, std::regex("[0-9a-f]{32}"))) << identity;
  EXPECT_NE(identity, NewConversionIdentity());
  const std::string first = ClientDocumentId(identity, "Notes", 1);
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{32}"))) << first;
  EXPECT_EQ(first, ClientDocumentId(identity, "Notes", 1));
  EXPECT_LT(first, ClientDocumentId(identity, "Notes", 2));
  EXPECT_LT(ClientDocumentId(identity, "Notes", 9), ClientDocumentId(identity, "Notes", 10));
  EXPECT_NE(first, ClientDocumentId(identity, "Other", 1));
  EXPECT_NE(first, ClientDocumentId(NewConversionIdentity(), "Notes", 1));
}

TEST(RunRecord, CountsAreGroupedByThousands) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"},           {999, "999"},          {1000, "1,000"},
      {1234567, "1,234,567"}, {-1234, "-1,234"}, {INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(Grouped(number), text) << number;
}

TEST(RunRecord, RoundTripsAndNamesWhatChanged) {
  RunRecord record;
  record.identity = NewConversionIdentity();
  record.started = "2026-12-14T21:05:00Z";
  record.parallel = 4;
  record.settings = DocumentSettings{1252, ",", "dd.MM.yyyy", "HH:mm:ss", "AM", "PM", 500};
  record.tables = {RecordedTable{"Orders", TableFingerprint{"Orders.nx1", 40960, 17, "ab", 250000},
                                 120000, 2}};
  const std::optional<RunRecord> back = RunRecord::FromJson(record.ToJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ToJson(), record.ToJson());
  EXPECT_TRUE(back->Differences(record).empty());
  EXPECT_EQ(record.ToJson().find("password"), std::string::npos);

  struct Case {
    std::function<void(RunRecord&)> change;
    std::string said;
  } cases[] = {
      {[](RunRecord& r) { r.tables[0].fingerprint.size = 45056; },
       "the table Orders changed: its file's size was 40,960 bytes, now 45,056 bytes"},
      {[](RunRecord& r) { r.tables[0].fingerprint.modified = 18; },
       "the table Orders changed: its file was modified since"},
      {[](RunRecord& r) { r.tables[0].fingerprint.records = 250001; },
       "the table Orders changed: it had 250,000 records, now 250,001"},
      {[](RunRecord& r) { r.tables[0].name = "Order2"; }, "the tables were Orders, now Order2"},
      {[](RunRecord& r) { r.settings.decimalSeparator = "."; },
       "the decimal separator was \",\", now \".\""},
      {[](RunRecord& r) { r.settings.batchSize = 100; }, "the batch size was \"500\", now \"100\""},
  };
  for (const Case& c : cases) {
    RunRecord changed = record;
    c.change(changed);
    EXPECT_EQ(record.Differences(changed), std::vector<std::string>{c.said});
  }
  EXPECT_FALSE(RunRecord::FromJson("{\"format\":2}"));
  EXPECT_FALSE(RunRecord::FromJson("not json"));
}

TEST(Resume, AnInterruptedRunIsFinishedWithEveryRecordStoredOnce) {
  for (const int parallel : {1, 3}) {
    SCOPED_TRACE(parallel);
    Rig first(Folder());
    first.converter.SetParallelRequests(parallel);
    first.server.offerConnections = true;
    // Cancelled in the second table, after its first batch.
    first.front.onProcessMessages = [&] {
      if (first.front.status[0].find("Notes") != std::string::npos &&
          first.front.barPosition[1] == 500)
        first.converter.btCancelClick();
    };
    EXPECT_EQ(first.converter.btStartClick().end, StartEnd::Canceled);
    const RunRecord interrupted = StoredRecord(first.server);
    EXPECT_FALSE(interrupted.complete);
    EXPECT_EQ(interrupted.tables.at(0).confirmed, 1234);

    // The same folder again, against the same server: asked, and finished.
    Rig second(Folder());
    second.converter.SetParallelRequests(parallel);
    second.server.offerConnections = true;
    second.server.documents = first.server.documents;
    second.server.local = first.server.local;
    second.server.docCount = first.server.docCount;
    second.front.interruptedAnswer = ResumeAnswer::Resume;
    const StartOutcome outcome = second.converter.btStartClick();
    ASSERT_EQ(second.front.interrupted.size(), 1u);
    EXPECT_TRUE(second.front.interrupted[0].differences.empty());
    EXPECT_EQ(second.front.interrupted[0].records, 1234 + 777);
    EXPECT_EQ(outcome.end, StartEnd::Completed);
    EXPECT_EQ(outcome.outcome, RunOutcome::Success);
    ExpectEveryRecordOnce(second.server);
    const RunSummary& summary = second.front.summaries.at(0);
    EXPECT_TRUE(summary.resumed);
    EXPECT_EQ(summary.total.records, 1234 + 777);
    EXPECT_EQ(summary.total.accepted + summary.total.alreadyStored, 1234 + 777);
    EXPECT_GE(summary.tables[0].alreadyStored, 1234);
    EXPECT_TRUE(StoredRecord(second.server).complete);
    EXPECT_EQ(StoredRecord(second.server).identity, interrupted.identity);
  }
}

TEST(Resume, UnconfirmedBatchesAreAskedForAndOnlyTheMissingDocumentsPosted) {
  // The record lags behind what the server holds (it is stored at most once a second) and a
  // batch in the middle was never stored: the resumed run posts exactly the missing records.
  Rig first(Folder());
  first.front.onProcessMessages = [&] {
    if (first.front.status[0].find("Notes") != std::string::npos &&
        first.front.barPosition[1] == 500)
      first.converter.btCancelClick();
  };
  first.converter.btStartClick();
  RunRecord lagging = StoredRecord(first.server);
  lagging.tables[0].confirmed = 500;  // Accounts 501..1234 are stored, unconfirmed
  lagging.complete = false;
  for (int i = 701; i <= 900; ++i) first.server.documents.erase("Accounts-" + std::to_string(i));
  first.server.local[RunRecord::kDocumentId] = lagging.ToJson();

  Rig second(Folder());
  second.server.documents = first.server.documents;
  second.server.local = first.server.local;
  second.front.interruptedAnswer = ResumeAnswer::Resume;
  second.front.resume = true;
  EXPECT_EQ(second.converter.btStartClick().end, StartEnd::Completed);
  ExpectEveryRecordOnce(second.server);
  // Accounts: batch 2 (501..1000) was asked for and its 200 missing documents posted. With one
  // batch under way at a time nothing after the first batch not stored whole can have been
  // posted, so batch 3 is posted without asking; the server holds it already and says so.
  const RunSummary& summary = second.front.summaries.at(0);
  EXPECT_EQ(summary.tables[0].posted, 200 + 234);
  EXPECT_EQ(summary.tables[0].postedStored, 234);
  EXPECT_EQ(summary.tables[0].alreadyStored, 500 + 300 + 234);
  EXPECT_EQ(summary.tables[1].alreadyStored, 0);
  EXPECT_EQ(summary.tables[1].posted, 777);
}

TEST(Resume, ARunThatWouldDuplicateIsRefusedAndAChangedFolderIsNamed) {
  Rig first(Folder());
  first.front.onProcessMessages = [&] {
    if (first.front.barPosition[1] == 1000) first.converter.btCancelClick();
  };
  first.converter.btStartClick();
  const std::size_t stored = first.server.documents.size();

  struct Case {
    std::vector<MemoryTable> folder;
    bool resume;
    bool differs;
  } cases[] = {
      {Folder(), false, false},
      {{NumberedTable("Accounts", 1235), Notes(777)}, true, true},
      {{NumberedTable("Accounts", 1234)}, true, true},
  };
  for (const Case& c : cases) {
    Rig again(c.folder);
    again.server.documents = first.server.documents;
    again.server.local = first.server.local;
    again.front.resume = c.resume;
    const StartOutcome outcome = again.converter.btStartClick();
    EXPECT_EQ(outcome.end, StartEnd::Refused);
    ASSERT_EQ(again.front.interrupted.size(), 1u);
    EXPECT_EQ(again.front.interrupted[0].differences.empty(), !c.differs);
    // The batch in hand when Cancel was pressed was not posted.
    EXPECT_EQ(again.front.interrupted[0].progress, "Accounts: 500 of 1,234 records stored");
    EXPECT_TRUE(again.server.batches.empty());
    EXPECT_EQ(again.server.documents.size(), stored);
    EXPECT_TRUE(again.front.summaries.empty());
  }
}

TEST(Resume, StartingAnewDeletesTheDatabaseFirst) {
  Rig first(Folder());
  first.front.onProcessMessages = [&] {
    if (first.front.barPosition[1] == 1000) first.converter.btCancelClick();
  };
  first.converter.btStartClick();
  Rig again(Folder());
  again.server.local = first.server.local;
  again.front.interruptedAnswer = ResumeAnswer::StartAnew;
  EXPECT_EQ(again.converter.btStartClick().end, StartEnd::Completed);
  EXPECT_EQ(std::count(again.server.calls.begin(), again.server.calls.end(),
                       "delete http://server ostrivel5to6"),
            1);
  EXPECT_NE(StoredRecord(again.server).identity, StoredRecord(first.server).identity);
}

TEST(Resume, AFinishedConversionRunAgainPostsNothingAndSucceeds) {
  Rig first(Folder());
  ASSERT_EQ(first.converter.btStartClick().outcome, RunOutcome::Success);
  ASSERT_TRUE(StoredRecord(first.server).complete);
  for (const bool resume : {false, true}) {
    Rig again(Folder());
    again.server.documents = first.server.documents;
    again.server.local = first.server.local;
    again.server.docCount = first.server.docCount;
    again.front.resume = resume;
    const StartOutcome outcome = again.converter.btStartClick();
    EXPECT_EQ(outcome.outcome, RunOutcome::Success) << resume;
    EXPECT_TRUE(again.server.batches.empty());
    EXPECT_EQ(again.front.summaries.at(0).total.alreadyStored, 1234 + 777);
    EXPECT_TRUE(again.front.interrupted.empty());
  }
  // A changed table is converted again under the same identity: the unchanged records of the
  // table without an "id" field meet their documents and count as stored, not twice.
  Rig changed({NumberedTable("Accounts", 1234), Notes(778)});
  changed.server.documents = first.server.documents;
  changed.server.local = first.server.local;
  changed.server.docCount = first.server.docCount;
  const StartOutcome outcome = changed.converter.btStartClick();
  EXPECT_EQ(outcome.outcome, RunOutcome::Success);
  EXPECT_EQ(changed.server.documents.size(), 1234u + 778u);
  EXPECT_EQ(changed.front.summaries.at(0).total.accepted, 1);
  EXPECT_EQ(changed.front.summaries.at(0).total.alreadyStored, 1234 + 777);
}

TEST(Resume, ResumingWithoutAnyRecordIsRefused) {
  Rig rig(Folder());
  rig.front.resume = true;
  const StartOutcome outcome = rig.converter.btStartClick();
  EXPECT_EQ(outcome.end, StartEnd::Refused);
  EXPECT_EQ(rig.front.errors, std::vector<std::string>{"The database ostrivel5to6 holds no conversion to resume"});
  EXPECT_TRUE(rig.server.batches.empty());
}

TEST(Retries, AFailedBatchIsSentAgainAndWhatTheFailedAttemptStoredCountsOnce) {
  Rig rig({NumberedTable("Accounts", 1200)});
  rig.converter.SetRetryFor(std::chrono::seconds(5), std::chrono::milliseconds(10));
  int failures = 0;
  std::map<std::string, std::string> held;
  rig.server.onPost = [&](std::size_t, const std::vector<std::string>& aDocs) {
    // The second batch: the server stores half of it and then fails, twice.
    const bool second = aDocs.front().find("\"Accounts-501\"") != std::string::npos;
    BulkOutcome outcome;
    outcome.posted = static_cast<int32_t>(aDocs.size());
    for (std::size_t i = 0; i < aDocs.size(); ++i) {
      const std::string id = DocumentIdOf(aDocs[i]);
      if (!held.emplace(id, aDocs[i]).second) {
        outcome.conflicts.push_back(id);
      } else if (second && failures < 2 && i >= aDocs.size() / 2) {
        held.erase(id);
      }
    }
    if (second && failures < 2) {
      ++failures;
      rig.server.docCount = static_cast<int64_t>(held.size());  // what the failed attempt stored
      throw RequestError("HTTP/1.1 503 Service Unavailable");
    }
    rig.server.documents = held;
    return outcome;
  };
  const StartOutcome outcome = rig.converter.btStartClick();
  EXPECT_EQ(outcome.end, StartEnd::Completed) << outcome.error;
  EXPECT_EQ(held.size(), 1200u);
  const RunSummary& summary = rig.front.summaries.at(0);
  EXPECT_EQ(summary.retries, 2);
  // What the failed attempts stored counts as accepted: the database grew by it in this run.
  EXPECT_EQ(summary.total.alreadyStored, 0);
  EXPECT_EQ(summary.total.accepted, 1200);
  EXPECT_TRUE(summary.DocCountChecked());
  EXPECT_EQ(summary.total.refused, 0);
  EXPECT_EQ(summary.total.Unconfirmed(), 0);

  // Without retry time the first failure stops the run.
  Rig once({NumberedTable("Accounts", 600)});
  once.server.onPost = [](std::size_t, const std::vector<std::string>&) -> BulkOutcome {
    throw RequestError("HTTP/1.1 503 Service Unavailable");
  };
  EXPECT_EQ(once.converter.btStartClick().end, StartEnd::Failed);
  EXPECT_EQ(once.server.batches.size(), 1u);
}

}  // namespace
}  // namespace converter
