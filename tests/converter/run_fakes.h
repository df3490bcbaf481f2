// Recording stand-ins for the front end and the document server, for tests of the run.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/converter/converter.h"
#include "app/converter/document_match.h"
#include "app/converter/memory_record_source.h"
#include "app/converter/document_server.h"
#include "app/converter/front_end.h"

namespace converter::testing {

// Records every call as one line of text ("status0 Table remains: ...", "bar Records max 10").
// Counts the calls that come from another thread than the one that made it.
class RecordingFrontEnd : public FrontEnd {
public:
  const std::thread::id owner = std::this_thread::get_id();
  std::atomic<int> foreignCalls{0};

  std::string url = "http://server";
  std::string username = "user";
  std::string password = "secret";
  std::string caFile;
  bool deleteTicked = false;
  bool resume = false;
  std::vector<std::string> tables;
  // Runs at each ProcessMessages; may press Cancel or close the window.
  std::function<void()> onProcessMessages;
  // The answer to an interrupted conversion, and what it was told.
  ResumeAnswer interruptedAnswer = ResumeAnswer::Stop;
  std::vector<InterruptedRun> interrupted;

  std::vector<std::string> events;
  std::vector<std::string> messages;
  std::vector<std::string> errors;
  std::vector<std::vector<std::string>> infoDialogs;
  std::vector<RunSummary> summaries;  // given with the result dialog or on their own
  std::string status[2];
  int barMax[2] = {0, 0};
  int barPosition[2] = {0, 0};

  std::string UrlText() override { Touch(); return url; }
  std::string UsernameText() override { Touch(); return username; }
  std::string PasswordText() override { Touch(); return password; }
  std::string CaFileText() override { Touch(); return caFile; }
  bool DeleteTicked() override { Touch(); return deleteTicked; }
  std::vector<std::string> CheckedTables() override { Touch(); return tables; }
  bool ResumeRequested() override { Touch(); return resume; }
  ResumeAnswer OnInterruptedRun(const InterruptedRun& aRun) override {
    Touch();
    interrupted.push_back(aRun);
    events.push_back("interrupted");
    return interruptedAnswer;
  }
  void SetRunning(bool aRunning) override { Touch(); events.push_back(aRunning ? "running" : "idle"); }
  void SetBarMaximum(ProgressBar aBar, int aMaximum) override {
    Touch();
    barMax[Index(aBar)] = aMaximum;
    events.push_back(std::string("bar ") + Name(aBar) + " max " + std::to_string(aMaximum));
  }
  void SetBarPosition(ProgressBar aBar, int aPosition) override {
    Touch();
    barPosition[Index(aBar)] = aPosition;
    events.push_back(std::string("bar ") + Name(aBar) + " pos " + std::to_string(aPosition));
  }
  void SetStatusText(int aPanel, const std::string& aText) override {
    Touch();
    status[aPanel] = aText;
    events.push_back("status" + std::to_string(aPanel) + " " + aText);
  }
  void ProcessMessages() override {
    Touch();
    events.push_back("process");
    if (onProcessMessages) onProcessMessages();
  }
  void ShowMessage(const std::string& aText) override {
    Touch();
    messages.push_back(aText);
    events.push_back("message " + aText);
  }
  void ShowError(const std::string& aText) override {
    Touch();
    errors.push_back(aText);
    events.push_back("error " + aText);
  }
  void ShowDatabaseInfo(const std::vector<std::string>& aLines,
                        const RunSummary& aSummary) override {
    Touch();
    infoDialogs.push_back(aLines);
    summaries.push_back(aSummary);
    events.push_back("info");
  }
  void ShowRunSummary(const RunSummary& aSummary) override {
    Touch();
    summaries.push_back(aSummary);
    events.push_back("summary " + std::string(OutcomeName(aSummary.outcome)));
  }

private:
  void Touch() {
    if (std::this_thread::get_id() != owner) ++foreignCalls;
  }
  static int Index(ProgressBar aBar) { return aBar == ProgressBar::Tables ? 0 : 1; }
  static const char* Name(ProgressBar aBar) {
    return aBar == ProgressBar::Tables ? "Tables" : "Records";
  }
};

// Records the requests; posts can be refused or fail by a rule of the test.
// It keeps a doc_count that grows by the documents it accepts (docCountDrift is added to what
// the final information says). Without a rule it stores the documents by their ids, answers a
// conflict for an id it holds already, and serves them to StoredDocuments; local documents (the
// run record) are kept apart. With offerConnections, further connections post here too, from
// the run's posting threads: posts are then recorded in the order they arrive, and onPost runs
// outside the server's lock, so that it may wait.
class RecordingServer : public DocumentServer {
public:
  std::vector<std::string> calls;                 // "auth user:secret", "delete", "create", ...
  std::vector<std::vector<std::string>> batches;  // the document lists posted, in order
  // Decides the outcome of a post (index of the batch, its documents); default: all stored.
  std::function<BulkOutcome(std::size_t, const std::vector<std::string>&)> onPost;
  std::string deleteError;  // when set, DeleteDatabase throws it
  // The answers to the delete, the create and the first information request (status 0: the
  // usual one).
  ServerAnswer deleteAnswer{200, "OK", "{\"ok\":true}"};
  ServerAnswer createAnswer{201, "Created", "{\"ok\":true}"};
  ServerAnswer countAnswer{200, "OK", ""};
  // The answers of the Test button's two requests.
  ServerAnswer welcomeAnswer{200, "OK", "{\"couchdb\":\"Welcome\",\"version\":\"3.3.3\"}"};
  ServerAnswer sessionAnswer{200, "OK", "{\"ok\":true,\"userCtx\":{\"name\":\"admin\"}}"};
  std::vector<std::string> infoLines{"", "db_name: ostrivel5to6"};
  int64_t docCount = 0;
  int64_t docCountDrift = 0;
  bool offerConnections = false;
  int connectionsOpened = 0;
  std::map<std::string, std::string> documents;  // stored by id (without a rule)
  std::map<std::string, std::string> local;      // local documents by id
  std::atomic<int> underWay{0};     // posts being handled now
  std::atomic<int> mostUnderWay{0};  // the most at one time

