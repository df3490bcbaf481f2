// A tiny HTTP/1.1 server for tests that need to see exactly what a client sends: it listens on
// 127.0.0.1 and a free port, records every request (head and body as received) and answers each
// with the next canned response, or with the last one when the list is used up. Connections are
// kept open between requests, so that tests can see whether a client reuses them.
//
// Instead of a list, a responder can decide each answer: a response text, no answer ever on that
// connection (a server that hangs), or the connection closed without an answer.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class CannedHttpServer {
public:
  struct Request {
    std::string head;  // request line and header lines, CRLF-separated, without the blank line
    std::string body;
    int connection = 0;  // 1 for the first accepted connection, 2 for the second, ...
  };

  struct Answer {
    enum class Kind { Send, Hang, Drop };
    Kind kind = Kind::Send;
    std::string text;  // the complete response, for Send
  };
  // Decides the answer to the request with index aIndex (0 for the first one received).
  using Responder = std::function<Answer(const Request& aRequest, std::size_t aIndex)>;

  // aResponses: complete response texts ("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}").
  explicit CannedHttpServer(std::vector<std::string> aResponses)
      : CannedHttpServer([aResponses](const Request&, std::size_t aIndex) {
          return Answer{Answer::Kind::Send,
                        aResponses.empty()
                            ? "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"
                            : aResponses[std::min(aIndex, aResponses.size() - 1)]};
        }) {}

  // aResponder runs on the server's thread, one request at a time.
  explicit CannedHttpServer(Responder aResponder) : responder_(std::move(aResponder)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("socket() failed");
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(listener_);
      throw std::runtime_error("could not listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~CannedHttpServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  CannedHttpServer(const CannedHttpServer&) = delete;
  CannedHttpServer& operator=(const CannedHttpServer&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }

  std::vector<Request> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  // The value of header aName (case-insensitive) in aHead, or "<absent>".
  static std::string Header(const std::string& aHead, const std::string& aName) {
    std::size_t start = aHead.find("\r\n");
    while (start != std::string::npos) {
      start += 2;
      const std::size_t end = aHead.find("\r\n", start);
      const std::string line = aHead.substr(start, end == std::string::npos ? end : end - start);
      const std::size_t colon = line.find(':');
      if (colon == aName.size() && strncasecmp(line.c_str(), aName.c_str(), colon) == 0) {
        std::size_t value = colon + 1;
        while (value < line.size() && line[value] == ' ') ++value;
        return line.substr(value);
      }
      start = end;
    }
    return "<absent>";
  }

private:
  void Serve() {
    std::vector<int> clients;
    std::vector<std::string> buffers;
    std::vector<int> numbers;
    std::vector<int> hung;  // connections left without an answer, closed at the end
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (int fd : clients) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd >= 0) {
          clients.push_back(fd);
          buffers.emplace_back();
          numbers.push_back(++accepted_);
        }
      }
      // Only the connections that were polled (one accepted just now waits for the next round).
      for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
        if (!(fds[i + 1].revents & (POLLIN | POLLHUP))) continue;
        char chunk[65536];
        const ssize_t got = ::recv(clients[i], chunk, sizeof chunk, 0);
        if (got <= 0) {
          ::close(clients[i]);
          clients[i] = -1;
          continue;
        }
        buffers[i].append(chunk, static_cast<std::size_t>(got));
        switch (AnswerComplete(clients[i], buffers[i], numbers[i])) {
          case Answer::Kind::Send:
            break;
          case Answer::Kind::Hang:
            hung.push_back(clients[i]);
            clients[i] = -1;
            break;
          case Answer::Kind::Drop:
            ::close(clients[i]);
            clients[i] = -1;
            break;
        }
      }
      for (std::size_t i = clients.size(); i-- > 0;) {
        if (clients[i] < 0) {
          clients.erase(clients.begin() + static_cast<long>(i));
          buffers.erase(buffers.begin() + static_cast<long>(i));
          numbers.erase(numbers.begin() + static_cast<long>(i));
        }
      }
    }
    for (int fd : clients) ::close(fd);
    for (int fd : hung) ::close(fd);
  }

  // Answers every complete request at the front of aBuffer; Hang or Drop end the connection's
  // answers (the caller then keeps or closes it).
  Answer::Kind AnswerComplete(int aFd, std::string& aBuffer, int aConnection) {
    for (;;) {
      const std::size_t headEnd = aBuffer.find("\r\n\r\n");
      if (headEnd == std::string::npos) return Answer::Kind::Send;
      const std::string head = aBuffer.substr(0, headEnd);
      const std::string lengthText = Header(head, "Content-Length");
      const std::size_t length =
          lengthText == "<absent>" ? 0 : static_cast<std::size_t>(std::atol(lengthText.c_str()));
      if (aBuffer.size() < headEnd + 4 + length) return Answer::Kind::Send;
      const Request request{head, aBuffer.substr(headEnd + 4, length), aConnection};
      std::size_t index = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        index = requests_.size() - 1;
      }
      aBuffer.erase(0, headEnd + 4 + length);
      const Answer answer = responder_(request, index);
      if (answer.kind != Answer::Kind::Send) return answer.kind;
      std::size_t sent = 0;
      while (sent < answer.text.size()) {
        const ssize_t n =
            ::send(aFd, answer.text.data() + sent, answer.text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return Answer::Kind::Send;
        sent += static_cast<std::size_t>(n);
      }
    }
  }

  Responder responder_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  int accepted_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

// A complete response text with a body and its Content-Length.
inline std::string CannedResponse(const std::string& aStatusLine, const std::string& aBody,
                                  const std::string& aExtraHeaders = std::string()) {
  return aStatusLine + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(aBody.size()) + "\r\n" + aExtraHeaders + "\r\n" + aBody;
}

}  // namespace testsupport
