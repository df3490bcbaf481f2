/*
 * Keeps the owner of a session lock without ever blocking, and a deadline for each thread. Enter
 * tests the refusal flags, then either raises the holder's level or claims a free lock with one
 * compare-and-exchange; each successful Enter needs a Leave on the same thread. The deadline lives
 * in thread-local variables and so needs no lock.
 */
#include "engine/server/nxsrSessionLock.h"

#include "platform/tick_count.h"

namespace nx::server {

namespace {
thread_local bool tlDeadlineSet = false;
thread_local uint64_t tlDeadline = 0;
}  // namespace

uint64_t nxTickCount64() {
  return nx::platform::TickCount64();
}

TnxResult TnxSessionLock::Enter() {
  // The refusals come before the ownership test, so after a cancel request even the holder's
  // nested Enter fails.
  if (engineFatal_ && engineFatal_->load())
    return nxsrSetMessage(kCodeFatalFailure,
                          "A fatal error has occurred. Server operations are suspended until the server is "
                          "restarted. Check exception log at server for further information");
  if (failed_) return nxsrSetMessage(0x2706, "This session has been marked as permanently failed");
  if (cancel_) return nxsrSetMessage(kCodeTimeout, "Processing cancelled");
  const auto self = std::this_thread::get_id();
  if (owner_.load(std::memory_order_acquire) == self) {
    ++count_;
    return 0;
  }
  std::thread::id none{};
  if (!owner_.compare_exchange_strong(none, self, std::memory_order_acquire)) return kCodeIllegalReentry;
  count_ = 1;
  return 0;
}

TnxResult TnxSessionLock::Leave(TnxResult aResult) {
  // Only the holder lowers the count: from level 2 the first Leave keeps the owner, the second
  // frees the lock.
  if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id() && --count_ == 0)
    owner_.store(std::thread::id{}, std::memory_order_release);
  if (aResult == 0 && cancel_)
    return nxsrSetMessage(kCodeTimeout, "Processing cancelled. Operation may have partially or fully succeeded");
  return aResult;
}

bool TnxSessionLock::HeldByCallingThread() const {
  return owner_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

TnxDeadlineScope::TnxDeadlineScope(int64_t aTimeoutMs) {
  if (tlDeadlineSet) return;
  owner_ = true;
  tlDeadlineSet = true;
  // A timeout of 0 or less stores 0 but still counts as set, so a nested scope with 500 ms cannot
  // impose a deadline.
  tlDeadline = aTimeoutMs > 0 ? nxTickCount64() + static_cast<uint64_t>(aTimeoutMs) : 0;
}

TnxDeadlineScope::~TnxDeadlineScope() {
  if (!owner_) return;
  tlDeadlineSet = false;
  tlDeadline = 0;
}

uint64_t TnxDeadlineScope::Deadline() { return tlDeadlineSet ? tlDeadline : 0; }

}  // namespace nx::server
