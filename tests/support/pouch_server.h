// A document server for tests: pouchdb-server from the project's tools folder, started in memory
// (or storing its databases on disk) on 127.0.0.1 and a free port, in a temporary working folder
// of its own, and stopped (with its process group) when the object goes. The constructor returns
// once the server answers. A server on disk can be killed and started again on the same port
// and folder, keeping its databases and configuration (its admins).
//
// Needs NX_SOURCE_DIR (given to every test suite) and libcurl.
#pragma once

#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace testsupport {

// A port on 127.0.0.1 that nothing listened on a moment ago.
inline int FreeLocalPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("could not find a free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// True when something accepts TCP connections on 127.0.0.1:aPort.
inline bool Listening(int aPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(aPort));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

class PouchServer {
public:
  struct Reply {
    long status = 0;  // 0 when nothing answered
    std::string body;
  };

  static std::string Executable() {
    return std::string(NX_SOURCE_DIR) + "/tools/node_modules/.bin/pouchdb-server";
  }

  enum class Storage { InMemory, OnDisk };

  explicit PouchServer(Storage aStorage = Storage::InMemory) : storage_(aStorage) {
    if (::access(Executable().c_str(), X_OK) != 0) {
      throw std::runtime_error("pouchdb-server is not installed (run scripts/setup): " +
                               Executable());
    }
    char pattern[] = "/tmp/nx-pouch-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    port_ = FreeLocalPort();
    Spawn();
    WaitUntilAnswering();
  }

  ~PouchServer() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  PouchServer(const PouchServer&) = delete;
  PouchServer& operator=(const PouchServer&) = delete;

  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Ends the server (the port then refuses connections). Idempotent.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Ends the server at once (SIGKILL), as a crash would.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Starts the server again after Stop or Kill; returns once it answers.
  void Restart() {
    if (pid_ > 0) return;
    Spawn();
    WaitUntilAnswering();
  }

  // Makes aName a server admin. From then on the server refuses requests with wrong or empty
  // credentials with 401.
  void AddAdmin(const std::string& aName, const std::string& aPassword) {
    const Reply reply = Request("PUT", "/_config/admins/" + aName, "\"" + aPassword + "\"");
    if (reply.status != 200) throw std::runtime_error("could not add the admin: " + reply.body);
  }

  // One request of the test's own, without credentials unless given.
  Reply Request(const std::string& aMethod, const std::string& aPath,
                const std::string& aBody = std::string(), const std::string& aUserPassword =
                                                              std::string()) const {
    Reply reply;
    CURL* h = curl_easy_init();
    if (!h) return reply;
    const std::string url = Url() + aPath;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, aMethod.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
    if (!aBody.empty()) curl_easy_setopt(h, CURLOPT_POSTFIELDS, aBody.c_str());
    if (!aUserPassword.empty()) curl_easy_setopt(h, CURLOPT_USERPWD, aUserPassword.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply.body);
    if (curl_easy_perform(h) == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    return reply;
  }

private:
  static size_t AppendBody(char* aData, size_t aSize, size_t aCount, void* aTarget) {
    static_cast<std::string*>(aTarget)->append(aData, aSize * aCount);
    return aSize * aCount;
  }

  void Spawn() {
    const std::string executable = Executable();
    const std::string port = std::to_string(port_);
    const std::string log = folder_ + "/server.log";
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::setpgid(0, 0);
      if (::chdir(folder_.c_str()) != 0) ::_exit(127);
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
      }
      // On disk, the databases and config.json live in the working folder.
      ::execl(executable.c_str(), executable.c_str(), "--port", port.c_str(), "--host", "127.0.0.1",
              "--no-stdout-logs", storage_ == Storage::InMemory ? "--in-memory" : nullptr,
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
  }

  void WaitUntilAnswering() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Request("GET", "/").status == 200) return;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("pouchdb-server ended at start: " + ReadLog());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Stop();
    throw std::runtime_error("pouchdb-server did not answer within 60 s: " + ReadLog());
  }

  std::string ReadLog() const {
    std::ifstream in(folder_ + "/server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  Storage storage_;
  std::string folder_;
  int port_ = 0;
  // Atomic: a fault test kills the server from its front's thread and starts it again from its
  // own.
  std::atomic<pid_t> pid_{-1};
};

}  // namespace testsupport
