// The HTTP client of the converter: one synchronous request at a time to the document server,
// prepared the way the server operations need it (base URL, method, resource, body), with basic
// authentication on every request once a user name is given. One connection is kept and reused
// across requests.
//
// Outcomes of Execute: status below 300 returns normally; 300 to 499 returns normally after
// calling the protocol-error handler (once the response is stored); 500 and above throws
// RequestError with the status line ("HTTP/1.1 500 Internal Server Error"); no answer at all
// (name resolution, connection, TLS, timeout) throws RequestError "REST request failed: <cause>",
// or RequestAborted when the abort check ended the request,
// the cause said in words a user understands ("The server stopped answering: nothing came back
// for 30 seconds", "The server's certificate was not accepted: <the library's reason>. ...").
// Redirects are followed; only http and https are spoken. Server certificates are always
// verified, against the system's certificate store and the CA file when one is set; a
// certificate that does not verify fails the request.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace converter {

// A request that got no usable answer, or an answer with status 500 or above.
class RequestError : public std::runtime_error {
public:
  // aReachedServer: false only when the request certainly never reached the server (no
  // connection, or no secure one, could be made). aLasting: the same request would fail the
  // same way again (a certificate that is not accepted, an address that is no URL), so that
  // sending it again is no use.
  explicit RequestError(const std::string& aMessage, bool aReachedServer = true,
                        bool aLasting = false)
      : std::runtime_error(aMessage), reachedServer_(aReachedServer), lasting_(aLasting) {}
  bool MayHaveReachedServer() const { return reachedServer_; }
  bool Lasting() const { return lasting_; }

private:
  bool reachedServer_;
  bool lasting_;
};

// A request abandoned because the abort check said so (the user asked the run to stop).
class RequestAborted : public RequestError {
public:
  using RequestError::RequestError;
};

enum class HttpMethod { Get, Put, Post, Delete };

struct RestResponse {
  int statusCode = 0;
  std::string statusText;  // the reason phrase ("Not Found"); empty when the server sent none
  std::string statusLine;  // "HTTP/1.1 404 Not Found"
  std::string body;
};

class RestClient {
public:
  static constexpr int kDefaultTimeoutMs = 30000;
  static constexpr const char* kUserAgent = "Ostrivel Kellnote 5to6 Converter";
  static constexpr const char* kAccept = "application/json, text/plain; q=0.9, text/html;q=0.8,";
  static constexpr const char* kAcceptCharset = "UTF-8, *;q=0.8";

  RestClient();
  ~RestClient();
  RestClient(const RestClient&) = delete;
  RestClient& operator=(const RestClient&) = delete;

  // The basic-authentication credentials sent with every request; an empty user name sends
  // none (no Authorization header).
  void SetCredentials(const std::string& aUsername, const std::string& aPassword);
  // A PEM file of certificate authorities trusted besides the system's store; empty: none.
  void SetCaFile(const std::string& aPath) { caFile_ = aPath; }

  // Asked again and again while a request is under way (at least once a second, from the
  // thread that executes it); once it answers true the request is abandoned and Execute throws
  // RequestAborted. Empty: requests are never abandoned.
  void SetAbortCheck(std::function<bool()> aCheck) { abortCheck_ = std::move(aCheck); }

  // Takes aOther's credentials, CA file, timeout and abort check (for a further connection to
  // its server).
  void CopySettings(const RestClient& aOther) {
    authorization_ = aOther.authorization_;
    caFile_ = aOther.caFile_;
    timeoutMs_ = aOther.timeoutMs_;
    abortCheck_ = aOther.abortCheck_;
  }

  // The base URL as typed; it is normalised (base_url.h).
  void SetBaseUrl(const std::string& aTyped);
  const std::string& BaseUrl() const { return baseUrl_; }
  void SetMethod(HttpMethod aMethod) { method_ = aMethod; }
  HttpMethod Method() const { return method_; }
  // The resource below the base URL; empty addresses the base URL itself.
  void SetResource(const std::string& aResource) { resource_ = aResource; }
  // The query after the resource ("include_docs=true"), sent as it stands; empty for none.
  void SetQuery(const std::string& aQuery) { query_ = aQuery; }
  void ClearBody();
  // The request body, sent as the UTF-8 bytes of aText with the given content type.
  void AddBody(std::string aText, const std::string& aContentType);

  // Milliseconds allowed for connecting, and for waiting for data while reading.
  void SetTimeout(int aMilliseconds) { timeoutMs_ = aMilliseconds; }
  int Timeout() const { return timeoutMs_; }

  // Called inside Execute for an answer from 300 to 499, after Response() holds it.
  void SetProtocolErrorHandler(std::function<void(const RestClient&)> aHandler) {
    protocolErrorHandler_ = std::move(aHandler);
  }

  // Sends the request and stores the answer; outcomes as described above.
  void Execute();
  const RestResponse& Response() const { return response_; }

private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
  std::string baseUrl_;
  HttpMethod method_ = HttpMethod::Get;
  std::string resource_;
  std::string query_;
  std::string body_;
  std::string contentType_;
  bool hasBody_ = false;
  std::string authorization_;  // empty: no Authorization header
  std::string caFile_;
  int timeoutMs_ = kDefaultTimeoutMs;
  std::function<bool()> abortCheck_;
  std::function<void(const RestClient&)> protocolErrorHandler_;
  RestResponse response_;
};

// The "Basic ..." value of an Authorization header for the UTF-8 texts of user name and password.
std::string BasicAuthorization(const std::string& aUsername, const std::string& aPassword);

}  // namespace converter