  void SetAuth(const std::string& aUsername, const std::string& aPassword) override {
    calls.push_back("auth " + aUsername + ":" + aPassword);
  }
  void SetCaFile(const std::string& aPath) override {
    if (!aPath.empty()) calls.push_back("ca " + aPath);
  }
  void SetAbortCheck(std::function<bool()>) override {}
  ServerAnswer TestConnection(const std::string& aUrl) override {
    calls.push_back("test " + aUrl);
    return welcomeAnswer;
  }
  ServerAnswer SessionInfo(const std::string& aUrl) override {
    calls.push_back("session " + aUrl);
    return sessionAnswer;
  }
  ServerAnswer CreateDatabase(const std::string& aUrl, const std::string& aDBName) override {
    calls.push_back("create " + aUrl + " " + aDBName);
    return createAnswer;
  }
  ServerAnswer DeleteDatabase(const std::string& aUrl, const std::string& aDBName) override {
    calls.push_back("delete " + aUrl + " " + aDBName);
    if (!deleteError.empty()) throw std::runtime_error(deleteError);
    return deleteAnswer;
  }
  ServerAnswer GetDocument(const std::string&, const std::string&, const std::string& aId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("get " + aId);
    const auto found = local.find(aId);
    if (found == local.end()) return ServerAnswer{404, "Object Not Found", R"({"error":"not_found"})"};
    return ServerAnswer{200, "OK", found->second};
  }
  ServerAnswer PutDocument(const std::string&, const std::string&, const std::string& aId,
                           const std::string& aText) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("put " + aId);
    const std::string rev = "0-" + std::to_string(++localRevisions_);
    std::string stored = aText;
    if (stored.find("\"_rev\"") == std::string::npos) stored.insert(1, "\"_rev\":\"" + rev + "\",");
    local[aId] = stored;
    return ServerAnswer{201, "Created", R"({"ok":true,"id":")" + aId + R"(","rev":")" + rev + R"("})"};
  }
  ServerAnswer DeleteDocument(const std::string&, const std::string&, const std::string& aId,
                              const std::string&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("delete document " + aId);
    if (local.erase(aId) == 0) return ServerAnswer{404, "Object Not Found", R"({"error":"not_found"})"};
    return ServerAnswer{200, "OK", R"({"ok":true})"};
  }
  std::vector<std::optional<std::string>> StoredDocuments(
      const std::string&, const std::string&, const std::vector<std::string>& aIds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back("stored " + std::to_string(aIds.size()));
    std::vector<std::optional<std::string>> found;
    for (const std::string& id : aIds) {
      const auto document = documents.find(id);
      if (document == documents.end()) found.push_back(std::nullopt);
      else found.push_back(document->second);
    }
    return found;
  }
  DatabaseInfo InfoDatabase(const std::string& aUrl, const std::string& aDBName) override {
    calls.push_back("info " + aUrl + " " + aDBName);
    return DatabaseInfo{infoLines, docCount + docCountDrift};
  }
  DocumentCountAnswer DocumentCount(const std::string&, const std::string&) override {
    calls.push_back("count");
    if (countAnswer.statusCode != 200) return DocumentCountAnswer{countAnswer, std::nullopt};
    return DocumentCountAnswer{countAnswer, docCount};
  }
  BulkOutcome Save2CouchDb(const std::string& aUrl, const std::string& aDBName,
                           const std::vector<std::string>& aJSonList) override {
    std::size_t index = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls.push_back("post " + aUrl + " " + aDBName + " " + std::to_string(aJSonList.size()));
      batches.push_back(aJSonList);
      index = batches.size() - 1;
    }
    const int now = ++underWay;
    for (int most = mostUnderWay; now > most && !mostUnderWay.compare_exchange_weak(most, now);) {
    }
    struct Leave {
      std::atomic<int>& count;
      ~Leave() { --count; }
    } leave{underWay};
    BulkOutcome outcome;
    outcome.posted = static_cast<int32_t>(aJSonList.size());
    if (onPost) outcome = onPost(index, aJSonList);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!onPost) {
      for (const std::string& document : aJSonList) {
        const std::string id = DocumentIdOf(document);
        if (!id.empty() && !documents.emplace(id, document).second) outcome.conflicts.push_back(id);
      }
    }
    docCount += outcome.posted - outcome.refused - static_cast<int64_t>(outcome.conflicts.size());
    return outcome;
  }
  std::unique_ptr<DocumentServer> OpenBulkConnection() override {
    if (!offerConnections) return nullptr;
    ++connectionsOpened;
    return std::make_unique<Connection>(*this);
  }

  std::vector<std::size_t> BatchSizes() const {
    std::vector<std::size_t> sizes;
    for (const auto& batch : batches) sizes.push_back(batch.size());
    return sizes;
  }

