/*
 * Speaks the CouchDB HTTP interface for the converter over one RestClient that is reused for
 * request after request. Each operation fills in the whole request through Prepare, adds its query
 * or body after that, executes, and takes what it needs from the client's response before the next
 * request replaces it. Statuses such as 401 or 404 come back to the caller as data, while aborted
 * requests leave as exceptions. Two flows also pass through JSON: reading lists of stored
 * documents, whose malformed answers become a RequestError, and posting batches, whose answers are
 * counted into a BulkOutcome.
 */
#include "app/converter/couch_client.h"

#include <cctype>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/converter/database_info.h"
#include "app/converter/json_encoding.h"

namespace converter {
namespace {
// Declared ahead because DeleteDocument uses it before its definition; both unnamed namespaces of
// this source are the same one, so this and the later definition are one function.
std::string QueryValue(const std::string& aText);
}  // namespace

std::string ProtocolErrorMessage(int aStatusCode, const std::string& aStatusText) {
  return "Response " + std::to_string(aStatusCode) + ": " + aStatusText;
}

// Adds a hint to the three statuses a user can act on; for another status the text equals that of
// ProtocolErrorMessage, such as "Response 400: Bad Request".
std::string DatabaseReadRefusal(const ServerAnswer& aAnswer, const std::string& aDBName) {
  const std::string status = ProtocolErrorMessage(aAnswer.statusCode, aAnswer.statusText);
  switch (aAnswer.statusCode) {
    case 401: return status + " (check the user name and password)";
    case 403: return status + " (the user may not read the database)";
    case 404:
      return status + " (the server has no database " + aDBName +
             ", or the URL is not the server's base address)";
    default: return status;
  }
}

CouchClient::CouchClient(std::function<void(const std::string&)> aShowMessage,
                         std::string aDecimalSeparator)
    : showMessage_(std::move(aShowMessage)), decimalSeparator_(std::move(aDecimalSeparator)) {
  // The handler captures this, so it is tied to the object's address: a client must stay where it
  // was built for as long as it sends requests.
  client_.SetProtocolErrorHandler([this](const RestClient& aClient) {
    // Only a GET outside ExecuteQuietly shows a message. Statuses of PUT, POST and DELETE reach
    // the user only through what the caller makes of the returned answer. The test of showMessage_
    // matters because calling an empty std::function throws.
    if (aClient.Method() != HttpMethod::Get || !showMessage_ || quiet_) return;
    showMessage_(ProtocolErrorMessage(aClient.Response().statusCode,
                                      aClient.Response().statusText));
  });
}

void CouchClient::SetAuth(const std::string& aUsername, const std::string& aPassword) {
  client_.SetCredentials(aUsername, aPassword);
}

void CouchClient::SetCaFile(const std::string& aPath) { client_.SetCaFile(aPath); }

void CouchClient::SetAbortCheck(std::function<bool()> aCheck) {
  client_.SetAbortCheck(std::move(aCheck));
}

// Resets everything that differs between requests. Query and body are cleared because the client
// keeps them: a "rev=" query or a batch body would otherwise go out again with the next request.
// Callers therefore call SetQuery and AddBody after Prepare, never before.
void CouchClient::Prepare(const std::string& aUrl, HttpMethod aMethod,
                          const std::string& aResource) {
  client_.SetBaseUrl(aUrl);
  client_.SetMethod(aMethod);
  client_.SetResource(aResource);
  client_.SetQuery(std::string());
  client_.ClearBody();
}

ServerAnswer CouchClient::Answer() const {
  const RestResponse& response = client_.Response();
  return ServerAnswer{response.statusCode, response.statusText, response.body};
}

void CouchClient::ExecuteQuietly() {
  // The destructor clears the flag when Execute throws as well; otherwise later requests such as
  // InfoDatabase would stay silent. It sets false rather than the former value, so quiet scopes
  // are not meant to nest.
  struct QuietScope {
    bool& quiet;
    ~QuietScope() { quiet = false; }
  } scope{quiet_};
  quiet_ = true;
  client_.Execute();
}

// Asks for the base URL itself, hence the empty resource. The guard puts the default timeout back
// even when Execute throws, so the test's own limit does not carry over to the requests of a run.
ServerAnswer CouchClient::TestConnection(const std::string& aUrl) {
  Prepare(aUrl, HttpMethod::Get, std::string());
  struct TimeoutRestore {
    RestClient& client;
    ~TimeoutRestore() { client.SetTimeout(RestClient::kDefaultTimeoutMs); }
  } restore{client_};
  client_.SetTimeout(kTestTimeoutMs);
  client_.Execute();
  return Answer();
}

ServerAnswer CouchClient::SessionInfo(const std::string& aUrl) {
  Prepare(aUrl, HttpMethod::Get, "_session");
  ExecuteQuietly();
  return Answer();
}

ServerAnswer CouchClient::CreateDatabase(const std::string& aUrl, const std::string& aDBName) {
  try {
    Prepare(aUrl, HttpMethod::Put, aDBName);
    client_.Execute();
    return Answer();
  } catch (const RequestAborted&) {
    // Caught ahead of the general handler, so that an abandoned request ends the caller's work
    // instead of passing for an empty answer.
    throw;
  } catch (const std::exception&) {
    // No answer, or 500 and above: the run goes on and finds out at its next request.
    return ServerAnswer{};
  }
}

// Unlike CreateDatabase, lets every exception through, so the caller learns that the old database
// may still be there.
ServerAnswer CouchClient::DeleteDatabase(const std::string& aUrl, const std::string& aDBName) {
  Prepare(aUrl, HttpMethod::Delete, aDBName);
  client_.Execute();
  return Answer();
}

DatabaseInfo CouchClient::InfoDatabase(const std::string& aUrl, const std::string& aDBName) {
  Prepare(aUrl, HttpMethod::Get, aDBName);
  client_.Execute();
  DatabaseInfo info;
  info.lines = DatabaseInfoLines(client_.Response().body, decimalSeparator_);
  // The count is taken from a 200 only, since an error body describes no database; the lines above
  // are built from the body whatever the status.
  if (client_.Response().statusCode == 200) info.docCount = DocCount(client_.Response().body);
  return info;
}

// Failure to get an answer is reported by a result without a count, not by an exception; only an
// abort is thrown on. Callers must check docCount before using it.
DocumentCountAnswer CouchClient::DocumentCount(const std::string& aUrl,
                                               const std::string& aDBName) {
  DocumentCountAnswer count;
  try {
    Prepare(aUrl, HttpMethod::Get, aDBName);
    ExecuteQuietly();
  } catch (const RequestAborted&) {
    throw;
  } catch (const std::exception&) {
    return count;
  }
  count.answer = Answer();
  if (count.answer.statusCode == 200) count.docCount = DocCount(count.answer.body);
  return count;
}

ServerAnswer CouchClient::GetDocument(const std::string& aUrl, const std::string& aDBName,
                                      const std::string& aDocumentId) {
  Prepare(aUrl, HttpMethod::Get, aDBName + "/" + aDocumentId);
  ExecuteQuietly();
  return Answer();
}

// CouchDB replaces an existing document only when the text carries its current "_rev"; otherwise
// it answers 409, which is returned here like any other status.
ServerAnswer CouchClient::PutDocument(const std::string& aUrl, const std::string& aDBName,
                                      const std::string& aDocumentId, const std::string& aText) {
  Prepare(aUrl, HttpMethod::Put, aDBName + "/" + aDocumentId);
  client_.AddBody(aText, "application/json");
  ExecuteQuietly();
  return Answer();
}

ServerAnswer CouchClient::DeleteDocument(const std::string& aUrl, const std::string& aDBName,
                                         const std::string& aDocumentId, const std::string& aRevision) {
  Prepare(aUrl, HttpMethod::Delete, aDBName + "/" + aDocumentId);
  // CouchDB deletes only the revision named here and answers 409 if the document has moved on.
  client_.SetQuery("rev=" + QueryValue(aRevision));
  ExecuteQuietly();
  return Answer();
}

// Element i of the result belongs to aIds[i], which the row count check below protects: a shorter
// or longer list is rejected rather than matched to the wrong ids.
std::vector<std::optional<std::string>> CouchClient::StoredDocuments(
    const std::string& aUrl, const std::string& aDBName, const std::vector<std::string>& aIds) {
  nlohmann::json keys = nlohmann::json::object();
  keys["keys"] = aIds;
  Prepare(aUrl, HttpMethod::Post, aDBName + "/_all_docs");
  client_.SetQuery("include_docs=true");
  // The replace handler turns invalid UTF-8 into the replacement character, where dump would
  // otherwise throw.
  client_.AddBody(keys.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json");
  ExecuteQuietly();
  const RestResponse& response = client_.Response();
  const nlohmann::json answer =
      nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  // A body that is not JSON parses to a discarded value, for which is_object() is false, so it
  // ends here too. The order counts: "rows" must be known to exist before the const answer is
  // indexed with it.
  if (response.statusCode != 200 || !answer.is_object() || !answer.contains("rows") ||
      !answer["rows"].is_array() || answer["rows"].size() != aIds.size()) {
    throw RequestError("The server's list of stored documents could not be read: " +
                       response.statusLine);
  }
  // One row per key, in the order of the keys; a missing or deleted document has no "doc".
  std::vector<std::optional<std::string>> documents;
  for (const nlohmann::json& row : answer["rows"]) {
    const auto document = row.find("doc");
    if (document != row.end() && document->is_object()) {
      documents.push_back(document->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } else {
      documents.push_back(std::nullopt);
    }
  }
  return documents;
}

namespace {

// aText with every byte but letters, digits and -._~ written as %XX, for a query value.
std::string QueryValue(const std::string& aText) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : aText) {
    // Where char is signed, bytes from 0x80 up are negative; unconverted they would be invalid for
    // isalnum and as an index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace

// Pages by asking for one row too many. With aLimit 2 and rows a, b, c, the page holds a and b,
// and next is c, to be passed as aFrom of the following call. Without an extra row next stays
// unset, which marks the last page. On a status other than 200 the page has no documents and
// page.answer tells why.
CouchClient::DocumentPage CouchClient::AllDocumentsPage(const std::string& aUrl,
                                                        const std::string& aDBName,
                                                        const std::string& aFrom, int aLimit) {
  DocumentPage page;
  const nlohmann::json rows = AllDocsRequest(aUrl, aDBName, aFrom, aLimit, true, page.answer, page.totalRows);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const nlohmann::json& row = rows[i];
    if (static_cast<int>(i) == aLimit) {
      page.next = row.value("id", std::string());
      break;
    }
    // Rows without a document object are passed over, so a page may hold fewer than aLimit
    // documents without being the last.
    const auto document = row.find("doc");
    if (document != row.end() && document->is_object())
      page.documents.push_back(document->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  return page;
}

CouchClient::RevisionPage CouchClient::AllRevisionsPage(const std::string& aUrl,
                                                        const std::string& aDBName,
                                                        const std::string& aFrom, int aLimit) {
  RevisionPage page;
  const nlohmann::json rows = AllDocsRequest(aUrl, aDBName, aFrom, aLimit, false, page.answer, page.totalRows);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const nlohmann::json& row = rows[i];
    const std::string id = row.value("id", std::string());
    // Tested before the row is checked for a revision, so an unusable extra row still ends the
    // page.
    if (static_cast<int>(i) == aLimit) {
      page.next = id;
      break;
    }
    const auto value = row.find("value");
    if (id.empty() || value == row.end() || !value->is_object() || !value->contains("rev") ||
        !(*value)["rev"].is_string())
      continue;
    page.documents.emplace_back(id, (*value)["rev"].get<std::string>());
  }
  return page;
}

nlohmann::json CouchClient::AllDocsRequest(const std::string& aUrl, const std::string& aDBName,
                                           const std::string& aFrom, int aLimit, bool aDocuments,
                                           ServerAnswer& aAnswer, int64_t& aTotalRows) {
  Prepare(aUrl, HttpMethod::Get, aDBName + "/_all_docs");
  // One row more than the page holds: its id is where the next page begins.
  std::string query = std::string(aDocuments ? "include_docs=true&" : "") + "limit=" + std::to_string(aLimit + 1);
  // CouchDB expects startkey as JSON, so the id is quoted first and escaped second: c becomes "c"
  // and then %22c%22. The key is inclusive, so the page starts with that very row and none is lost
  // or repeated.
  if (!aFrom.empty()) {
    query += "&startkey=" + QueryValue(nlohmann::json(aFrom).dump(-1, ' ', false,
                                                               nlohmann::json::error_handler_t::replace));
  }
  client_.SetQuery(query);
  ExecuteQuietly();
  const RestResponse& response = client_.Response();
  aAnswer.statusCode = response.statusCode;
  aAnswer.statusText = response.statusText;
  // The body is handed over only here, for the caller's error message; after a 200 the rows are
  // the return value and aAnswer carries just the status.
  if (response.statusCode != 200) {
    aAnswer.body = response.body;
    return nlohmann::json::array();
  }
  nlohmann::json answer = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object() || !answer.contains("rows") || !answer["rows"].is_array()) {
    throw RequestError("The server's list of documents could not be read: " + response.statusLine);
  }
  aTotalRows = answer.value("total_rows", int64_t{0});
  return std::move(answer["rows"]);
}

BulkOutcome CouchClient::Save2CouchDb(const std::string& aUrl, const std::string& aDBName,
                                      const std::vector<std::string>& aJSonList) {
  Prepare(aUrl, HttpMethod::Post, aDBName + "/_bulk_docs");
  client_.AddBody(BulkBody(aJSonList), "application/json");
  client_.Execute();

  BulkOutcome outcome;
  outcome.posted = static_cast<int32_t>(aJSonList.size());
  const RestResponse& response = client_.Response();
  // CouchDB judged the request as a whole, so no document was stored: 500 documents answered with
  // 401 count as 500 posted and 500 refused.
  if (response.statusCode >= 300) {
    outcome.refused = outcome.posted;
    outcome.refusedStatus = response.statusCode;
    outcome.refusedStatusText = response.statusText;
  } else {
    // An accepted request can still contain refused documents, because _bulk_docs reports on each
    // one separately; the number sent lets the results be checked against the batch.
    outcome.refused =
        ReadBulkResults(response.body, aJSonList.size(), outcome.details, &outcome.conflicts,
                        &outcome.storedRevisions);
  }
  return outcome;
}

// The new client has its own RestClient and quiet_ flag, so its uploads do not disturb a request
// under way here. Its bulk requests are POSTs, for which the handler shows nothing, so
// showMessage_ is not called from an uploading thread.
std::unique_ptr<DocumentServer> CouchClient::OpenBulkConnection() {
  auto connection = std::make_unique<CouchClient>(showMessage_, decimalSeparator_);
  connection->client_.CopySettings(client_);
  return connection;
}

}  // namespace converter
