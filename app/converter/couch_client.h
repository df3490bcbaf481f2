// The document-server operations over HTTP (rest_client.h), one client and connection for all;
// further connections for bulk uploads in parallel come from OpenBulkConnection.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/converter/document_server.h"
#include "app/converter/rest_client.h"

namespace converter {

class CouchClient : public DocumentServer {
public:
  static constexpr int kTestTimeoutMs = 5000;

  // aShowMessage shows the protocol-error message "Response <code>: <status text>", given for
  // answers from 300 to 499 to GET requests. aDecimalSeparator is used for numbers in the
  // information lines.
  explicit CouchClient(std::function<void(const std::string&)> aShowMessage,
                       std::string aDecimalSeparator = ".");

  void SetDecimalSeparator(std::string aSeparator) { decimalSeparator_ = std::move(aSeparator); }

  void SetAuth(const std::string& aUsername, const std::string& aPassword) override;
  void SetCaFile(const std::string& aPath) override;
  void SetAbortCheck(std::function<bool()> aCheck) override;
  ServerAnswer TestConnection(const std::string& aUrl) override;
  ServerAnswer SessionInfo(const std::string& aUrl) override;
  ServerAnswer CreateDatabase(const std::string& aUrl, const std::string& aDBName) override;
  ServerAnswer DeleteDatabase(const std::string& aUrl, const std::string& aDBName) override;
  DatabaseInfo InfoDatabase(const std::string& aUrl, const std::string& aDBName) override;
  DocumentCountAnswer DocumentCount(const std::string& aUrl, const std::string& aDBName) override;
  ServerAnswer GetDocument(const std::string& aUrl, const std::string& aDBName,
                           const std::string& aDocumentId) override;
  ServerAnswer PutDocument(const std::string& aUrl, const std::string& aDBName,
                           const std::string& aDocumentId, const std::string& aText) override;
  ServerAnswer DeleteDocument(const std::string& aUrl, const std::string& aDBName,
                              const std::string& aDocumentId, const std::string& aRevision) override;
  std::vector<std::optional<std::string>> StoredDocuments(
      const std::string& aUrl, const std::string& aDBName,
      const std::vector<std::string>& aIds) override;
  BulkOutcome Save2CouchDb(const std::string& aUrl, const std::string& aDBName,
                           const std::vector<std::string>& aJSonList) override;
  // One page of the database's documents in the order of their ids, read through its
  // "_all_docs" with the documents included: at most aLimit documents from the id aFrom on
  // (from the first when empty). Design documents are among them; deleted ones are not.
  struct DocumentPage {
    ServerAnswer answer;  // the status; the body only when it is not 200
    std::vector<std::string> documents;
    std::string next;         // the id the next page begins with; empty after the last page
    int64_t totalRows = 0;    // the database's documents, as the server counts them
  };
  // No answer or 500 and above throw RequestError, as does a 200 that is no such list; other
  // statuses are returned without documents and without any message.
  DocumentPage AllDocumentsPage(const std::string& aUrl, const std::string& aDBName,
                                const std::string& aFrom, int aLimit);
  // One page of the ids and revisions of the database's documents in the order of their ids,
  // read through its "_all_docs" without the documents; otherwise as AllDocumentsPage.
  struct RevisionPage {
    ServerAnswer answer;
    std::vector<std::pair<std::string, std::string>> documents;  // id, revision
    std::string next;
    int64_t totalRows = 0;
  };
  RevisionPage AllRevisionsPage(const std::string& aUrl, const std::string& aDBName,
                                const std::string& aFrom, int aLimit);
  // A client of its own (own connection) with this one's settings.
  std::unique_ptr<DocumentServer> OpenBulkConnection() override;

  // The client itself, for its timeout and last response.
  RestClient& Client() { return client_; }

private:
  void Prepare(const std::string& aUrl, HttpMethod aMethod, const std::string& aResource);
  // The last response's status line and body.
  ServerAnswer Answer() const;
  // Executes the prepared request without the protocol-error message (a request the user did
  // not ask for).
  void ExecuteQuietly();
  // GET of one page of "_all_docs" (aLimit + 1 rows from aFrom, with the documents when
  // aDocuments): its rows; none, with the answer in aAnswer, when it is not 200.
  nlohmann::json AllDocsRequest(const std::string& aUrl, const std::string& aDBName,
                                const std::string& aFrom, int aLimit, bool aDocuments,
                                ServerAnswer& aAnswer, int64_t& aTotalRows);

  RestClient client_;
  std::function<void(const std::string&)> showMessage_;
  bool quiet_ = false;  // no protocol-error message (a request the user did not ask for)
  std::string decimalSeparator_;
};

// "Response " + code + ": " + status text.
std::string ProtocolErrorMessage(int aStatusCode, const std::string& aStatusText);

// Why the documents of the database aDBName could not be read, for an answer other than 200:
// the protocol-error message with a hint for 401, 403 and 404.
std::string DatabaseReadRefusal(const ServerAnswer& aAnswer, const std::string& aDBName);

}  // namespace converter
