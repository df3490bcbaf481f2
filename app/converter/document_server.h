// The operations that a conversion run and the Test button make on the document server. The
// HTTP implementation is CouchClient (couch_client.h); tests of the run may put a recording
// stand-in in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/converter/refused_documents.h"

namespace converter {

// What one bulk upload achieved.
struct BulkOutcome {
  int32_t posted = 0;   // documents sent
  int32_t refused = 0;  // of them, not stored (refused one by one or with the whole request)
  // For an answer from 300 to 499 (every document of the batch is refused): its status code
  // and status text; 0 otherwise.
  int refusedStatus = 0;
  std::string refusedStatusText;
  // The refused documents' details, when the server gave them one by one.
  RefusedDocuments details;
};

// The answer to the information request.
struct DatabaseInfo {
  std::vector<std::string> lines;   // the lines of the result dialog (database_info.h)
  std::optional<int64_t> docCount;  // its doc_count, when the answer is a database's information
};

class DocumentServer {
public:
  virtual ~DocumentServer() = default;

  // The basic-authentication credentials of every later request.
  // Without a user name no credentials are sent.
  virtual void SetAuth(const std::string& aUsername, const std::string& aPassword) = 0;
  // A file of certificate authorities (PEM) trusted besides the system's own; empty: the
  // system's only. Certificates are always verified.
  virtual void SetCaFile(const std::string& aPath) = 0;
  // GET on the base URL with a 5000 ms timeout (restored to 30000 ms afterwards, however it
  // ends). Returns the status code; throws RequestError on no answer or status 500 and above.
  // An answer from 300 to 499 has already shown the protocol-error message.
  virtual int TestConnection(const std::string& aUrl) = 0;
  // PUT on the database. Every failure is swallowed.
  virtual void CreateDatabase(const std::string& aUrl, const std::string& aDBName) = 0;
  // DELETE on the database. Statuses up to 499 are silent; 500 and above or no answer throw.
  virtual void DeleteDatabase(const std::string& aUrl, const std::string& aDBName) = 0;
  // GET on the database; returns the lines of the result dialog and the doc_count. An answer
  // from 300 to 499 shows the protocol-error message first; 500 and above or no answer throw.
  virtual DatabaseInfo InfoDatabase(const std::string& aUrl, const std::string& aDBName) = 0;
  // GET on the database for its doc_count alone, without any message; absent on any failure.
  virtual std::optional<int64_t> DocumentCount(const std::string& aUrl,
                                               const std::string& aDBName) = 0;
  // POST of the bulk body of aJSonList to the database's "/_bulk_docs" (aJSonList not empty).
  // 500 and above or no answer throw (RequestError tells whether the documents may have
  // reached the server; any other exception counts as if they had); refusals are returned.
  virtual BulkOutcome Save2CouchDb(const std::string& aUrl, const std::string& aDBName,
                                   const std::vector<std::string>& aJSonList) = 0;
  // A further connection to the same server, with this one's credentials, CA file and
  // timeout, for bulk uploads made at the same time as others (each connection is used by one
  // thread at a time; it never calls the front end). Null when the server offers only the one
  // connection; a run then posts one batch at a time.
  virtual std::unique_ptr<DocumentServer> OpenBulkConnection() { return nullptr; }
};

}  // namespace converter
