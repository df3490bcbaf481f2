// The window program itself on a virtual X server (Xvfb): it starts with a data folder, draws
// its window, and quits cleanly, on its own (--screenshot) and when the session ends (SIGTERM).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit/journal_writer.h"
#include "tests/support/scratch_folder_test.h"
#include "tests/window/window_test_support.h"

namespace {

// An X server of its own on a free display, stopped with the object.
class VirtualDisplay {
public:
  VirtualDisplay() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipeFds[0]);
      const std::string fd = std::to_string(pipeFds[1]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string number;
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipeFds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    display_ = ":" + number;
  }
  ~VirtualDisplay() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& Name() const { return display_; }

private:
  pid_t pid_ = -1;
  std::string display_;
};

class WindowProcess : public testsupport::ScratchFolderTest {
protected:
  WindowProcess() : ScratchFolderTest("nx-window-process") {}

  // Starts the window program on aDisplay with aArguments; its output goes to the log file.
  pid_t Start(const std::string& aDisplay, const std::vector<std::string>& aArguments) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("DISPLAY", aDisplay.c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      const int log = ::open(PathOf("window.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(log, 1);
      ::dup2(log, 2);
      std::vector<char*> argv{const_cast<char*>(NX_WINDOW_EXE)};
      for (const std::string& argument : aArguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(NX_WINDOW_EXE, argv.data());
      ::_exit(127);
    }
    return pid;
  }

  // The exit status, or -1 when it ended by a signal or did not end within 60 s.
  static int Wait(pid_t aPid) {
    for (int i = 0; i < 600; ++i) {
      int status = 0;
      if (::waitpid(aPid, &status, WNOHANG) == aPid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(aPid, SIGKILL);
    ::waitpid(aPid, nullptr, 0);
    return -1;
  }

  std::string Log() const {
    std::ifstream in(PathOf("window.log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(WindowProcess, StartsOnAnXServerAndQuitsCleanly) {
  VirtualDisplay display;
  testkit::WriteSampleTable(PathOf("People.nx1"), windowtest::NumberedTable(3));

  // On its own: the window with the folder loaded, saved as a picture, then closed.
  const std::string png = std::string(NX_BINARY_DIR) + "/window-process.png";
  std::filesystem::remove(png);
  const pid_t shot = Start(display.Name(), {"--data-folder", folder_, "--url", "http://127.0.0.1:5984",
                                            "--user", "demo", "--screenshot", png});
  EXPECT_EQ(Wait(shot), 0) << Log();
  const QImage image(QString::fromStdString(png));
  EXPECT_EQ(image.size(), QSize(781, 483));

  // Ended by the session: an incomplete journal shows when the folder was opened (it is
  // discarded then); SIGTERM then closes the window as its close button would.
  testkit::JournalWriter journal(testkit::JournalKind::Commit);
  journal.AddBlock("C:\\Data\\People.nx1", 1, testkit::ReadBlockImage(PathOf("People.nx1"), 1),
                   std::vector<uint8_t>(4096, 0));
  journal.Save(PathOf("20.n$2"), testkit::JournalState::Writing);
  const pid_t window = Start(display.Name(), {"--data-folder", folder_});
  for (int i = 0; i < 600 && std::filesystem::exists(PathOf("20.n$2")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(PathOf("20.n$2"))) << Log();
  ::kill(window, SIGTERM);
  EXPECT_EQ(Wait(window), 0) << Log();
  EXPECT_EQ(Log().find("Sanitizer"), std::string::npos) << Log();
}

}  // namespace
