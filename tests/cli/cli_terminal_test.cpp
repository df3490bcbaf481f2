// The built command line on a real terminal: the progress line appears when standard error is a
// terminal (here a pseudo-terminal) and nowhere else.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/sample_table.h"
#include "tests/cli/cli_process.h"

namespace clitest {
namespace {

using namespace nx::structure;

// Runs the command line with all three standard streams on a new pseudo-terminal; answers what
// the terminal received and the exit status.
CliRun RunOnTerminal(const std::vector<std::string>& aArgs) {
  std::vector<std::string> args{NX_CLI_EXE};
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  CliRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      run.err.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has closed its side
    }
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

TEST(CliTerminal, ExportDrawsTheProgressLineOnlyOnATerminal) {
  char pattern[] = "/tmp/nx-cli-tty-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  std::filesystem::create_directory(folder + "/data");
  testkit::SampleTable orders;
  orders.fields = {{"Id", nxtInt32}, {"Item", nxtShortString, 20}};
  for (int32_t i = 1; i <= 1200; ++i)
    orders.rows.push_back({testkit::Int32Value(i), testkit::ShortStringValue("item " + std::to_string(i))});
  testkit::WriteSampleTable(folder + "/data/Orders.nx1", orders);
  const std::vector<std::string> args{"export", "--data-folder", folder + "/data", "--output", folder + "/out.jsonl"};

  const CliRun onTerminal = RunOnTerminal(args);
  EXPECT_EQ(onTerminal.status, 0) << onTerminal.err;
  std::string expected;
  for (const char* progress : {"Tables 1/1  Records 0/1200  Orders", "Tables 1/1  Records 500/1200  Orders",
                               "Tables 1/1  Records 1000/1200  Orders", "Tables 1/1  Records 1200/1200  Orders"})
    expected += "\r\033[K" + std::string(progress);
  expected += "\r\033[K";
  EXPECT_EQ(onTerminal.err, expected);
  const std::string documents = ReadWhole(folder + "/out.jsonl");
  EXPECT_EQ(std::count(documents.begin(), documents.end(), '\n'), 1200);

  const CliRun onFile = RunCliProcess(args);
  EXPECT_EQ(onFile.status, 0) << onFile.err;
  EXPECT_EQ(onFile.err, "");
  EXPECT_EQ(ReadWhole(folder + "/out.jsonl"), documents);

  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace clitest
