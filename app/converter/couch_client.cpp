#include "app/converter/couch_client.h"

#include "app/converter/database_info.h"
#include "app/converter/json_encoding.h"

namespace converter {

std::string ProtocolErrorMessage(int aStatusCode, const std::string& aStatusText) {
  return "Response " + std::to_string(aStatusCode) + ": " + aStatusText;
}

CouchClient::CouchClient(std::function<void(const std::string&)> aShowMessage,
                         std::string aDecimalSeparator)
    : showMessage_(std::move(aShowMessage)), decimalSeparator_(std::move(aDecimalSeparator)) {
  client_.SetProtocolErrorHandler([this](const RestClient& aClient) {
    if (aClient.Method() != HttpMethod::Get || !showMessage_ || quiet_) return;
    showMessage_(ProtocolErrorMessage(aClient.Response().statusCode,
                                      aClient.Response().statusText));
  });
}

void CouchClient::SetAuth(const std::string& aUsername, const std::string& aPassword) {
  client_.SetCredentials(aUsername, aPassword);
}

void CouchClient::SetCaFile(const std::string& aPath) { client_.SetCaFile(aPath); }

void CouchClient::Prepare(const std::string& aUrl, HttpMethod aMethod,
                          const std::string& aResource) {
  client_.SetBaseUrl(aUrl);
  client_.SetMethod(aMethod);
  client_.SetResource(aResource);
  client_.ClearBody();
}

int CouchClient::TestConnection(const std::string& aUrl) {
  Prepare(aUrl, HttpMethod::Get, std::string());
  struct TimeoutRestore {
    RestClient& client;
    ~TimeoutRestore() { client.SetTimeout(RestClient::kDefaultTimeoutMs); }
  } restore{client_};
  client_.SetTimeout(kTestTimeoutMs);
  client_.Execute();
  return client_.Response().statusCode;
}

void CouchClient::CreateDatabase(const std::string& aUrl, const std::string& aDBName) {
  try {
    Prepare(aUrl, HttpMethod::Put, aDBName);
    client_.Execute();
  } catch (const std::exception&) {
    // An existing database (412) and every other outcome leave the run to go on.
  }
}

void CouchClient::DeleteDatabase(const std::string& aUrl, const std::string& aDBName) {
  Prepare(aUrl, HttpMethod::Delete, aDBName);
  client_.Execute();
}

DatabaseInfo CouchClient::InfoDatabase(const std::string& aUrl, const std::string& aDBName) {
  Prepare(aUrl, HttpMethod::Get, aDBName);
  client_.Execute();
  DatabaseInfo info;
  info.lines = DatabaseInfoLines(client_.Response().body, decimalSeparator_);
  if (client_.Response().statusCode == 200) info.docCount = DocCount(client_.Response().body);
  return info;
}

std::optional<int64_t> CouchClient::DocumentCount(const std::string& aUrl,
                                                  const std::string& aDBName) {
  struct QuietScope {
    bool& quiet;
    ~QuietScope() { quiet = false; }
  } scope{quiet_};
  quiet_ = true;
  try {
    Prepare(aUrl, HttpMethod::Get, aDBName);
    client_.Execute();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (client_.Response().statusCode != 200) return std::nullopt;
  return DocCount(client_.Response().body);
}

BulkOutcome CouchClient::Save2CouchDb(const std::string& aUrl, const std::string& aDBName,
                                      const std::vector<std::string>& aJSonList) {
  Prepare(aUrl, HttpMethod::Post, aDBName + "/_bulk_docs");
  client_.AddBody(BulkBody(aJSonList), "application/json");
  client_.Execute();

  BulkOutcome outcome;
  outcome.posted = static_cast<int32_t>(aJSonList.size());
  const RestResponse& response = client_.Response();
  if (response.statusCode >= 300) {
    outcome.refused = outcome.posted;
    outcome.refusedStatus = response.statusCode;
    outcome.refusedStatusText = response.statusText;
  } else {
    outcome.refused = ReadBulkResults(response.body, aJSonList.size(), outcome.details);
  }
  return outcome;
}

std::unique_ptr<DocumentServer> CouchClient::OpenBulkConnection() {
  auto connection = std::make_unique<CouchClient>(showMessage_, decimalSeparator_);
  connection->client_.CopySettings(client_);
  return connection;
}

}  // namespace converter
