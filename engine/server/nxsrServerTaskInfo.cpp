/*
 * Hands the outcome of a record count from the thread that makes it to the threads that wait for
 * it. Finish stores result, count and finished flag under one mutex and then wakes the waiters, so
 * whoever sees the flag reads a matching pair. The counting task's start flag shares that mutex
 * and condition variable, so each wait tests its own flag.
 */
#include "engine/server/nxsrServerTaskInfo.h"

#include <chrono>

namespace nx::server {

bool TnxServerTaskInfo::WaitFor(int64_t aTimeoutMs) const {
  std::unique_lock lock(tiMutex);
  if (aTimeoutMs < 0) {
    tiChanged.wait(lock, [&] { return tiFinished; });
    return true;
  }
  return tiChanged.wait_for(lock, std::chrono::milliseconds(aTimeoutMs), [&] { return tiFinished; });
}

bool TnxServerTaskInfo::Finished() const {
  std::lock_guard lock(tiMutex);
  return tiFinished;
}

TnxResult TnxServerTaskInfo::Result() const {
  std::lock_guard lock(tiMutex);
  return tiResult;
}

uint32_t TnxServerTaskInfo::RecordCount() const {
  std::lock_guard lock(tiMutex);
  return tiCount;
}

void TnxServerTaskInfo::Finish(TnxResult aResult, uint32_t aCount) {
  {
    std::lock_guard lock(tiMutex);
    tiResult = aResult;
    tiCount = aCount;
    tiFinished = true;
  }
  tiChanged.notify_all();
}

TnxServerGetRecCountTaskInfo::TnxServerGetRecCountTaskInfo(TCount aCount) {
  tiThread = std::thread([this, count = std::move(aCount)] {
    auto started = [this] {
      {
        std::lock_guard lock(tiMutex);
        tiStarted = true;
      }
      tiChanged.notify_all();
    };
    uint32_t records = 0;
    const TnxResult result = nxsrGuard([&] { return count(started, records); });
    // Releases WaitForStart when the count failed or raised before calling started; a repeated
    // call leaves the flag as it is.
    started();
    // A failed count reports 0 even if records had already reached, say, 10.
    Finish(result, result == 0 ? records : 0);
  });
}

TnxServerGetRecCountTaskInfo::~TnxServerGetRecCountTaskInfo() { Join(); }

bool TnxServerGetRecCountTaskInfo::WaitForStart(int64_t aTimeoutMs) const {
  std::unique_lock lock(tiMutex);
  // A negative timeout only polls here, unlike in WaitFor.
  return tiChanged.wait_for(lock, std::chrono::milliseconds(aTimeoutMs < 0 ? 0 : aTimeoutMs),
                            [&] { return tiStarted; });
}

void TnxServerGetRecCountTaskInfo::Join() {
  if (tiThread.joinable() && tiThread.get_id() != std::this_thread::get_id()) tiThread.join();
}

}  // namespace nx::server
