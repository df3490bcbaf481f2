// The export's output: a file, or standard output for "-", that records become documents in.
// The reading thread only captures each record's field texts (converter::CapturedRecords);
// a thread of the output's own turns each batch of about a megabyte of texts into documents,
// one a line, and writes them while the next batch fills. At most two batches exist at a time,
// and batches never span two tables.
//
// A failed write shows at the next AddRecord or at Flush (std::runtime_error "writing the output
// failed: <the system's reason>"); what was written before the failure was passed to the system
// in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app/converter/captured_records.h"
#include "app/converter/record_source.h"

namespace cli {

class OutputFile {
public:
  // Opens aPath for writing (truncating it), or takes standard output for "-". Throws
  // UsageError, with the system's reason, when the file cannot be written.
  explicit OutputFile(const std::string& aPath);
  // Writes what is still waiting (ignoring failures) and closes the file.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The document of aTable's current record, on a line of its own. Raises what reading a field
  // raises; the record's document is then not written.
  void AddRecord(converter::RecordTable& aTable);
  // Writes everything given so far and waits for it; throws when any write failed.
  void Flush();

  static constexpr std::size_t kBatchTextBytes = std::size_t{1} << 20;

private:
  // Passes the filling batch to the writer, once the batch before it is written.
  void HandOver();
  void WaitUntilWritten(std::unique_lock<std::mutex>& aLock);
  void WriteBatches();

  std::FILE* file_ = nullptr;
  bool owned_ = false;
  converter::CapturedRecords filling_;  // the reading thread's alone

  std::mutex mutex_;
  std::condition_variable changed_;
  converter::CapturedRecords writing_;  // the batch handed over; the writer's while batchWaiting_
  bool batchWaiting_ = false;
  bool failed_ = false;
  int writeError_ = 0;  // the system's reason for the failed write, when it gave one
  bool stopping_ = false;
  std::thread writer_;  // last: it starts once everything above is ready
};

}  // namespace cli
