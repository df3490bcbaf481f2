// A server whose certificate the system does not trust is refused, without asking anybody.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/converter/converter.h"
#include "app/converter/couch_client.h"
#include "app/converter/memory_record_source.h"
#include "tests/converter/run_fakes.h"
#include "tests/support/pouch_server.h"

namespace converter {
namespace {

// openssl's test server with a fresh self-signed certificate, on 127.0.0.1 and a free port.
class SelfSignedServer {
public:
  SelfSignedServer() {
    char pattern[] = "/tmp/nx-tls-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array, and
    // it holds the folder's name afterwards.
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    // "-nodes" leaves the key without a passphrase, so the server can start without prompting for
    // one.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                             " -keyout " + folder_ + "/key.pem -out " + folder_ + "/cert.pem"
                             " > " + folder_ + "/req.log 2>&1";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("openssl req failed");
    // Chosen before the fork because the child listens on this port while the parent polls it and
    // builds the URL from it.
    port_ = testsupport::FreeLocalPort();
    const std::string port = std::to_string(port_);
    const std::string cert = folder_ + "/cert.pem", key = folder_ + "/key.pem";
    // The child silences its output and becomes openssl. It reaches _exit only if that fails, and
    // leaves there without running the test program's exit handlers.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::freopen("/dev/null", "w", stdout);
      ::freopen("/dev/null", "w", stderr);
      ::execlp("openssl", "openssl", "s_server", "-accept", port.c_str(), "-cert", cert.c_str(),
               "-key", key.c_str(), "-www", "-quiet", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Wait until the port accepts connections.
    for (int i = 0; i < 100; ++i) {
      // Up to 100 tries with 50 ms between them give the server about five seconds.
      if (testsupport::Listening(port_)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("openssl s_server did not start");
  }
  ~SelfSignedServer() {
    // The guard matters because kill with -1 would signal every process the user may signal.
    // Waiting afterwards reaps the child, so it has ended before its folder is removed.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    // With an error code, a failed removal is not thrown as a filesystem error out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_); }

private:
  std::string folder_;
  int port_ = 0;
  pid_t pid_ = -1;
};

TEST(Tls, SelfSignedCertificateIsRefused) {
  SelfSignedServer server;
  MemoryRecordSource source;
  testing::RecordingFrontEnd front;
  front.url = server.Url();
  // The client's messages go to the recording front end, so the empty list checked at the end
  // shows that no message was shown through it.
  CouchClient client([&front](const std::string& aText) { front.ShowMessage(aText); });
  Converter converter(source, source, client, front);
  const TestOutcome outcome = converter.btTestClick();
  EXPECT_EQ(outcome.end, TestEnd::Failed);
  // rfind with position 0 tests for a prefix only.
  EXPECT_EQ(outcome.error.rfind("REST request failed: ", 0), 0u) << outcome.error;
  // Tells a refusal over the certificate from other failed requests, such as a server that cannot
  // be reached.
  EXPECT_NE(outcome.error.find("certificate"), std::string::npos) << outcome.error;
  EXPECT_TRUE(front.messages.empty());
}

}  // namespace
}  // namespace converter
