// What the document-server client puts on the wire and how it takes the answers, seen through a
// canned HTTP server.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "app/converter/converter.h"
#include "app/converter/couch_client.h"
#include "app/converter/memory_record_source.h"
#include "tests/converter/run_fakes.h"
#include "tests/support/canned_http_server.h"

namespace converter {
namespace {

using testing::RecordingFrontEnd;
using testsupport::CannedHttpServer;
using testsupport::CannedResponse;
using Strings = std::vector<std::string>;

// Runs CouchClient, alone or behind a Converter, against a server on the local machine that gives
// prepared answers, then checks the requests it recorded and what reached the front end. The
// answers are a script: they are listed in the order the client asks, so a request added to or
// dropped from a run shifts the answers after it and the lists here must follow. HttpRig joins
// source, front end, client and converter for the tests that go through the converter's buttons.
// Ports with nobody behind them cover the case of no answer.
std::string RequestLine(const CannedHttpServer::Request& aRequest) {
  return aRequest.head.substr(0, aRequest.head.find("\r\n"));
}

// A converter over one small table, talking to a real HTTP client.
struct HttpRig {
  // Two records make one batch. The first name has a two-byte character, quotes and an ampersand,
  // the second is null, so the posted body shows both escaping and the treatment of null.
  MemoryRecordSource source{{MemoryTable{"Kunden", {"ID", "Name"},
                                         {{"1", "M\xC3\xBCller \"&\" Co"}, {"2", std::nullopt}}, {}}}};
  RecordingFrontEnd front;
  // The client's messages go to the same recorder as the converter's, so a test finds them all in
  // front.messages. The function holds this, so a rig must stay where it was made.
  CouchClient server{[this](const std::string& aText) { front.ShowMessage(aText); }};
  // Declared last because members are initialized in order: the converter is given the source, the
  // client and the front end, which must exist by then.
  Converter converter{source, source, server, front};

