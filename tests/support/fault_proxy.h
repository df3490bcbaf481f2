// A front for a document server on 127.0.0.1 that passes every request on unchanged, except one
// bulk upload ("POST .../_bulk_docs") that a test picks: that one gets the fault instead (a
// response of the front's own, no answer ever, or the connection closed without an answer),
// after an optional action (for example killing the server behind it). A flaky front instead
// cuts the connection of bulk uploads at random, before or after passing them on. A meddling
// front passes everything on but first runs an action (such as changing a document behind the
// client's back) when the first bulk upload arrives.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/canned_http_server.h"

namespace testsupport {

class FaultProxy {
public:
  using Answer = CannedHttpServer::Answer;

  // aFaultyPost: the number of the bulk upload that gets aFault (1 for the first).
  FaultProxy(int aBackendPort, int aFaultyPost, Answer aFault,
             std::function<void()> aBeforeFault = nullptr)
      : server_([=, this](const CannedHttpServer::Request& aRequest, std::size_t) {
          if (IsBulkPost(aRequest) && ++bulkPosts_ == aFaultyPost) {
            if (aBeforeFault) aBeforeFault();
            return aFault;
          }
          const std::string response = Forward(aBackendPort, aRequest);
          return response.empty() ? Answer{Answer::Kind::Drop, ""}
                                  : Answer{Answer::Kind::Send, response};
        }) {}

  // Passes every request on; aBeforeFirstBulk runs once, as the first bulk upload arrives and
  // before it is passed on.
  FaultProxy(int aBackendPort, std::function<void()> aBeforeFirstBulk)
      : server_([=, this](const CannedHttpServer::Request& aRequest, std::size_t) {
          if (IsBulkPost(aRequest) && ++bulkPosts_ == 1) aBeforeFirstBulk();
          const std::string response = Forward(aBackendPort, aRequest);
          return response.empty() ? Answer{Answer::Kind::Drop, ""}
                                  : Answer{Answer::Kind::Send, response};
        }) {}

  // Cuts the connection of about aShare of the bulk uploads (0.01: one in a hundred): half of
  // them before they reach the server, half once the server has stored them and answered.
  // Random from aSeed.
  FaultProxy(int aBackendPort, double aShare, unsigned aSeed)
      : random_(aSeed), server_([=, this](const CannedHttpServer::Request& aRequest, std::size_t) {
          double draw = 1.0;
          if (IsBulkPost(aRequest)) {
            ++bulkPosts_;
            draw = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
          }
          if (draw < aShare / 2) {
            ++cuts_;
            return Answer{Answer::Kind::Drop, ""};
          }
          const std::string response = Forward(aBackendPort, aRequest);
          if (response.empty() || draw < aShare) {
            if (!response.empty()) ++cuts_;
            return Answer{Answer::Kind::Drop, ""};
          }
          return Answer{Answer::Kind::Send, response};
        }) {}

  std::string Url() const { return server_.Url(); }
  int BulkPosts() const { return bulkPosts_; }
  int Cuts() const { return cuts_; }  // connections the flaky front cut

  static Answer Status(const std::string& aStatusLine, const std::string& aBody) {
    return Answer{Answer::Kind::Send, CannedResponse(aStatusLine, aBody)};
  }

private:
  static bool IsBulkPost(const CannedHttpServer::Request& aRequest) {
    const std::string line = aRequest.head.substr(0, aRequest.head.find("\r\n"));
    return line.rfind("POST ", 0) == 0 && line.find("/_bulk_docs") != std::string::npos;
  }

  // Sends the request to the backend on a connection of its own and returns the whole answer;
  // empty when the backend cannot be reached.
  static std::string Forward(int aPort, const CannedHttpServer::Request& aRequest) {
    std::istringstream lines(aRequest.head);
    std::string head;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (strncasecmp(line.c_str(), "Connection:", 11) == 0) continue;
      head += line + "\r\n";
    }
    const std::string request = head + "Connection: close\r\n\r\n" + aRequest.body;

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return std::string();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(aPort));
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      std::size_t sent = 0;
      while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      char chunk[65536];
      for (ssize_t got; (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
        response.append(chunk, static_cast<std::size_t>(got));
      }
    }
    ::close(fd);
    return response;
  }

  std::atomic<int> bulkPosts_{0};
  std::atomic<int> cuts_{0};
  std::mt19937 random_;      // the flaky front's; used on the server's thread only
  CannedHttpServer server_;  // last: its thread starts once the rest is in place
};

}  // namespace testsupport