private:
  // A further connection: posts go to the server; nothing else is expected of it.
  class Connection : public DocumentServer {
  public:
    explicit Connection(RecordingServer& aServer) : server_(aServer) {}
    void SetAuth(const std::string&, const std::string&) override { Unexpected(); }
    void SetCaFile(const std::string&) override { Unexpected(); }
    void SetAbortCheck(std::function<bool()>) override { Unexpected(); }
    ServerAnswer GetDocument(const std::string&, const std::string&, const std::string&) override {
      Unexpected();
    }
    ServerAnswer PutDocument(const std::string&, const std::string&, const std::string&,
                             const std::string&) override {
      Unexpected();
    }
    ServerAnswer DeleteDocument(const std::string&, const std::string&, const std::string&,
                                const std::string&) override {
      Unexpected();
    }
    std::vector<std::optional<std::string>> StoredDocuments(
        const std::string& aUrl, const std::string& aDBName,
        const std::vector<std::string>& aIds) override {
      return server_.StoredDocuments(aUrl, aDBName, aIds);
    }
    ServerAnswer TestConnection(const std::string&) override { Unexpected(); }
    ServerAnswer SessionInfo(const std::string&) override { Unexpected(); }
    ServerAnswer CreateDatabase(const std::string&, const std::string&) override { Unexpected(); }
    ServerAnswer DeleteDatabase(const std::string&, const std::string&) override { Unexpected(); }
    DatabaseInfo InfoDatabase(const std::string&, const std::string&) override { Unexpected(); }
    DocumentCountAnswer DocumentCount(const std::string&, const std::string&) override {
      Unexpected();
    }
    BulkOutcome Save2CouchDb(const std::string& aUrl, const std::string& aDBName,
                             const std::vector<std::string>& aJSonList) override {
      return server_.Save2CouchDb(aUrl, aDBName, aJSonList);
    }

  private:
    [[noreturn]] static void Unexpected() {
      throw std::logic_error("a bulk connection was used for something else than posting");
    }
    RecordingServer& server_;
  };

  std::mutex mutex_;
  int localRevisions_ = 0;
};

// A table of aRecords records: ID (1, 2, ...) and Text.
inline MemoryTable NumberedTable(const std::string& aName, int aRecords) {
  MemoryTable table{aName, {"ID", "Text"}, {}, {}};
  for (int i = 1; i <= aRecords; ++i) {
    table.rows.push_back({std::to_string(i), "row " + std::to_string(i)});
  }
  return table;
}

// A source, a server, a front end and the converter over them, every table ticked.
struct Rig {
  MemoryRecordSource source;
  RecordingServer server;
  RecordingFrontEnd front;
  Converter converter{source, source, server, front};

  explicit Rig(std::vector<MemoryTable> aTables) : source(std::move(aTables)) {
    converter.SetStartPause(std::chrono::milliseconds(0));
    for (const std::string& name : source.TableNames()) front.tables.push_back(name);
  }
  int Count(const std::string& aEvent) const {
    return static_cast<int>(std::count(front.events.begin(), front.events.end(), aEvent));
  }
};

}  // namespace converter::testing