  explicit HttpRig(const std::string& aUrl) {
    front.url = aUrl;
    front.tables = {"Kunden"};
    // Without this the tests would spend time in the converter's pause at the start of a run.
    converter.SetStartPause(std::chrono::milliseconds(0));
  }
};

// The answers about the run's record: none yet, then stored as it begins.
const std::string kNoRecord = CannedResponse("HTTP/1.1 404 Object Not Found", R"({"error":"not_found"})");
// Serves for both times a run stores its record, at the beginning and when it is complete.
const std::string kRecordStored =
    CannedResponse("HTTP/1.1 201 Created", R"({"ok":true,"id":"_local/ostrivel5to6-run","rev":"0-1"})");

TEST(HttpClient, RequestsOfAStartWithHeadersOnOneConnection) {
  CannedHttpServer http({
      CannedResponse("HTTP/1.1 200 OK", R"({"ok":true})"),
      CannedResponse("HTTP/1.1 201 Created", R"({"ok":true})"),
      CannedResponse("HTTP/1.1 200 OK", R"({"db_name":"ostrivel5to6","doc_count":0})"),
      kNoRecord,
      kRecordStored,
      CannedResponse("HTTP/1.1 201 Created",
                     R"([{"ok":true,"id":"Kunden-1","rev":"1-a"},{"ok":true,"id":"Kunden-2","rev":"1-b"}])"),
      CannedResponse("HTTP/1.1 201 Created", R"({"ok":true,"id":"_local/ostrivel5to6-ledger-x-0","rev":"0-1"})"),
      kRecordStored,
      CannedResponse("HTTP/1.1 200 OK", R"({"db_name":"ostrivel5to6","doc_count":2,"sizes":{"file":1}})"),
  });
  // The address has blanks around it, no scheme and two slashes at the end. The request lines
  // checked below have a single slash before the database name, so all of that must be tidied
  // before use.
  HttpRig rig("  127.0.0.1:" + std::to_string(http.Port()) + "// ");
  // Makes DELETE the first request; without the tick a start begins with the PUT that creates the
  // database.
  rig.front.deleteTicked = true;
  const StartOutcome outcome = rig.converter.btStartClick();
  ASSERT_EQ(outcome.end, StartEnd::Completed) << outcome.error;
  EXPECT_EQ(outcome.refused, 0);
  EXPECT_EQ(outcome.outcome, RunOutcome::Success);
  // One dialog with the members of the last answer, one per line. The nested object of sizes has
  // no text of its own and appears as "sizes: ".
  EXPECT_EQ(rig.front.infoDialogs,
            (std::vector<Strings>{{"", "db_name: ostrivel5to6", "doc_count: 2", "sizes: "}}));

  // The document count is read once the database exists, to check it at the end; the run's
  // record is looked for, stored as the run begins and again when it is complete, naming the
  // ledger of the stored documents stored before it.
  const auto requests = http.Requests();
  // An assertion that ends the test, because the lines below index up to requests[8].
  ASSERT_EQ(requests.size(), 9u);
  EXPECT_EQ(RequestLine(requests[0]), "DELETE /ostrivel5to6 HTTP/1.1");
  EXPECT_EQ(RequestLine(requests[1]), "PUT /ostrivel5to6 HTTP/1.1");
  EXPECT_EQ(RequestLine(requests[2]), "GET /ostrivel5to6 HTTP/1.1");
  EXPECT_EQ(RequestLine(requests[3]), "GET /ostrivel5to6/_local/ostrivel5to6-run HTTP/1.1");
  EXPECT_EQ(RequestLine(requests[4]), "PUT /ostrivel5to6/_local/ostrivel5to6-run HTTP/1.1");
  EXPECT_EQ(RequestLine(requests[5]), "POST /ostrivel5to6/_bulk_docs HTTP/1.1");
  // Only the beginning is compared, since the rest of the ledger's id is not fixed here; rfind
  // with position 0 is a test for a prefix.
  EXPECT_EQ(RequestLine(requests[6]).rfind("PUT /ostrivel5to6/_local/ostrivel5to6-ledger-", 0), 0u)
      << RequestLine(requests[6]);
  EXPECT_NE(requests[6].body.find(R"({"tables":{"Kunden":")"), std::string::npos) << requests[6].body;
  EXPECT_EQ(RequestLine(requests[7]), "PUT /ostrivel5to6/_local/ostrivel5to6-run HTTP/1.1");
  EXPECT_EQ(RequestLine(requests[8]), "GET /ostrivel5to6 HTTP/1.1");
  EXPECT_NE(requests[7].body.find("\"complete\":true"), std::string::npos) << requests[7].body;
  // Cuts the ledger's id out of the request line. 18 is the length of "PUT /ostrivel5to6/", so the
  // position of " HTTP/" minus 18 is the length of the id; it must change along with the database
  // name.
  const std::string chunk = RequestLine(requests[6]).substr(std::string("PUT /ostrivel5to6/").size(),
                                                            RequestLine(requests[6]).find(" HTTP/") - 18);
  // The completed record must name the ledger by the id it was stored under and the revision the
  // server answered. This is why the ledger has to be stored first: its revision is not known
  // before.
  EXPECT_NE(requests[7].body.find(R"("ledger":[{"id":")" + chunk + R"(","rev":"0-1"}])"), std::string::npos)
      << requests[7].body;
  for (const auto& request : requests) {
    EXPECT_EQ(CannedHttpServer::Header(request.head, "Authorization"), "Basic dXNlcjpzZWNyZXQ=");
    EXPECT_EQ(CannedHttpServer::Header(request.head, "User-Agent"),
              "Ostrivel Kellnote 5to6 Converter");
    EXPECT_EQ(CannedHttpServer::Header(request.head, "Accept"),
              "application/json, text/plain; q=0.9, text/html;q=0.8,");
    EXPECT_EQ(CannedHttpServer::Header(request.head, "Accept-Charset"), "UTF-8, *;q=0.8");
    // All nine requests must arrive on the first connection the server accepted.
    EXPECT_EQ(request.connection, 1) << "the connection is reused";
  }
  // Creating the database sends neither a body nor a Content-Type; "<absent>" is how the helper
  // reports a header that was not sent.
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(CannedHttpServer::Header(requests[1].head, "Content-Type"), "<absent>");
  EXPECT_EQ(CannedHttpServer::Header(requests[5].head, "Content-Type"), "application/json");
  // The ID field becomes the _id with the table name in front, 1 giving Kunden-1, the null name
  // becomes an empty text, and the two-byte character is sent as it is.
  EXPECT_EQ(requests[5].body,
            "{\"docs\":[{\"_id\":\"Kunden-1\",\"Name\":\"M\xC3\xBCller \\\"&\\\" Co\"},"
            "{\"_id\":\"Kunden-2\",\"Name\":\"\"}]}");
}

TEST(HttpClient, CredentialsOnlyWithAUserName) {
  struct Case {
    std::string user, password, authorization;
  } cases[] = {
      {"", "", "<absent>"},
      {"", "secret", "<absent>"},  // a password alone names nobody
      {"user", "", "Basic dXNlcjo="},
  };
  for (const Case& c : cases) {
    // Both answers are prepared for all cases; without a user name the second is not asked for.
    CannedHttpServer http(
        {CannedResponse("HTTP/1.1 200 OK", R"({"couchdb":"Welcome","version":"3.3.3"})"),
         CannedResponse("HTTP/1.1 200 OK", R"({"ok":true,"userCtx":{"name":"user"}})")});
    HttpRig rig(http.Url());
    rig.front.username = c.user;
    rig.front.password = c.password;
    EXPECT_EQ(rig.converter.btTestClick().end, TestEnd::Success);
    // With a user name, the session tells whether the server takes the credentials.
    const auto requests = http.Requests();
    // Two requests are expected only for the case with a user name: the welcome document, then the
    // session.
    ASSERT_EQ(requests.size(), c.user.empty() ? 1u : 2u);
    EXPECT_EQ(RequestLine(requests[0]), "GET / HTTP/1.1");
    if (!c.user.empty()) {
      EXPECT_EQ(RequestLine(requests[1]), "GET /_session HTTP/1.1");
    }
    for (const auto& request : requests)
      EXPECT_EQ(CannedHttpServer::Header(request.head, "Authorization"), c.authorization);
  }
}

TEST(HttpClient, TestOutcomeClasses) {
  const std::string notADocumentServer =
      "The server answered, but it is not a CouchDB-compatible document server: its answer is "
      "not a welcome document with a version (is the URL the document server's base address?)";
  // A row that leaves out the body gets a welcome document with a version, so the status line
  // alone decides its result. The second row replaces it with "{}" to show that status 200 is not
  // enough.
  struct Case {
    std::string statusLine;
    TestEnd end;
    // Where the text goes depends on the status: 401 and 404 are shown as messages with code and
    // reason, 500 and 503 as errors with the whole status line, and 204 shows nothing.
    Strings messages;
    Strings errors;
    std::string body = R"({"express-pouchdb":"Welcome!","version":"4.2.0"})";
  } cases[] = {
      {"HTTP/1.1 200 OK", TestEnd::Success, {"Connection successful!"}, {}},
      {"HTTP/1.1 200 OK", TestEnd::NotADocumentServer, {}, {notADocumentServer}, "{}"},
      {"HTTP/1.1 401 Unauthorized", TestEnd::ProtocolError, {"Response 401: Unauthorized"}, {}},
      {"HTTP/1.1 404 Object Not Found", TestEnd::ProtocolError, {"Response 404: Object Not Found"}, {}},
      {"HTTP/1.1 204 No Content", TestEnd::OtherStatus, {}, {}},
      {"HTTP/1.1 500 Internal Server Error", TestEnd::Failed, {}, {"HTTP/1.1 500 Internal Server Error"}},
      {"HTTP/1.1 503 Service Unavailable", TestEnd::Failed, {}, {"HTTP/1.1 503 Service Unavailable"}},
  };
  for (const Case& c : cases) {
    // A 204 answer has no body by the rules of HTTP, so it is sent without one.
    CannedHttpServer http({CannedResponse(c.statusLine, c.statusLine.find("204") != std::string::npos ? "" : c.body)});
    HttpRig rig(http.Url());
    rig.front.username.clear();  // no session to check
    const TestOutcome outcome = rig.converter.btTestClick();
    EXPECT_EQ(outcome.end, c.end) << c.statusLine;
    EXPECT_EQ(rig.front.messages, c.messages) << c.statusLine;
    EXPECT_EQ(rig.front.errors, c.errors) << c.statusLine;
    // The connection test works with a shorter timeout of its own; the usual 30000 ms must be back
    // after each kind of outcome, or later requests would be cut short.
    EXPECT_EQ(rig.server.Client().Timeout(), 30000);
  }
}

TEST(HttpClient, NoAnswerRaisesRequestFailedAndRestoresTheTimeout) {
  // The temporary server is gone at the end of this statement, which leaves a port number that
  // nobody listens on.
  const int port = testsupport::CannedHttpServer(std::vector<std::string>{}).Port();  // closed again at once
  HttpRig rig("http://127.0.0.1:" + std::to_string(port));
  const TestOutcome outcome = rig.converter.btTestClick();
  EXPECT_EQ(outcome.end, TestEnd::Failed);
  ASSERT_EQ(rig.front.errors.size(), 1u);
  // Only the prefix is fixed; the rest of the text is the reason for the failure.
  EXPECT_EQ(rig.front.errors[0].rfind("REST request failed: ", 0), 0u) << rig.front.errors[0];
  EXPECT_EQ(rig.server.Client().Timeout(), 30000);
}

TEST(HttpClient, ServerThatNeverAnswersTimesOutAfterTheTestTimeout) {
  // A listening socket that nobody serves: the connection is made, no answer comes.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and the system picks a free one at bind; getsockname below reads back
  // which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening is enough for the system to complete the connection, though accept is never called.
  // The client can therefore connect and then waits for an answer.
  ASSERT_EQ(::listen(fd, 4), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  HttpRig rig("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  // A steady clock, so a change of the system time cannot disturb the measurement.
  const auto started = std::chrono::steady_clock::now();
  const TestOutcome outcome = rig.converter.btTestClick();
  const auto took = std::chrono::steady_clock::now() - started;
  ::close(fd);
  EXPECT_EQ(outcome.end, TestEnd::Failed);
  EXPECT_EQ(outcome.error.rfind("REST request failed: ", 0), 0u) << outcome.error;
  // The lower bound shows that the client really waited and was not turned away at once. The upper
  // bound, half of the usual 30000 ms, shows that the shorter test timeout was in force, with room
  // for a slow machine.
  EXPECT_GE(took, std::chrono::milliseconds(4500));
  EXPECT_LT(took, std::chrono::milliseconds(15000));
  EXPECT_EQ(rig.server.Client().Timeout(), 30000);
}

TEST(HttpClient, RedirectsAreFollowedWithMethodAndBody) {
  // Status 307 requires the same method and body at the new place. The Location is a path only, so
  // it is resolved against the server that sent it.
  CannedHttpServer http({
      CannedResponse("HTTP/1.1 307 Temporary Redirect", "", "Location: /moved/_bulk_docs\r\n"),
      CannedResponse("HTTP/1.1 201 Created", R"([{"ok":true,"id":"a"}])"),
  });
  CouchClient client(nullptr);
  // The result in the answer has no rev, and the document still does not count as refused.
  const BulkOutcome outcome = client.Save2CouchDb(http.Url(), "db", {R"({"_id":"a"})"});
  EXPECT_EQ(outcome.refused, 0);
  const auto requests = http.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(RequestLine(requests[1]), "POST /moved/_bulk_docs HTTP/1.1");
  EXPECT_EQ(requests[1].body, R"({"docs":[{"_id":"a"}]})");
}

TEST(HttpClient, ARefusalOfOneBatchIsCountedAndTheRunGoesOn) {
  // There is no answer for a ledger between the 413 and the second storing of the run's record:
  // the only batch was refused, so there are no stored documents to list.
  CannedHttpServer http({
      CannedResponse("HTTP/1.1 404 Object Not Found", R"({"error":"not_found"})"),
      CannedResponse("HTTP/1.1 201 Created", R"({"ok":true})"),
      CannedResponse("HTTP/1.1 200 OK", R"({"doc_count":0})"),
      kNoRecord,
      kRecordStored,
      CannedResponse("HTTP/1.1 413 Payload Too Large", R"({"error":"too_large"})"),
      kRecordStored,
      CannedResponse("HTTP/1.1 200 OK", R"({"db_name":"ostrivel5to6","doc_count":0})"),
  });
  HttpRig rig(http.Url());
  rig.front.deleteTicked = true;  // there is none to delete: 404 is no refusal
  const StartOutcome outcome = rig.converter.btStartClick();
  EXPECT_EQ(outcome.end, StartEnd::Completed);
  // The refusal covers the whole request, so both documents of the batch count.
  EXPECT_EQ(outcome.refused, 2);
  EXPECT_TRUE(rig.front.messages.empty());
  EXPECT_EQ(rig.front.infoDialogs,
            (std::vector<Strings>{{"", "db_name: ostrivel5to6", "doc_count: 0"}}));
  // The report names the batch by table and record range, so the user can find the records, and
  // adds advice that fits status 413.
  EXPECT_EQ(rig.converter.Summary().refused.ReportLines(),
            (Strings{"Refused documents: 2",
                     "  Batch 1 of table Kunden (records 1 to 2): the server refused the request: "
                     "413 Payload Too Large \xE2\x80\x94 the batch is larger than the server "
                     "accepts; smaller batches would help"}));
  // The run went through to its end, so end is Completed, but neither of its two documents was
  // stored, so the outcome is Failed.
  EXPECT_EQ(outcome.outcome, RunOutcome::Failed);
}

TEST(HttpClient, ServerErrorsOfDeleteAndBulkEndTheStart) {
  for (const bool failDelete : {true, false}) {
    // The two scripts differ at the start as well: with the tick the run ends at its first
    // request, the DELETE; without it the first answer is for creating the database and the fifth,
    // the 502, is for the bulk upload.
    CannedHttpServer http(failDelete
        ? std::vector<std::string>{CannedResponse("HTTP/1.1 500 Internal Server Error", "{}")}
        : std::vector<std::string>{CannedResponse("HTTP/1.1 201 Created", "{}"),
                                   CannedResponse("HTTP/1.1 200 OK", R"({"doc_count":0})"),
                                   kNoRecord, kRecordStored,
                                   CannedResponse("HTTP/1.1 502 Bad Gateway", "")});
    HttpRig rig(http.Url());
    rig.front.deleteTicked = failDelete;
    const StartOutcome outcome = rig.converter.btStartClick();
    EXPECT_EQ(outcome.end, StartEnd::Failed);
    // After a 502 nobody can tell whether the documents were stored, so the error names the batch
    // and says so. A failed DELETE concerns no batch and gives just the status line.
    EXPECT_EQ(outcome.error, failDelete ? "HTTP/1.1 500 Internal Server Error"
                                        : "HTTP/1.1 502 Bad Gateway \xE2\x80\x94 the run stopped "
                                          "at batch 1 of table Kunden (records 1 to 2); the "
                                          "server may or may not have stored them");
    // Nothing may be sent after the failure: no second try and no closing record. The 413 above,
    // in contrast, lets the run go on.
    EXPECT_EQ(http.Requests().size(), failDelete ? 1u : 5u);
  }
}

TEST(HttpClient, CreateSwallowsEveryOutcome) {
  CouchClient client(nullptr);
  const int port = testsupport::CannedHttpServer(std::vector<std::string>{}).Port();
  // The case of no answer at all: nobody listens on this port, and still nothing may be thrown.
  EXPECT_NO_THROW(client.CreateDatabase("http://127.0.0.1:" + std::to_string(port), "db"));
  CannedHttpServer http({CannedResponse("HTTP/1.1 500 Internal Server Error", "{}")});
  EXPECT_NO_THROW(client.CreateDatabase(http.Url(), "db"));
  // Shows that the request was really sent, so the quiet return above is not that of a call that
  // did nothing.
  EXPECT_EQ(http.Requests().size(), 1u);
}

}  // namespace
}  // namespace converter
