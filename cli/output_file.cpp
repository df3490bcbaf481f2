/*
 * Moves records to the output through two buffers and one writer thread. AddRecord fills filling_
 * without locking; HandOver swaps it with the emptied writing_ and raises batchWaiting_;
 * WriteBatches formats and writes that batch, then lowers the flag. Both sides wait on changed_
 * under mutex_, and the reading thread blocks when the writer is a whole batch behind.
 */
#include "cli/output_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "cli/cli_context.h"

namespace cli {

namespace {

void RaiseWriteFailure(int aError) {
  throw std::runtime_error(std::string("writing the output failed") +
                           (aError != 0 ? std::string(": ") + std::strerror(aError) : ""));
}

}  // namespace

OutputFile::OutputFile(const std::string& aPath) {
  if (aPath == "-") {
    file_ = stdout;
  } else {
    file_ = std::fopen(aPath.c_str(), "wb");
    if (!file_) {
      throw UsageError("cannot write the output file " + aPath + ": " + std::strerror(errno));
    }
    owned_ = true;
  }
  // Documents are written a batch at a time, so the C library's own buffer would only copy
  // them once more.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  // Started last, with file_ set: a constructor that throws above leaves no thread to join.
  writer_ = std::thread([this] { WriteBatches(); });
}

OutputFile::~OutputFile() {
  // HandOver throws after a failed write, but the thread must still be joined: destroying a
  // joinable std::thread ends the process.
  try {
    HandOver();
  } catch (const std::exception&) {
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
  if (owned_) std::fclose(file_);
  else std::fflush(file_);
}

void OutputFile::AddRecord(converter::RecordTable& aTable) {
  if (filling_.Records() == 0 || filling_.TableName() != aTable.TableName()) {
    if (filling_.Records() > 0) HandOver();
    filling_.Begin(aTable);
  }
  filling_.Capture(aTable);
  if (filling_.TextBytes() >= kBatchTextBytes) HandOver();
}

void OutputFile::Flush() {
  HandOver();
  std::unique_lock<std::mutex> lock(mutex_);
  WaitUntilWritten(lock);
  if (failed_) RaiseWriteFailure(writeError_);
  if (std::fflush(file_) != 0) RaiseWriteFailure(errno);
}

void OutputFile::WaitUntilWritten(std::unique_lock<std::mutex>& aLock) {
  changed_.wait(aLock, [this] { return !batchWaiting_; });
}

void OutputFile::HandOver() {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitUntilWritten(lock);
  if (failed_) RaiseWriteFailure(writeError_);
  if (filling_.Records() == 0) return;
  std::swap(filling_, writing_);  // the writer emptied writing_, which keeps its room
  batchWaiting_ = true;
  lock.unlock();
  changed_.notify_all();
}

void OutputFile::WriteBatches() {
  std::string documents;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return batchWaiting_ || stopping_; });
    // Tested before stopping_, so a batch handed over by the destructor is still written before
    // the thread ends.
    if (!batchWaiting_) return;
    // Formatting and writing run unlocked; batchWaiting_ stays true meanwhile, which keeps
    // HandOver from touching writing_.
    lock.unlock();
    bool written = false;
    int error = 0;
    try {
      documents.clear();
      writing_.AppendDocumentLines(documents);
      written = std::fwrite(documents.data(), 1, documents.size(), file_) == documents.size();
      if (!written) error = errno;
    } catch (const std::exception&) {
      // No memory for the documents: reported as a failed write.
    }
    lock.lock();
    if (!written) {
      failed_ = true;
      // Stays 0 after an exception, and RaiseWriteFailure then leaves out the reason.
      writeError_ = error;
    }
    writing_.Clear();
    batchWaiting_ = false;
    changed_.notify_all();
  }
}

}  // namespace cli
