// The document-server operations over HTTP (rest_client.h), one client and connection for all;
// further connections for bulk uploads in parallel come from OpenBulkConnection.
#pragma once

#include <functional>
#include <string>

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
  std::vector<std::optional<std::string>> StoredDocuments(
      const std::string& aUrl, const std::string& aDBName,
      const std::vector<std::string>& aIds) override;
  BulkOutcome Save2CouchDb(const std::string& aUrl, const std::string& aDBName,
                           const std::vector<std::string>& aJSonList) override;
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

  RestClient client_;
  std::function<void(const std::string&)> showMessage_;
  bool quiet_ = false;  // no protocol-error message (a request the user did not ask for)
  std::string decimalSeparator_;
};

// "Response " + code + ": " + status text.
std::string ProtocolErrorMessage(int aStatusCode, const std::string& aStatusText);

}  // namespace converter
