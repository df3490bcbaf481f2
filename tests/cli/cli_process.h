// Runs the ostrivel5to6-cli executable (or another program of the project) and collects what it
// printed and its exit status.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace clitest {

struct CliRun {
  int status = -1;  // exit status; 128 + signal number when ended by a signal
  std::string out;
  std::string err;
};

inline std::string ReadWhole(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The null-terminated argument vector of aArgs (which must outlive it).
inline std::vector<char*> ArgumentVector(std::vector<std::string>& aArgs) {
  std::vector<char*> argv;
  for (std::string& arg : aArgs) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// A program started in the background, its output going to files; Wait collects it.
class StartedProcess {
public:
  // Starts aExecutable with aArgs. The environment is the test's own without
  // OSTRIVEL5TO6_PASSWORD, plus aEnvironment ("NAME=value"), which replaces variables of the
  // same names.
  StartedProcess(const std::string& aExecutable, const std::vector<std::string>& aArgs,
                 const std::vector<std::string>& aEnvironment = {}) {
    char pattern[] = "/tmp/nx-cli-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    const std::string outPath = folder_ + "/out", errPath = folder_ + "/err";

    std::vector<std::string> args{aExecutable};
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    std::vector<char*> argv = ArgumentVector(args);

    std::vector<std::string> environment;
    auto replaced = [&aEnvironment](const char* aEntry) {
      for (const std::string& given : aEnvironment) {
        const std::size_t name = given.find('=') + 1;
        if (std::strncmp(aEntry, given.c_str(), name) == 0) return true;
      }
      return false;
    };
    for (char** entry = environ; *entry; ++entry) {
      if (std::strncmp(*entry, "OSTRIVEL5TO6_PASSWORD=", 22) != 0 && !replaced(*entry))
        environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), aEnvironment.begin(), aEnvironment.end());
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned =
        posix_spawn(&pid_, aExecutable.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("could not start " + aExecutable);
  }
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;
  ~StartedProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  pid_t Pid() const { return pid_; }
  void Signal(int aSignal) const { ::kill(pid_, aSignal); }

  // Waits for the program to end and returns its exit status and output.
  CliRun Wait() {
    CliRun run;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadWhole(folder_ + "/out");
    run.err = ReadWhole(folder_ + "/err");
    return run;
  }

private:
  std::string folder_;
  pid_t pid_ = -1;
};

// Runs the program aExecutable with aArgs and waits for it; the environment as StartedProcess
// makes it.
inline CliRun RunProcess(const std::string& aExecutable, const std::vector<std::string>& aArgs,
                         const std::vector<std::string>& aEnvironment = {}) {
  return StartedProcess(aExecutable, aArgs, aEnvironment).Wait();
}

// Runs the ostrivel5to6-cli executable with aArgs, as RunProcess does.
inline CliRun RunCliProcess(const std::vector<std::string>& aArgs,
                            const std::vector<std::string>& aEnvironment = {}) {
  return RunProcess(NX_CLI_EXE, aArgs, aEnvironment);
}

// Runs a copy of the ostrivel5to6-cli executable, placed in aFolder (which everybody may enter),
// with aArgs as a user without privileges: as "nobody" when the test runs as root, which the
// system lets read everything, else as the test's own user. Standard streams as RunProcess.
inline CliRun RunCliUnprivileged(const std::string& aFolder, const std::vector<std::string>& aArgs) {
  const std::string copy = aFolder + "/ostrivel5to6-cli";
  std::filesystem::copy_file(NX_CLI_EXE, copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_exec |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  if (::geteuid() != 0) return RunProcess(copy, aArgs);
  std::vector<std::string> args{"--reuid=65534", "--regid=65534", "--clear-groups", "--", copy};
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  // The leak checker's suppressions may lie where that user may not look; leaks are checked by
  // every other run.
  return RunProcess("/usr/bin/setpriv", args, {"LSAN_OPTIONS=", "ASAN_OPTIONS=detect_leaks=0"});
}

// Runs the ostrivel5to6-cli executable with aArgs and all three standard streams on a new
// pseudo-terminal, in the test's environment. err holds what the terminal received (standard
// output and standard error together); out stays empty.
inline CliRun RunCliOnTerminal(const std::vector<std::string>& aArgs) {
  std::vector<std::string> args{NX_CLI_EXE};
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> argv = ArgumentVector(args);
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  CliRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got > 0)
      run.err.append(buffer, static_cast<std::size_t>(got));
    else if (got < 0 && errno == EINTR)
      continue;
    else
      break;  // EIO once the program has closed its side
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace clitest
