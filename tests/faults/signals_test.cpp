// Ctrl-C and SIGTERM while a bulk upload hangs: the request is abandoned at once, the run ends
// as cancelled (exit status 130) with its summary, and the summary file is replaced whole.
#include <chrono>
#include <thread>

#include "tests/faults/fault_rig.h"
#include "tests/support/fault_proxy.h"

namespace faults {
namespace {

using testsupport::FaultProxy;
using Clock = std::chrono::steady_clock;

class Signals : public FaultTest {
protected:
  // Starts convert of the data folder through aUrl in the background, in batches of 10.
  std::unique_ptr<clitest::StartedProcess> StartConvert(const std::string& aUrl,
                                                        std::vector<std::string> aExtra) {
    std::vector<std::string> args{"convert",       "--url",          aUrl,
                                  "--user",        kAdmin,           "--data-folder",
                                  PathOf("data"),  "--summary-json", PathOf("summary.json"),
                                  "--batch-size",  "10"};
    args.insert(args.end(), aExtra.begin(), aExtra.end());
    return std::make_unique<clitest::StartedProcess>(
        NX_CLI_EXE, args, std::vector<std::string>{std::string("OSTRIVEL5TO6_PASSWORD=") + kPassword});
  }

  // Waits until aFront has seen aPosts bulk uploads; false after 20 seconds.
  static bool WaitForPosts(const FaultProxy& aFront, int aPosts) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (aFront.BulkPosts() < aPosts) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The hanging request is under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return true;
  }
};

TEST_F(Signals, AStopSignalAbandonsTheHangingRequestAndTheRunEndsCancelled) {
  struct Case {
    int signal;
    const char* parallel;
  } cases[] = {{SIGINT, "1"}, {SIGTERM, "1"}, {SIGTERM, "4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signal == SIGINT ? "SIGINT" : "SIGTERM") + " --parallel " +
                 c.parallel);
    AsAdmin("DELETE", "/ostrivel5to6");
    // An earlier run's summary stays whole until this run's replaces it.
    const std::string earlier = R"({"outcome":"earlier"})";
    std::ofstream(PathOf("summary.json")) << earlier;
    FaultProxy front(Server().Port(), 2, FaultProxy::Answer{FaultProxy::Answer::Kind::Hang, ""});
    auto process = StartConvert(front.Url(), {"--parallel", c.parallel});
    ASSERT_TRUE(WaitForPosts(front, 2));
    EXPECT_EQ(clitest::ReadWhole(PathOf("summary.json")), earlier);

    const auto signalled = Clock::now();
    process->Signal(c.signal);
    const clitest::CliRun run = process->Wait();
    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(2));
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("Cancelling: the request under way is abandoned"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Cancelled\n"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Outcome: cancelled\n"), std::string::npos) << run.out;

    const auto summary = nlohmann::json::parse(clitest::ReadWhole(PathOf("summary.json")),
                                               nullptr, false);
    ASSERT_TRUE(summary.is_object());
    EXPECT_EQ(summary["outcome"], "cancelled");
    // The hanging batch is posted without an answer; the server holds what it accepted and
    // perhaps some of what went unanswered.
    const nlohmann::json& total = summary["total"];
    const int64_t accepted = total["accepted"].get<int64_t>();
    const int64_t unconfirmed = total["posted"].get<int64_t>() - accepted;
    if (std::string(c.parallel) == "1") {
      EXPECT_EQ(unconfirmed, 10) << summary;
    } else {
      // Batches under way at once reach the server in any order: the one that hangs may be any
      // of Orders' (10, 10, 5) or People's (3).
      EXPECT_TRUE(unconfirmed == 10 || unconfirmed == 5 || unconfirmed == 3) << summary;
    }
    const auto stored = static_cast<int64_t>(StoredIds().size());
    EXPECT_GE(stored, accepted) << summary;
    EXPECT_LE(stored, accepted + unconfirmed) << summary;
    if (std::string(c.parallel) == "1") {
      EXPECT_EQ(StoredIds(), Ids({}, "Orders", 1, 10));
    }
  }
}

TEST_F(Signals, ThreeSignalsEndTheProgramAtOnceAndLeaveTheSummaryFileWholeOrAbsent) {
  std::ofstream(PathOf("summary.json")) << R"({"outcome":"earlier"})";
  FaultProxy front(Server().Port(), 1, FaultProxy::Answer{FaultProxy::Answer::Kind::Hang, ""});
  auto process = StartConvert(front.Url(), {});
  ASSERT_TRUE(WaitForPosts(front, 1));
  for (int i = 0; i < 3; ++i) process->Signal(SIGINT);
  const clitest::CliRun run = process->Wait();
  EXPECT_EQ(run.status, 130);
  // Either the earlier summary or this run's, never a part of one.
  const auto summary =
      nlohmann::json::parse(clitest::ReadWhole(PathOf("summary.json")), nullptr, false);
  ASSERT_TRUE(summary.is_object());
  EXPECT_TRUE(summary["outcome"] == "earlier" || summary["outcome"] == "cancelled") << summary;
}

TEST_F(Signals, ARunThatCannotStartLeavesNoSummaryFile) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--batch-size", "0"},            // refused while parsing
        std::vector<std::string>{"--tables", "NoSuchTable"},      // refused once parsed
        std::vector<std::string>{"--ca-file", PathOf("nothing.pem")}}) {
    std::ofstream(PathOf("summary.json")) << R"({"outcome":"success"})";
    std::vector<std::string> args{"convert",      "--url",         Server().Url(),
                                  "--data-folder", PathOf("data"), "--summary-json",
                                  PathOf("summary.json")};
    args.insert(args.end(), extra.begin(), extra.end());
    const clitest::CliRun run = Run(args);
    EXPECT_EQ(run.status, 2) << extra[0];
    EXPECT_FALSE(std::filesystem::exists(PathOf("summary.json"))) << extra[0];
  }
}

}  // namespace
}  // namespace faults
