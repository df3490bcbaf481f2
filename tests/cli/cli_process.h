// Runs the ostrivel5to6-cli executable (or another program of the project) and collects what it
// printed and its exit status.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs the program aExecutable with aArgs. The environment is the test's own without
// OSTRIVEL5TO6_PASSWORD, plus aEnvironment ("NAME=value").
inline CliRun RunProcess(const std::string& aExecutable, const std::vector<std::string>& aArgs,
                         const std::vector<std::string>& aEnvironment = {}) {
  char pattern[] = "/tmp/nx-cli-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  const std::string folder = pattern;
  const std::string outPath = folder + "/out", errPath = folder + "/err";

  std::vector<std::string> args{aExecutable};
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "OSTRIVEL5TO6_PASSWORD=", 22) != 0) environment.emplace_back(*entry);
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
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, aExecutable.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("could not start " + aExecutable);

  CliRun run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadWhole(outPath);
  run.err = ReadWhole(errPath);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return run;
}

// Runs the ostrivel5to6-cli executable with aArgs, as RunProcess does.
inline CliRun RunCliProcess(const std::vector<std::string>& aArgs,
                            const std::vector<std::string>& aEnvironment = {}) {
  return RunProcess(NX_CLI_EXE, aArgs, aEnvironment);
}

}  // namespace clitest
