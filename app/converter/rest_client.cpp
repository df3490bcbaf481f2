/*
 * Sends one HTTP request at a time through a libcurl handle and turns the outcome into a response
 * or an exception. The setters keep credentials, base address and body in the client; Execute
 * joins them into URL, headers and options, runs the transfer while the Connection callbacks
 * gather status line and body, and then sorts the result. No answer or a status from 500 up
 * throws; 300 to 499 goes to the protocol error handler if one is set. The handle keeps its
 * options between requests, so Execute has to undo what an earlier request set.
 */
#include "app/converter/rest_client.h"

#include <curl/curl.h>

#include <strings.h>

#include <mutex>

#include "app/converter/base_url.h"

namespace converter {
namespace {

// The library's global setup has to be done before the first handle is made. call_once also makes
// a second thread wait until the first has finished it.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Each three bytes become four characters of six bits: "a:b" is 61 3A 62 in hex, which splits into
// 24, 19, 41, 34 and gives "YTpi". A rest of one or two bytes is padded with "=" to four
// characters.
std::string Base64(const std::string& aBytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((aBytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for an empty or one-byte input.
  for (; i + 2 < aBytes.size(); i += 3) {
    // The casts to unsigned char keep bytes from 0x80 up from being sign-extended into the bits of
    // their neighbours.
    const unsigned v = (static_cast<unsigned char>(aBytes[i]) << 16) |
                       (static_cast<unsigned char>(aBytes[i + 1]) << 8) |
                       static_cast<unsigned char>(aBytes[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // One byte left gives two characters: "a" becomes "YQ==". Two bytes left give three: "a:"
  // becomes "YTo=".
  if (i + 1 == aBytes.size()) {
    const unsigned v = static_cast<unsigned char>(aBytes[i]) << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.append("==");
  } else if (i + 2 == aBytes.size()) {
    const unsigned v = (static_cast<unsigned char>(aBytes[i]) << 16) |
                       (static_cast<unsigned char>(aBytes[i + 1]) << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

const char* MethodName(HttpMethod aMethod) {
  switch (aMethod) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Delete: return "DELETE";
  }
  return "GET";
}

// The header list of one request, freed with it.
class HeaderList {
public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list_); }
  void Add(const std::string& aLine) {
    // On failure the append returns null and leaves the old list as it was; list_ still holds that
    // list, so the destructor frees it.
    curl_slist* grown = curl_slist_append(list_, aLine.c_str());
    if (!grown) throw std::bad_alloc();
    list_ = grown;
  }
  curl_slist* Get() const { return list_; }

private:
  curl_slist* list_ = nullptr;
};

// What went wrong when a request got no answer, in the user's words, with the library's own
// detail where it names the cause (the host, the certificate problem).
std::string NoAnswerCause(bool aRequestStarted, CURLcode aCode, const std::string& aDetail,
                          int aTimeoutMs, const std::string& aCaFile, bool aHttps) {
  // Rounded up as in the stall check that Execute sets, so 1500 ms reads as 2 seconds.
  const std::string seconds = std::to_string((aTimeoutMs + 999) / 1000);
  switch (aCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "The server's name could not be found (" + aDetail + ")";
    case CURLE_COULDNT_CONNECT:
      return "The server could not be reached: nothing accepts connections there (" + aDetail +
             ")";
    case CURLE_OPERATION_TIMEDOUT:
      // The same code covers both time limits; whether the request had started tells a failed
      // connect from a stalled transfer.
      if (!aRequestStarted) return "The server could not be reached within " + seconds + " seconds";
      return "The server stopped answering: nothing came back for " + seconds + " seconds";
    case CURLE_GOT_NOTHING:
      return "The server closed the connection without answering (it may have stopped or "
             "restarted)";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return "The connection to the server broke off before the answer was complete (it may "
             "have stopped or restarted): " + aDetail;
    case CURLE_PEER_FAILED_VERIFICATION:
      return "The server's certificate was not accepted: " + aDetail +
             ". Certificates are checked against the system's certificate store" +
             (aCaFile.empty() ? std::string(
                                    "; a server with a certificate of a private authority needs "
                                    "that authority's certificate as the CA file")
                              : " and the CA file " + aCaFile);
    case CURLE_SSL_CACERT_BADFILE:
      return (aCaFile.empty() ? std::string("The system's certificate store")
                              : "The CA file " + aCaFile) +
             " could not be used: " + aDetail;
    case CURLE_SSL_CONNECT_ERROR:
      // An https request to a port that speaks plain http gets an answer that is no TLS record.
      return "The secure connection to the server could not be set up: " + aDetail +
             (aHttps && aDetail.find("wrong version number") != std::string::npos
                  ? " (the server may speak http, not https)"
                  : "");
    case CURLE_ABORTED_BY_CALLBACK:
      return "The request was abandoned: the run was asked to stop";
    case CURLE_URL_MALFORMAT:
      return "The server address is not a valid URL: " + aDetail;
    default:
      return aDetail;
  }
}

}  // namespace

// The libcurl handle; it keeps its connection cache between requests.
struct RestClient::Connection {
  CURL* handle = nullptr;
  // libcurl writes into this buffer during a request, so it lives beside the handle and as long as
  // it.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string defaultCaFile;  // the library's own bundle of the system's store
  std::string statusLine;  // of the last response seen (redirects replace it)
  std::string body;

  Connection() {
    GlobalInit();
    handle = curl_easy_init();
    if (!handle) throw RequestError("REST request failed: the HTTP library could not start");
    char* caFile = nullptr;
    // Read before any request sets a CA file on the handle. Execute needs this path to go back to
    // the default after a request that used a CA file of its own.
    if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &caFile) == CURLE_OK && caFile) {
      defaultCaFile = caFile;
    }
  }
  ~Connection() { curl_easy_cleanup(handle); }

  // libcurl may deliver the body in several pieces, hence the append. Returning anything but the
  // full size would make it fail the transfer.
  static size_t OnBody(char* aData, size_t aSize, size_t aCount, void* aSelf) {
    static_cast<Connection*>(aSelf)->body.append(aData, aSize * aCount);
    return aSize * aCount;
  }
  // Non-zero abandons the request.
  static int OnProgress(void* aCheck, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // aCheck must point to a std::function<bool()>, which is what Execute passes as the address of
    // abortCheck_; the void pointer hides any mismatch from the compiler.
    const auto* check = static_cast<const std::function<bool()>*>(aCheck);
    return (*check)() ? 1 : 0;
  }
  static size_t OnHeader(char* aData, size_t aSize, size_t aCount, void* aSelf) {
    auto* self = static_cast<Connection*>(aSelf);
    std::string line(aData, aSize * aCount);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // libcurl passes the header lines one per call, status lines included, so this prefix marks
    // the start of each response.
    if (line.rfind("HTTP/", 0) == 0) {
      // A new response begins (after a redirect or an interim answer): forget the old one.
      self->statusLine = line;
      self->body.clear();
    }
    return aSize * aCount;
  }
};

RestClient::RestClient() : connection_(std::make_unique<Connection>()) {}

// Defined here because destroying the unique_ptr needs the complete Connection type.
RestClient::~RestClient() = default;

std::string BasicAuthorization(const std::string& aUsername, const std::string& aPassword) {
  return "Basic " + Base64(aUsername + ":" + aPassword);
}

void RestClient::SetCredentials(const std::string& aUsername, const std::string& aPassword) {
  // An empty user name removes any earlier authorization, and the password is then ignored.
  authorization_ = aUsername.empty() ? std::string() : BasicAuthorization(aUsername, aPassword);
}

void RestClient::SetBaseUrl(const std::string& aTyped) { baseUrl_ = NormalizeBaseUrl(aTyped); }

void RestClient::ClearBody() {
  body_.clear();
  contentType_.clear();
  hasBody_ = false;
}

void RestClient::AddBody(std::string aText, const std::string& aContentType) {
  body_ = std::move(aText);
  contentType_ = aContentType;
  // A flag of its own lets an empty text still count as a body. Execute leaves the body in place,
  // so later requests send it again until ClearBody or another AddBody.
  hasBody_ = true;
}

void RestClient::Execute() {
  CURL* h = connection_->handle;
  // Cleared first, so that a request that fails leaves no answer or error text of the one before
  // it.
  connection_->statusLine.clear();
  connection_->body.clear();
  connection_->errorBuffer[0] = '\0';
  response_ = RestResponse();

  const std::string url =
      RequestUrl(baseUrl_, resource_) + (query_.empty() ? std::string() : "?" + query_);
  // libcurl does not copy the header list, so it has to live until the transfer is over.
  HeaderList headers;
  if (!authorization_.empty()) headers.Add("Authorization: " + authorization_);
  headers.Add(std::string("Accept: ") + kAccept);
  headers.Add(std::string("Accept-Charset: ") + kAcceptCharset);
  headers.Add("Expect:");  // send bodies at once, without waiting for "100 Continue"
  if (hasBody_) headers.Add("Content-Type: " + contentType_);

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Both the first address and any redirect target are limited to these two schemes; libcurl
  // itself knows many more.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 asks that the certificate match the host name, in addition to the check of its
  // chain above.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // The system's store stays trusted through its certificate folder; the CA file replaces only
  // the bundle file.
  const std::string& caFile = caFile_.empty() ? connection_->defaultCaFile : caFile_;
  // Set on every request, even to null, since the handle would otherwise keep the CA file of the
  // last one.
  curl_easy_setopt(h, CURLOPT_CAINFO, caFile.empty() ? nullptr : caFile.c_str());
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.Get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, connection_->errorBuffer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Connection::OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, connection_.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Connection::OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, connection_.get());
  // Connecting may take the timeout; reading fails once no byte has moved for the timeout
  // (rounded up to whole seconds, the unit of the stall check).
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs_));
  // Less than one byte per second over the whole period counts as a stall. There is no limit on
  // the total time, so a long upload goes on as long as data moves.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>((timeoutMs_ + 999) / 1000));
  if (abortCheck_) {
    // The callback runs only while NOPROGRESS is 0. Without a check, setting it to 1 also silences
    // a callback left from an earlier request.
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Connection::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &abortCheck_);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  } else {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  }

