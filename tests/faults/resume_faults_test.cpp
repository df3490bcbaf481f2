// Interrupted conversions finished with --resume, and a run over a flaky link finished by its own
// retries: the converter killed at random moments (with one and with four batches under way), the
// server killed, the connection cut, Ctrl-C. Afterwards the database holds every record of the
// folder exactly once, with exactly the document export writes for it (plus the id the converter
// chose for records without an "id" field), and nothing else.
#include <chrono>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include "tests/faults/fault_rig.h"
#include "tests/support/fault_proxy.h"

namespace faults {
namespace {

using testsupport::FaultProxy;

class ResumeFaults : public FaultTest {
protected:
  void SetUp() override {
    FaultTest::SetUp();
    std::filesystem::create_directory(PathOf("big"));
    WriteBigFolder();
    ExportExpected();
  }

  // Orders (an "id" field), Notes (none: the converter chooses the ids) and an encrypted Vault.
  void WriteBigFolder() {
    using nx::structure::nxtInt32;
    using nx::structure::nxtShortString;
    testkit::SampleTable orders;
    orders.fields = {{"ID", nxtInt32}, {"Name", nxtShortString, 40}};
    for (int32_t i = 1; i <= 1500; ++i)
      orders.rows.push_back({testkit::Int32Value(i), testkit::ShortStringValue("Order " + std::to_string(i))});
    testkit::WriteSampleTable(PathOf("big/Orders.nx1"), orders);

    testkit::SampleTable notes;
    notes.fields = {{"Text", nxtShortString, 40}, {"Seq", nxtInt32}};
    notes.indices = false;
    for (int32_t i = 1; i <= 1200; ++i)  // some texts repeat: documents equal but for their ids
      notes.rows.push_back({testkit::ShortStringValue("note " + std::to_string(i % 7)), testkit::Int32Value(i % 400)});
    testkit::WriteSampleTable(PathOf("big/Notes.nx1"), notes);

    testkit::SampleTable vault = orders;
    vault.rows.resize(300);
    vault.encrypted = true;
    testkit::WriteSampleTable(PathOf("big/Vault.nx1"), vault);
  }

