// convert --parallel against a real document server: the same documents as one request at a
// time, and a fault in the middle of many requests under way counted exactly as the server
// holds it.
#include <map>
#include <memory>

#include "tests/faults/fault_rig.h"
#include "tests/support/fault_proxy.h"

namespace faults {
namespace {

using testsupport::FaultProxy;

// Five tables (one empty) of 205 records; with --batch-size 10, 22 bulk uploads.
class ParallelConvert : public FaultTest {
protected:
  void SetUp() override {
    FaultTest::SetUp();
    WriteTable("Items", 57);
    WriteTable("Empty", 0);
    WriteTable("Lines", 120);
  }

  static std::vector<std::string> AllIds() {
    return Ids(Ids(Ids(Ids({}, "Items", 1, 57), "Lines", 1, 120), "Orders", 1, 25), "People", 1,
               3);
  }

  // The stored documents without their revisions, by id.
  static std::map<std::string, nlohmann::json> StoredDocuments() {
    const auto reply = AsAdmin("GET", "/ostrivel5to6/_all_docs?include_docs=true");
    std::map<std::string, nlohmann::json> documents;
    const auto all = nlohmann::json::parse(reply.body, nullptr, false);
    if (!all.is_object() || !all.contains("rows")) return documents;
    for (const auto& row : all["rows"]) {
      nlohmann::json document = row["doc"];
      document.erase("_rev");
      documents[row["id"].get<std::string>()] = document;
    }
    return documents;
  }
};

TEST_F(ParallelConvert, FourRequestsStoreTheSameDocumentsAsOne) {
  const ConvertRun one = Convert(Server().Url(), {"--delete"});
  ASSERT_EQ(one.process.status, 0) << one.process.err;
  const std::map<std::string, nlohmann::json> expected = StoredDocuments();
  ASSERT_EQ(expected.size(), 205u);

  const ConvertRun four = Convert(Server().Url(), {"--delete", "--parallel", "4"});
  EXPECT_EQ(four.process.status, 0) << four.process.err;
  EXPECT_EQ(StoredIds(), AllIds());
  EXPECT_EQ(StoredDocuments(), expected);
  // The same summary, table by table, in the same order.
  ASSERT_EQ(four.summary["tables"].size(), 5u) << four.summary;
  for (std::size_t i = 0; i < 5; ++i) {
    nlohmann::json got = four.summary["tables"][i], want = one.summary["tables"][i];
    got.erase("seconds");
    want.erase("seconds");
    EXPECT_EQ(got, want);
  }
  ExpectCounts(four.summary["total"], {205, 205, 205, 0});
  EXPECT_EQ(four.summary["doc_count_checked"], true);
  EXPECT_EQ(four.summary["outcome"], "success");
}

struct MidRunFault {
  const char* name;
  FaultProxy::Answer fault;
  bool killServer;  // the server dies as the batch arrives (and is started again to count)
  enum class Then {
    Stops,         // no answer: the run stops, the batch unconfirmed
    StopsRefused,  // a refusal every later request would get: the run stops, the batch refused
    GoesOn,        // a refusal of that batch alone: reported, and the run goes on
  } then;
};

void PrintTo(const MidRunFault& aFault, std::ostream* aOut) { *aOut << aFault.name; }

class ParallelFaults : public ParallelConvert,
                       public ::testing::WithParamInterface<MidRunFault> {};

// The fifth upload of 22 gets the fault while others are under way: the summary's accepted
// documents are exactly those the server holds, and only what got no answer is unconfirmed.
TEST_P(ParallelFaults, TheSummaryCountsExactlyWhatTheServerHolds) {
  const MidRunFault& c = GetParam();
  auto front = std::make_unique<FaultProxy>(Server().Port(), 5, c.fault, [&c] {
    if (c.killServer) Server().Kill();
  });
  const ConvertRun run = Convert(front->Url(), {"--delete", "--parallel", "4", "--retry-for", "0"});
  front.reset();  // its thread, which killed the server, has ended
  if (c.killServer) Server().Restart();

  EXPECT_EQ(run.process.status, 1) << run.process.err;
  ASSERT_TRUE(run.summary.is_object()) << run.process.out;
  const std::vector<std::string> stored = StoredIds();
  const nlohmann::json& total = run.summary["total"];
  EXPECT_EQ(total["accepted"].get<std::size_t>(), stored.size()) << run.summary;
  const std::vector<std::string> all = AllIds();
  EXPECT_TRUE(std::includes(all.begin(), all.end(), stored.begin(), stored.end()));
  if (c.then == MidRunFault::Then::GoesOn) {
    ExpectCounts(total, {205, 205, 195, 10});
    EXPECT_EQ(run.summary["doc_count_checked"], true);
    EXPECT_NE(run.process.err.find("Refused documents: 10\n"), std::string::npos)
        << run.process.err;
  } else if (c.then == MidRunFault::Then::StopsRefused) {
    // Batches under way are answered (refused too, or stored); none is sent after the refusal
    // is seen, and nothing is unconfirmed.
    EXPECT_GE(total["refused"].get<int64_t>(), 10);
    EXPECT_EQ(total["posted"].get<int64_t>(),
              total["accepted"].get<int64_t>() + total["refused"].get<int64_t>());
    EXPECT_LT(total["posted"].get<int64_t>(), 205) << run.summary << run.process.err;
    EXPECT_NE(run.process.err.find("so the run stopped."), std::string::npos) << run.process.err;
    EXPECT_EQ(run.summary["outcome"], "failed");
  } else {
    EXPECT_EQ(total["refused"], 0);
    // The failed batch is unconfirmed; so are the others that were under way when the server
    // died (they reached the front, which then could not pass them on).
    const int64_t unconfirmed = total["posted"].get<int64_t>() - total["accepted"].get<int64_t>();
    if (c.killServer) {
      EXPECT_GE(unconfirmed, 10);
    } else {
      EXPECT_EQ(unconfirmed, 10);
    }
    EXPECT_LT(total["posted"].get<int64_t>(), 205) << run.summary << run.process.err;
    EXPECT_NE(run.process.err.find(" the run stopped at batch "), std::string::npos)
        << run.process.err;
    EXPECT_EQ(run.summary["outcome"], "failed");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ParallelFaults,
    ::testing::Values(
        MidRunFault{"Status500",
                    FaultProxy::Status("HTTP/1.1 500 Internal Server Error",
                                       R"({"error":"unknown_error","reason":"function_clause"})"),
                    false, MidRunFault::Then::Stops},
        MidRunFault{"KilledWhileStoring", FaultProxy::Answer{FaultProxy::Answer::Kind::Drop, ""},
                    true, MidRunFault::Then::Stops},
        MidRunFault{"Forbidden403",
                    FaultProxy::Status("HTTP/1.1 403 Forbidden",
                                       R"({"error":"forbidden","reason":"You are not allowed to access this db."})"),
                    false, MidRunFault::Then::StopsRefused},
        MidRunFault{"PayloadTooLarge413",
                    FaultProxy::Status("HTTP/1.1 413 Payload Too Large",
                                       R"({"error":"too_large","reason":"the request is too large"})"),
                    false, MidRunFault::Then::GoesOn}),
    [](const ::testing::TestParamInfo<MidRunFault>& aInfo) { return aInfo.param.name; });

TEST_F(ParallelConvert, TheNumberOfRequestsMustBeFrom1To16) {
  for (const char* wrong : {"0", "17", "-1", "x"}) {
    const clitest::CliRun run = Run({"convert", "--url", Server().Url(), "--data-folder",
                                     PathOf("data"), "--parallel", wrong});
    EXPECT_EQ(run.status, 2) << wrong;
  }
  EXPECT_EQ(StoredIds(), std::vector<std::string>{"<no database>"});
}

}  // namespace
}  // namespace faults
