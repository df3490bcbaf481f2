// An https front for a server on 127.0.0.1, for tests: stunnel (Debian's stunnel4) accepts TLS
// on a free port with a self-signed certificate that openssl makes for it, and passes each
// connection on, unencrypted, to the backend port. Stopped, and its folder removed, when the
// object goes. The constructor returns once the front accepts connections.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/pouch_server.h"

namespace testsupport {

class TlsFront {
public:
  // aSubjectAltName: what the certificate is for, in openssl's notation ("IP:127.0.0.1",
  // "DNS:elsewhere.example").
  explicit TlsFront(int aBackendPort, const std::string& aSubjectAltName = "IP:127.0.0.1") {
    char pattern[] = "/tmp/nx-tls-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    const std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj /CN=ostrivel-test -addext subjectAltName=" + aSubjectAltName +
        " -keyout " + folder_ + "/key.pem -out " + CertificateFile() + " > " + folder_ +
        "/req.log 2>&1";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("openssl req failed");
    port_ = FreeLocalPort();
    std::ofstream(folder_ + "/stunnel.conf")
        << "foreground = yes\npid =\noutput = " << folder_ << "/stunnel.log\n"
        << "[front]\naccept = 127.0.0.1:" << port_ << "\nconnect = 127.0.0.1:" << aBackendPort
        << "\ncert = " << CertificateFile() << "\nkey = " << folder_ << "/key.pem\n";
    const std::string config = folder_ + "/stunnel.conf";
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("stunnel4", "stunnel4", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      if (Listening(port_)) return;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("stunnel4 ended at start (run scripts/setup)");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("stunnel4 did not start");
  }

  ~TlsFront() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // The self-signed certificate in PEM: the authority to trust.
  std::string CertificateFile() const { return folder_ + "/cert.pem"; }

private:
  std::string folder_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testsupport
