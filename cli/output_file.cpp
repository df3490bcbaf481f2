#include "cli/output_file.h"

#include <stdexcept>
#include <utility>

#include "cli/cli_context.h"

namespace cli {

namespace {

void RaiseWriteFailure() { throw std::runtime_error("writing the output failed"); }

}  // namespace

OutputFile::OutputFile(const std::string& aPath) {
  if (aPath == "-") {
    file_ = stdout;
  } else {
    file_ = std::fopen(aPath.c_str(), "wb");
    if (!file_) throw UsageError("the output file " + aPath + " cannot be written");
    owned_ = true;
  }
  // Chunks are written whole, so the C library's own buffer would only copy them once more.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  // Room for a chunk and the line that ends it, so that neither string grows while in use.
  filling_.reserve(kChunkBytes + 64 * 1024);
  writing_.reserve(kChunkBytes + 64 * 1024);
  writer_ = std::thread([this] { WriteChunks(); });
}

OutputFile::~OutputFile() {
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

void OutputFile::WriteLine(const std::string& aText) {
  filling_.append(aText);
  filling_.push_back('\n');
  if (filling_.size() >= kChunkBytes) HandOver();
}

void OutputFile::Flush() {
  HandOver();
  std::unique_lock<std::mutex> lock(mutex_);
  WaitUntilWritten(lock);
  if (failed_) RaiseWriteFailure();
  if (std::fflush(file_) != 0) RaiseWriteFailure();
}

void OutputFile::WaitUntilWritten(std::unique_lock<std::mutex>& aLock) {
  changed_.wait(aLock, [this] { return !chunkWaiting_; });
}

void OutputFile::HandOver() {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitUntilWritten(lock);
  if (failed_) RaiseWriteFailure();
  if (filling_.empty()) return;
  std::swap(filling_, writing_);  // writing_ was emptied by the writer and keeps its room
  chunkWaiting_ = true;
  lock.unlock();
  changed_.notify_all();
}

void OutputFile::WriteChunks() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return chunkWaiting_ || stopping_; });
    if (!chunkWaiting_) return;
    lock.unlock();
    const bool written = std::fwrite(writing_.data(), 1, writing_.size(), file_) == writing_.size();
    lock.lock();
    if (!written) failed_ = true;
    writing_.clear();
    chunkWaiting_ = false;
    changed_.notify_all();
  }
}

}  // namespace cli
