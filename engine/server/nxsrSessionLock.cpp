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
  if (engineFatal_ && engineFatal_->load())
    return nxsrSetMessage(kCodeFatalFailure,
                          "A fatal error has occurred. Server operations are suspended until the server is "
                          "restarted. Check exception log at server for further information");
  if (failed_) return nxsrSetMessage(0x2706, "This session has been marked as permanently failed");
  if (cancel_) return nxsrSetMessage(kCodeTimeout, "Processing cancelled");
  std::lock_guard lock(mutex_);
  const auto self = std::this_thread::get_id();
  if (count_ > 0 && owner_ != self) return kCodeIllegalReentry;
  owner_ = self;
  ++count_;
  return 0;
}

TnxResult TnxSessionLock::Leave(TnxResult aResult) {
  {
    std::lock_guard lock(mutex_);
    if (count_ > 0 && --count_ == 0) owner_ = {};
  }
  if (aResult == 0 && cancel_)
    return nxsrSetMessage(kCodeTimeout, "Processing cancelled. Operation may have partially or fully succeeded");
  return aResult;
}

bool TnxSessionLock::HeldByCallingThread() const {
  std::lock_guard lock(mutex_);
  return count_ > 0 && owner_ == std::this_thread::get_id();
}

TnxDeadlineScope::TnxDeadlineScope(int64_t aTimeoutMs) {
  if (tlDeadlineSet) return;
  owner_ = true;
  tlDeadlineSet = true;
  tlDeadline = aTimeoutMs > 0 ? nxTickCount64() + static_cast<uint64_t>(aTimeoutMs) : 0;
}

TnxDeadlineScope::~TnxDeadlineScope() {
  if (!owner_) return;
  tlDeadlineSet = false;
  tlDeadline = 0;
}

uint64_t TnxDeadlineScope::Deadline() { return tlDeadlineSet ? tlDeadline : 0; }

}  // namespace nx::server