  // What export writes for the folder: documents with an id by id, the others as a multiset.
  void ExportExpected() {
    const clitest::CliRun run = Run({"export", "--data-folder", PathOf("big"), "--output", PathOf("expected.jsonl")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(clitest::ReadWhole(PathOf("expected.jsonl")));
    for (std::string line; std::getline(lines, line);) {
      nlohmann::json document = nlohmann::json::parse(line);
      if (document.contains("_id")) {
        expectedById_[document["_id"].get<std::string>()] = document.dump();
      } else {
        expectedOthers_.insert(document.dump());
      }
    }
    ASSERT_EQ(expectedById_.size(), 1800u);
    ASSERT_EQ(expectedOthers_.size(), 1200u);
  }

  // The database holds every record once, as export writes it, and nothing else.
  void ExpectEveryRecordOnce(const std::string& aWhen) {
    SCOPED_TRACE(aWhen);
    const auto reply = AsAdmin("GET", "/ostrivel5to6/_all_docs?include_docs=true");
    ASSERT_EQ(reply.status, 200) << reply.body;
    std::map<std::string, std::string> byId;
    std::multiset<std::string> others;
    const std::regex chosen("[0-9a-f]{32}");
    const nlohmann::json all = nlohmann::json::parse(reply.body);
    for (const auto& row : all["rows"]) {
      nlohmann::json document = row["doc"];
      document.erase("_rev");
      const std::string id = document["_id"].get<std::string>();
      if (std::regex_match(id, chosen)) {
        document.erase("_id");
        others.insert(document.dump());
      } else {
        byId[id] = document.dump();
      }
    }
    EXPECT_EQ(byId.size(), expectedById_.size());
    EXPECT_TRUE(byId == expectedById_);
    EXPECT_EQ(others.size(), expectedOthers_.size());
    EXPECT_TRUE(others == expectedOthers_);
  }

  // convert of the big folder in batches of 50, unless aExtra gives another size.
  std::vector<std::string> ConvertArgs(const std::string& aUrl, std::vector<std::string> aExtra) {
    std::vector<std::string> args{"convert", "--url", aUrl, "--user", kAdmin, "--data-folder", PathOf("big")};
    if (std::find(aExtra.begin(), aExtra.end(), "--batch-size") == aExtra.end())
      aExtra.insert(aExtra.end(), {"--batch-size", "50"});
    args.insert(args.end(), aExtra.begin(), aExtra.end());
    return args;
  }

  std::unique_ptr<clitest::StartedProcess> Start(const std::string& aUrl, std::vector<std::string> aExtra) {
    return std::make_unique<clitest::StartedProcess>(
        NX_CLI_EXE, ConvertArgs(aUrl, std::move(aExtra)),
        std::vector<std::string>{std::string("OSTRIVEL5TO6_PASSWORD=") + kPassword});
  }

  // --resume straight to the server: it finishes the conversion.
  void Resume(const std::string& aWhen) {
    const clitest::CliRun run = Run(ConvertArgs(Server().Url(), {"--resume"}));
    EXPECT_EQ(run.status, 0) << aWhen << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find("Outcome: success"), std::string::npos) << aWhen << "\n" << run.out;
  }

  static void WaitForPosts(const FaultProxy& aFront, int aPosts, const clitest::StartedProcess& aProcess) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (aFront.BulkPosts() < aPosts && std::chrono::steady_clock::now() < deadline &&
           ::kill(aProcess.Pid(), 0) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  std::map<std::string, std::string> expectedById_;
  std::multiset<std::string> expectedOthers_;
};

TEST_F(ResumeFaults, KilledOrStoppedAtAnyMomentAndResumedEveryRecordIsStoredOnce) {
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  // 60 bulk uploads in all (24 Notes, 30 Orders, 6 Vault).
  std::uniform_int_distribution<int> post(1, 60);
  std::uniform_int_distribution<int> pause(0, 25);

  // The converter killed (SIGKILL) or stopped (SIGINT) once a random number of uploads has gone
  // out, a random moment later.
  struct Case {
    int signal;
    const char* parallel;
  } cases[] = {{SIGKILL, "1"}, {SIGKILL, "1"}, {SIGKILL, "1"}, {SIGKILL, "4"},
               {SIGKILL, "4"}, {SIGKILL, "4"}, {SIGINT, "1"},  {SIGINT, "4"}};
  for (const Case& c : cases) {
    const int at = post(random);
    const std::string when = std::string(c.signal == SIGKILL ? "killed" : "stopped") +
                             " at upload " + std::to_string(at) + ", --parallel " + c.parallel;
    AsAdmin("DELETE", "/ostrivel5to6");
    {
      FaultProxy front(Server().Port(), -1, FaultProxy::Status("HTTP/1.1 500 Unused", "{}"));
      auto process = Start(front.Url(), {"--parallel", c.parallel});
      WaitForPosts(front, at, *process);
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
      process->Signal(c.signal);
      const clitest::CliRun stopped = process->Wait();
      if (c.signal == SIGINT) {
        EXPECT_TRUE(stopped.status == 130 || stopped.status == 0) << when << stopped.err;
      }
      // The front passes on what it had in hand when the converter died before it goes.
    }
    Resume(when);
    ExpectEveryRecordOnce(when);
  }

  // The server killed as an upload arrives, and started again; the connection cut without an
  // answer. Without retries the run stops there.
  for (const bool killServer : {true, false}) {
    const int at = post(random);
    const std::string when = std::string(killServer ? "server killed" : "connection cut") +
                             " at upload " + std::to_string(at);
    AsAdmin("DELETE", "/ostrivel5to6");
    {
      FaultProxy front(Server().Port(), at, FaultProxy::Answer{FaultProxy::Answer::Kind::Drop, ""},
                       [killServer] {
                         if (killServer) Server().Kill();
                       });
      const clitest::CliRun failed = Run(ConvertArgs(front.Url(), {"--retry-for", "0"}));
      EXPECT_EQ(failed.status, 1) << when << failed.out << failed.err;
    }
    if (killServer) Server().Restart();
    Resume(when);
    ExpectEveryRecordOnce(when);
  }
}

TEST_F(ResumeFaults, AFlakyLinkIsRiddenOutByRetries) {
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  AsAdmin("DELETE", "/ostrivel5to6");
  // One upload in fifty cut (a few of 150), before or after the server stored it.
  FaultProxy flaky(Server().Port(), 0.02, seed);
  const std::string summaryFile = PathOf("flaky.json");
  const clitest::CliRun run = Run(ConvertArgs(flaky.Url(), {"--batch-size", "20", "--parallel", "2",
                                                            "--summary-json", summaryFile}));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const auto summary = nlohmann::json::parse(clitest::ReadWhole(summaryFile));
  EXPECT_EQ(summary["outcome"], "success");
  EXPECT_EQ(summary["retries"].get<int>(), flaky.Cuts());
  ExpectEveryRecordOnce("flaky link, " + std::to_string(flaky.Cuts()) + " connections cut");
}

TEST_F(ResumeFaults, AChangedFolderIsNotResumedAndTheTableIsNamed) {
  AsAdmin("DELETE", "/ostrivel5to6");
  FaultProxy front(Server().Port(), 20, FaultProxy::Answer{FaultProxy::Answer::Kind::Drop, ""});
  ASSERT_EQ(Run(ConvertArgs(front.Url(), {"--retry-for", "0"})).status, 1);
  // Without --resume the run would store records twice: refused before anything is posted.
  clitest::CliRun again = Run(ConvertArgs(Server().Url(), {}));
  EXPECT_EQ(again.status, 2);
  // (The folder's tables in its order: Notes, Orders, Vault; upload 20 is Notes 951-1000.)
  EXPECT_NE(again.err.find("The database holds an interrupted conversion of this folder (Notes: "
                           "950 of 1,200 records stored). Run again with --resume to finish it, or "
                           "with --delete to start anew."),
            std::string::npos)
      << again.err;
  // A table file touched since: --resume refuses and names it.
  std::filesystem::last_write_time(PathOf("big/Notes.nx1"),
                                   std::filesystem::last_write_time(PathOf("big/Notes.nx1")) +
                                       std::chrono::seconds(5));
  again = Run(ConvertArgs(Server().Url(), {"--resume"}));
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("--resume cannot finish the interrupted conversion the database holds: "
                           "the table Notes changed: its file was modified since. Run again with "
                           "--delete to start anew."),
            std::string::npos)
      << again.err;
  const std::vector<std::string> stored = StoredIds();
  EXPECT_EQ(stored.size(), 950u);
  // --delete starts anew.
  EXPECT_EQ(Run(ConvertArgs(Server().Url(), {"--delete"})).status, 0);
  ExpectEveryRecordOnce("started anew");
}

}  // namespace
}  // namespace faults