  // Method and body. The method word is set explicitly so that it survives redirects.
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  // HTTPGET above resets the handle from an earlier request with a body; POSTFIELDS then switches
  // it to sending one. libcurl reads body_ in place, so it must not change until the transfer
  // ends. The explicit size lets the body hold zero bytes.
  if (hasBody_) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body_.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
  }
  // Null leaves libcurl's own word, GET. A GET with a body needs the word spelled out, because the
  // body options alone would make it a POST.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST,
                   method_ == HttpMethod::Get && !hasBody_ ? nullptr : MethodName(method_));
  // Without this, libcurl would follow a 301, 302 or 303 answer to a POST without its body.
  curl_easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));

  const CURLcode code = curl_easy_perform(h);
  // Nothing of this request may outlive it in the handle.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  // These pointers lead to body_ and to the local header list, which may change or be gone by the
  // next request.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);

  if (code != CURLE_OK) {
    // The buffer was emptied at the start, so text in it belongs to this request; otherwise the
    // library's general text for the code is used.
    const std::string detail = connection_->errorBuffer[0] ? connection_->errorBuffer
                                                           : curl_easy_strerror(code);
    // Until the connection is made (and secured) the request has not begun to go out.
    curl_off_t requestStarted = 0;
    // Stays 0 when the transfer phase was not reached. The exceptions carry the result, so a
    // caller can tell a request that never went out from one the server may have acted on.
    curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &requestStarted);
    const std::string message =
        "REST request failed: " + NoAnswerCause(requestStarted > 0, code, detail, timeoutMs_,
                                                caFile_, strncasecmp(url.c_str(), "https://", 8) == 0);
    // A stop on request has its own exception type and is taken out before the sorting of real
    // failures.
    if (code == CURLE_ABORTED_BY_CALLBACK) throw RequestAborted(message, requestStarted > 0);
    // Certificate, TLS and address problems are marked as lasting; failed name lookups, refused
    // connections and timeouts are not.
    const bool lasting = code == CURLE_PEER_FAILED_VERIFICATION ||
                         code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_CONNECT_ERROR ||
                         code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL;
    throw RequestError(message, requestStarted > 0, lasting);
  }

  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response_.statusCode = static_cast<int>(status);
  response_.statusLine = connection_->statusLine;
  // "HTTP/1.1 404 Not Found": the reason phrase follows the second blank.
  const std::size_t first = response_.statusLine.find(' ');
  const std::size_t second =
      first == std::string::npos ? std::string::npos : response_.statusLine.find(' ', first + 1);
  // An HTTP/2 status line such as "HTTP/2 200 " ends at its second blank, which gives an empty
  // statusText.
  if (second != std::string::npos) response_.statusText = response_.statusLine.substr(second + 1);
  response_.body = std::move(connection_->body);
  // A moved-from string has unspecified content, so it is emptied explicitly.
  connection_->body.clear();

  // response_ is filled in completely before this point, so the handler, which gets the client
  // itself, finds status and body in place. Below 500 Execute throws nothing of its own; a caller
  // without a handler has to look at the status code.
  if (response_.statusCode >= 500) throw RequestError(response_.statusLine);
  if (response_.statusCode >= 300 && protocolErrorHandler_) protocolErrorHandler_(*this);
}

}  // namespace converter
