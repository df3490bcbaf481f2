// The operations that a conversion run and the Test button make on the document server. The
// HTTP implementation is CouchClient (couch_client.h); tests of the run may put a recording
// stand-in in its place.
#pragma once

#include <cstdint>
#include <functional>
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
  // Of them, held by the server already with the same content (refused as conflicts; see
  // batch_upload.h).
  int32_t alreadyStored = 0;
  // The ids of the documents refused as conflicts, not yet counted as refused or already stored:
  // Save2CouchDb leaves them for the caller to look up.
  std::vector<std::string> conflicts;
  int32_t retries = 0;  // times the batch was sent again after a failure
  // For an answer from 300 to 499 (every document of the batch is refused): its status code
  // and status text; 0 otherwise.
  int refusedStatus = 0;
  std::string refusedStatusText;
  // The refused documents' details, when the server gave them one by one.
  RefusedDocuments details;
  // The documents the server stored (also those it held already with the same content), by
  // their ids, with the revisions it gave them; in the answer's order, which need not be the
  // batch's.
  std::vector<IdRevision> storedRevisions;
};

// The status line and body of an answer; statusCode 0 when the request got no answer.
struct ServerAnswer {
  int statusCode = 0;
  std::string statusText;
  std::string body;
};

// The database's information as a run reads it before it posts: the answer, and the doc_count
// when the answer is a database's information.
struct DocumentCountAnswer {
  ServerAnswer answer;
  std::optional<int64_t> docCount;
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
  // Asked while a request is under way, from the thread that makes it; once it answers true the
  // request is abandoned and throws RequestAborted (rest_client.h). Bulk connections opened
  // later take it over.
  virtual void SetAbortCheck(std::function<bool()> aCheck) = 0;
  // GET on the base URL with a 5000 ms timeout (restored to 30000 ms afterwards, however it
  // ends). Returns the answer; throws RequestError on no answer or status 500 and above. An
  // answer from 300 to 499 has already shown the protocol-error message.
  virtual ServerAnswer TestConnection(const std::string& aUrl) = 0;
  // GET on the server's "/_session" with the credentials, without any message. Throws
  // RequestError on no answer or status 500 and above.
  virtual ServerAnswer SessionInfo(const std::string& aUrl) = 0;
  // PUT on the database. Returns the answer (an existing database answers 412); no answer at all
  // gives status 0. Throws only RequestAborted.
  virtual ServerAnswer CreateDatabase(const std::string& aUrl, const std::string& aDBName) = 0;
  // DELETE on the database. Statuses up to 499 are returned (404: there was none); 500 and
  // above or no answer throw.
  virtual ServerAnswer DeleteDatabase(const std::string& aUrl, const std::string& aDBName) = 0;
  // GET on the database; returns the lines of the result dialog and the doc_count. An answer
  // from 300 to 499 shows the protocol-error message first; 500 and above or no answer throw.
  virtual DatabaseInfo InfoDatabase(const std::string& aUrl, const std::string& aDBName) = 0;
  // GET on the database for its doc_count alone, without any message. No answer or status 500
  // and above give status 0 and no count; throws only RequestAborted.
  virtual DocumentCountAnswer DocumentCount(const std::string& aUrl,
                                            const std::string& aDBName) = 0;
  // GET of one document of the database, without any message. No answer or 500 and above
  // throw RequestError.
  virtual ServerAnswer GetDocument(const std::string& aUrl, const std::string& aDBName,
                                   const std::string& aDocumentId) = 0;
  // PUT of one document's text, without any message; returns the answer. No answer or 500 and
  // above throw RequestError.
  virtual ServerAnswer PutDocument(const std::string& aUrl, const std::string& aDBName,
                                   const std::string& aDocumentId, const std::string& aText) = 0;
  // DELETE of one document at its revision aRevision, without any message; returns the answer.
  // No answer or 500 and above throw RequestError.
  virtual ServerAnswer DeleteDocument(const std::string& aUrl, const std::string& aDBName,
                                      const std::string& aDocumentId, const std::string& aRevision) = 0;
  // The documents with the ids aIds as the database holds them (one request to its
  // "_all_docs" with the keys and the documents included): for each id its text, or nothing
  // when the database does not hold it (or deleted it). Throws RequestError for no answer, 500
  // and above, or an answer that is no such list.
  virtual std::vector<std::optional<std::string>> StoredDocuments(
      const std::string& aUrl, const std::string& aDBName, const std::vector<std::string>& aIds) = 0;
  // POST of the bulk body of aJSonList to the database's "/_bulk_docs" (aJSonList not empty).
  // 500 and above or no answer throw (RequestError tells whether the documents may have
  // reached the server; any other exception counts as if they had); refusals are returned,
  // those as conflicts by their ids alone (BulkOutcome::conflicts).
  virtual BulkOutcome Save2CouchDb(const std::string& aUrl, const std::string& aDBName,
                                   const std::vector<std::string>& aJSonList) = 0;
  // A further connection to the same server, with this one's credentials, CA file and
  // timeout, for bulk uploads made at the same time as others (each connection is used by one
  // thread at a time; it never calls the front end). Null when the server offers only the one
  // connection; a run then posts one batch at a time.
  virtual std::unique_ptr<DocumentServer> OpenBulkConnection() { return nullptr; }
};

}  // namespace converter
