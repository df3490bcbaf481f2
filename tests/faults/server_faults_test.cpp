// A server that fails while the second batch is on its way (through a front that passes every
// other request to the real server): answers 500 or 503, refuses the request with 403 or 413,
// dies, or never answers. A failure stops the run with exit status 1, and so does a refusal that
// every later request would get as well (403); another refusal (413) is reported and the run
// goes on. Either way the summary shows exactly what the server holds afterwards.
#include <chrono>

#include "tests/faults/fault_rig.h"
#include "tests/support/fault_proxy.h"

namespace faults {
namespace {

using testsupport::FaultProxy;

const std::string kStoppedAtBatch2 = std::string(" ") + kEmDash +
                                     " the run stopped at batch 2 of table Orders (records 11 to "
                                     "20); the server may or may not have stored them";

const std::string kStoppedSummary =
    "Table   Records  Posted  Accepted  Already stored  Refused  Status\n"
    "Orders       20      20        10               0        0  incomplete\n"
    "People        -       -         -               -        -  not converted\n"
    "Total        20      20        10               0        0\n"
    "Unconfirmed: 10 documents were posted without an answer that says whether the server "
    "stored them\n"
    "doc_count: not checked, the run did not complete\n"
    "Outcome: failed\n";

struct ServerFault {
  const char* name;
  FaultProxy::Answer fault;
  bool killServer;      // the server dies as the batch arrives (and is started again to count)
  std::string message;  // on standard error
  int bulkPosts;        // bulk uploads that reached the front
  std::vector<std::string> stored;
  std::string summary;  // on standard output, without seconds
};

void PrintTo(const ServerFault& aFault, std::ostream* aOut) { *aOut << aFault.name; }

class ServerFaults : public FaultTest, public ::testing::WithParamInterface<ServerFault> {};

TEST_P(ServerFaults, StopOrGoOnAndTheSummaryShowsWhatTheServerHolds) {
  const ServerFault& c = GetParam();
  FaultProxy front(Server().Port(), 2, c.fault, [&c] {
    if (c.killServer) Server().Kill();
  });
  const auto started = std::chrono::steady_clock::now();
  const ConvertRun run = Convert(front.Url(), {"--delete", "--retry-for", "0"});
  const auto took = std::chrono::steady_clock::now() - started;
  if (c.killServer) Server().Restart();

  EXPECT_EQ(run.process.status, 1) << run.process.err;
  EXPECT_NE(run.process.err.find(c.message), std::string::npos) << run.process.err;
  EXPECT_EQ(front.BulkPosts(), c.bulkPosts);
  EXPECT_EQ(StoredIds(), c.stored);
  EXPECT_EQ(SummaryText(run.process.out), c.summary) << run.process.out;
  EXPECT_EQ(run.summary["outcome"], "failed");
  if (c.fault.kind == FaultProxy::Answer::Kind::Hang) {
    // The request timeout: 30 seconds without a byte.
    EXPECT_GE(took, std::chrono::seconds(29));
    EXPECT_LT(took, std::chrono::seconds(60));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ServerFaults,
    ::testing::Values(
        ServerFault{"Status500",
                    FaultProxy::Status("HTTP/1.1 500 Internal Server Error",
                                       R"({"error":"unknown_error","reason":"function_clause"})"),
                    false, "HTTP/1.1 500 Internal Server Error" + kStoppedAtBatch2, 2,
                    Ids({}, "Orders", 1, 10), kStoppedSummary},
        ServerFault{"Status503",
                    FaultProxy::Status("HTTP/1.1 503 Service Unavailable",
                                       R"({"error":"unavailable"})"),
                    false, "HTTP/1.1 503 Service Unavailable" + kStoppedAtBatch2, 2,
                    Ids({}, "Orders", 1, 10), kStoppedSummary},
        ServerFault{"KilledWhileStoring", FaultProxy::Answer{FaultProxy::Answer::Kind::Drop, ""},
                    true,
                    "REST request failed: The server closed the connection without answering (it "
                    "may have stopped or restarted)" + kStoppedAtBatch2,
                    2, Ids({}, "Orders", 1, 10), kStoppedSummary},
        ServerFault{"NeverAnswers", FaultProxy::Answer{FaultProxy::Answer::Kind::Hang, ""}, false,
                    "REST request failed: The server stopped answering: nothing came back for 30 "
                    "seconds" + kStoppedAtBatch2,
                    2, Ids({}, "Orders", 1, 10), kStoppedSummary},
        // A request refused for a reason every later one would meet stops the run.
        ServerFault{"Forbidden403",
                    FaultProxy::Status("HTTP/1.1 403 Forbidden",
                                       R"({"error":"forbidden","reason":"You are not allowed to access this db."})"),
                    false,
                    std::string("Batch 2 of table Orders (records 11 to 20) was refused: Response "
                                "403: Forbidden ") + kEmDash +
                        " the user may not write to this database: check the user's rights. "
                        "Every further request would be refused the same way, so the run "
                        "stopped.\n",
                    2, Ids({}, "Orders", 1, 10),
                    "Table   Records  Posted  Accepted  Already stored  Refused  Status\n"
                    "Orders       20      20        10               0       10  incomplete\n"
                    "People        -       -         -               -        -  not converted\n"
                    "Total        20      20        10               0       10\n"
                    "doc_count: not checked, the run did not complete\n"
                    "Outcome: failed\n"},
        // A request refused for a reason of its own is reported and the run goes on.
        ServerFault{"PayloadTooLarge413",
                    FaultProxy::Status("HTTP/1.1 413 Payload Too Large",
                                       R"({"error":"too_large","reason":"the request is too large"})"),
                    false,
                    std::string("Refused documents: 10\n  Batch 2 of table Orders (records 11 to 20): "
                                "the server refused the request: 413 Payload Too Large ") + kEmDash +
                        " the batch is larger than the server accepts; smaller batches would help\n",
                    4, Ids(Ids(Ids({}, "Orders", 1, 10), "Orders", 21, 25), "People", 1, 3),
                    "Table   Records  Posted  Accepted  Already stored  Refused\n"
                    "Orders       25      25        15               0       10\n"
                    "People        3       3         3               0        0\n"
                    "Total        28      28        18               0       10\n"
                    "doc_count: 0 before, 18 after: grew by the 18 documents accepted\n"
                    "Outcome: failed\n"}),
    [](const ::testing::TestParamInfo<ServerFault>& aInfo) { return aInfo.param.name; });

// The JSON summary of a run stopped by a fault, as scripts read it.
TEST_F(FaultTest, TheJsonSummaryOfAStoppedRunCountsWhatReachedTheServer) {
  FaultProxy front(Server().Port(), 3,
                   FaultProxy::Status("HTTP/1.1 500 Internal Server Error", R"({"error":"x"})"));
  const ConvertRun run = Convert(front.Url(), {"--delete", "--retry-for", "0"});
  EXPECT_EQ(run.process.status, 1);
  ASSERT_TRUE(run.summary.is_object()) << run.summary;
  ASSERT_EQ(run.summary["tables"].size(), 2u);
  EXPECT_EQ(run.summary["tables"][0]["table"], "Orders");
  EXPECT_EQ(run.summary["tables"][0]["status"], "incomplete");
  EXPECT_EQ(run.summary["tables"][1]["status"], "not converted");
  ExpectCounts(run.summary["tables"][0], {25, 25, 20, 0});
  ExpectCounts(run.summary["total"], {25, 25, 20, 0});
  EXPECT_EQ(run.summary["doc_count_checked"], false);
  EXPECT_EQ(run.summary["outcome"], "failed");
  EXPECT_EQ(StoredIds(), Ids({}, "Orders", 1, 20));
}

}  // namespace
}  // namespace faults
