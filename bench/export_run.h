// Runs the built ostrivel5to6-cli (NX_CLI_EXE) as a child process for the whole-program
// benchmarks and reports what it cost: the wall time of the run and the child's peak resident
// memory, as the kernel counted it (wait4's ru_maxrss).
//
// The child's standard input and output are /dev/null; its standard error goes to a file whose
// text is returned when the run fails.
//
// A spawned child starts in this process's memory until it execs, and the kernel counts that
// memory's peak into the child's ru_maxrss. So before every spawn this process returns its free
// heap to the system and starts its own peak afresh: the child's figure is then the larger of
// its own peak and this process's resident size at the spawn (spawnerResident, reported beside
// it).
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/memory_status.h"

extern char** environ;

namespace bench {

struct ChildRun {
  int status = -1;              // exit status; 128 + signal number when ended by a signal
  double seconds = 0;           // from the spawn to the end of the wait
  double cpuSeconds = 0;        // the child's user and system time
  uint64_t peakResident = 0;    // bytes
  uint64_t spawnerResident = 0; // bytes of this process at the spawn: the floor of peakResident
  std::string err;              // standard error, read only when status is not 0
};

// Runs NX_CLI_EXE with aArgs, with standard error to aErrorFile. Throws std::runtime_error when
// the child cannot be started.
inline ChildRun RunCli(const std::vector<std::string>& aArgs, const std::string& aErrorFile) {
  std::vector<std::string> args{NX_CLI_EXE};
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, aErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  malloc_trim(0);
  nx::platform::ResetPeakResident();
  const uint64_t spawnerResident = nx::platform::QueryMemoryStatus().processResident;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, NX_CLI_EXE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("could not start " + std::string(NX_CLI_EXE));

  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  }
  ChildRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peakResident = static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
  run.spawnerResident = spawnerResident;
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (run.status != 0) {
    std::ifstream in(aErrorFile);
    std::stringstream text;
    text << in.rdbuf();
    run.err = text.str();
  }
  return run;
}

}  // namespace bench
