// The export's output: a file, or standard output for "-". Lines are gathered into chunks of
// about a megabyte, and a thread of the output's own writes each chunk while the next one fills,
// so that writing overlaps reading and encoding. At most two chunks exist at a time.
//
// A failed write shows at the next WriteLine or at Flush (std::runtime_error); what was handed
// over before the failure has been passed to the system in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace cli {

class OutputFile {
public:
  // Opens aPath for writing (truncating it), or takes standard output for "-". Throws
  // UsageError when the file cannot be written.
  explicit OutputFile(const std::string& aPath);
  // Writes what is still waiting (ignoring failures) and closes the file.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // aText and a line feed.
  void WriteLine(const std::string& aText);
  // Writes everything given so far and waits for it; throws when any write failed.
  void Flush();

  static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

private:
  // Passes the filling chunk to the writer, once the chunk before it is written.
  void HandOver();
  void WaitUntilWritten(std::unique_lock<std::mutex>& aLock);
  void WriteChunks();

  std::FILE* file_ = nullptr;
  bool owned_ = false;
  std::string filling_;  // the main thread's alone

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string writing_;        // the chunk handed over; the writer's while chunkWaiting_
  bool chunkWaiting_ = false;  // writing_ is to be written
  bool failed_ = false;
  bool stopping_ = false;
  std::thread writer_;  // last: it starts once everything above is ready
};

}  // namespace cli
