// The real server refusing what it is sent: wrong credentials (401 to every request: the run
// stops at the first), a user who may read but not write (every document refused), and batches
// larger than it accepts (413). Each refusal is reported in words and the exit status is 1.
#include "tests/faults/fault_rig.h"

namespace faults {
namespace {

TEST_F(FaultTest, WrongCredentialsAreRefusedAndNoCredentialsReachTheOpenWelcome) {
  const std::string wrong = "Wr0ng-Pa55!";
  clitest::CliRun test = Run({"test", "--url", Server().Url(), "--user", kAdmin}, wrong);
  EXPECT_EQ(test.status, 1);
  EXPECT_EQ(test.out, "Response 401: Unauthorized\n");
  // Without a user name nothing is sent to log in with: the welcome answers anybody.
  test = Run({"test", "--url", Server().Url()}, wrong);
  EXPECT_EQ(test.status, 0) << test.err;
  EXPECT_EQ(test.out, "Connection successful!\n");

  // The refusal of the first request would repeat for every later one: the run stops there,
  // before anything is read.
  const ConvertRun run = Convert(Server().Url(), {}, kAdmin, wrong);
  EXPECT_EQ(run.process.status, 1);
  EXPECT_EQ(run.process.err.rfind(std::string("Creating the database was refused: Response 401: "
                                              "Unauthorized ") +
                                      kEmDash +
                                      " check the user name and password. Every further request "
                                      "would be refused the same way, so the run stopped.\n",
                                  0),
            0u)
      << run.process.err;
  EXPECT_EQ(StoredIds(), std::vector<std::string>{"<no database>"});
  EXPECT_EQ(run.summary["tables"][0]["status"], "not converted");
  EXPECT_EQ(run.summary["tables"][1]["status"], "not converted");
  ExpectCounts(run.summary["total"], {0, 0, 0, 0});
  EXPECT_EQ(run.summary["doc_count_checked"], false);
  EXPECT_EQ(run.summary["outcome"], "failed");
}

TEST_F(FaultTest, AUserWhoMayOnlyReadHasEveryDocumentRefused) {
  const std::string readerPassword = "Reader-Pa55!";
  ASSERT_EQ(AsAdmin("PUT", "/ostrivel5to6").status, 201);
  ASSERT_EQ(AsAdmin("PUT", "/_users/org.couchdb.user:reader",
                    R"({"name":"reader","password":")" + readerPassword +
                        R"(","roles":[],"type":"user"})")
                .status,
            201);
  ASSERT_EQ(AsAdmin("PUT", "/ostrivel5to6/_security",
                    R"({"admins":{"names":[],"roles":[]},"members":{"names":["reader"],"roles":[]}})")
                .status,
            200);
  ASSERT_EQ(AsAdmin("PUT", "/ostrivel5to6/_design/readonly",
                    R"({"validate_doc_update":"function(doc, old, user) { if (user.roles.indexOf('_admin') === -1) throw({forbidden: 'read only'}); }"})")
                .status,
            201);

  const ConvertRun run = Convert(Server().Url(), {}, "reader", readerPassword);
  EXPECT_EQ(run.process.status, 1);
  // The server answers for the documents of a batch in an order of its own.
  EXPECT_EQ(run.process.err.rfind("Refused documents: 28\n  Orders-", 0), 0u) << run.process.err;
  EXPECT_NE(run.process.err.find("  Orders-1: forbidden (read only)\n"), std::string::npos)
      << run.process.err;
  EXPECT_EQ(StoredIds(), std::vector<std::string>{"_design/readonly"});
  ExpectCounts(run.summary["total"], {28, 28, 0, 28});
  // The database's doc_count (the design document) did not move, as nothing was accepted.
  EXPECT_EQ(run.summary["doc_count_checked"], true);
  EXPECT_EQ(run.summary["outcome"], "failed");
  EXPECT_NE(run.process.out.find("doc_count: 1 before, 1 after: grew by the 0 documents accepted\n"
                                 "Outcome: failed\n"),
            std::string::npos)
      << run.process.out;
}

TEST_F(FaultTest, BatchesLargerThanTheServerTakesAreRefusedAndSmallerOnesHelp) {
  // Requests of more than 500 bytes are refused: ten documents are, five are not.
  ASSERT_EQ(AsAdmin("PUT", "/_config/couchdb/max_document_size", "\"500\"").status, 200);
  struct RestoreLimit {
    ~RestoreLimit() { AsAdmin("DELETE", "/_config/couchdb/max_document_size"); }
  } restore;

  ConvertRun run = Convert(Server().Url(), {"--delete"});
  EXPECT_EQ(run.process.status, 1);
  EXPECT_NE(run.process.err.find(std::string("  Batch 1 of table Orders (records 1 to 10): the "
                                             "server refused the request: 413 Payload Too Large ") +
                                 kEmDash +
                                 " the batch is larger than the server accepts; smaller batches "
                                 "would help\n"),
            std::string::npos)
      << run.process.err;
  EXPECT_NE(run.process.err.find("The server refused batches as too large: a smaller --batch-size "
                                 "would help (this run: 10).\n"),
            std::string::npos)
      << run.process.err;
  EXPECT_EQ(StoredIds(), Ids(Ids({}, "Orders", 21, 25), "People", 1, 3));
  ExpectCounts(run.summary["tables"][0], {25, 25, 5, 20});
  EXPECT_EQ(run.summary["outcome"], "failed");

  run = Convert(Server().Url(), {"--delete", "--batch-size", "5"});
  EXPECT_EQ(run.process.status, 0) << run.process.err;
  EXPECT_EQ(StoredIds(), Ids(Ids({}, "Orders", 1, 25), "People", 1, 3));
  ExpectCounts(run.summary["total"], {28, 28, 28, 0});
  EXPECT_EQ(run.summary["doc_count_checked"], true);
  EXPECT_EQ(run.summary["outcome"], "success");
}

}  // namespace
}  // namespace faults
