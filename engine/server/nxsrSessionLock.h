// The session lock and the calling thread's deadline.
//
// Every session has one lock shared by its databases and cursors. It is re-entrant for the
// thread that holds it; another thread that tries to take it while it is held does not wait but
// fails at once with 0x2107. The lock also refuses entry once the engine is fatally failed
// (0x3C53), the session is permanently failed (0x2706) or asked to cancel (0x3C65).
//
// The deadline is per thread: the outermost public operation sets it from its object's timeout
// (0 = none) and clears it when it returns; nested operations keep the outer one.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/server/nxsrErrors.h"

namespace nx::server {

inline constexpr TnxResult kCodeIllegalReentry = 0x2107;
inline constexpr TnxResult kCodeFatalFailure = 0x3C53;
inline constexpr TnxResult kCodeTimeout = 0x3C65;

// Milliseconds of a monotonic clock.
uint64_t nxTickCount64();

class TnxSessionLock {
public:
  explicit TnxSessionLock(const std::atomic<bool>* aEngineFatal = nullptr) : engineFatal_(aEngineFatal) {}
  TnxSessionLock(const TnxSessionLock&) = delete;
  TnxSessionLock& operator=(const TnxSessionLock&) = delete;

  // 0 when taken (count raised), else the refusal code with its detail stored.
  TnxResult Enter();
  // Gives one level back. aResult is the operation's result; after a cancel request a
  // successful result becomes 0x3C65 ("Processing cancelled. Operation may have ...").
  TnxResult Leave(TnxResult aResult);

  void MarkPermanentlyFailed() { failed_ = true; }
  void RequestCancel() { cancel_ = true; }
  void ClearCancel() { cancel_ = false; }
  bool HeldByCallingThread() const;

private:
  // The holder is claimed and given up with one atomic step each (no mutex: every cursor call
  // passes here); the level count is touched only by the holder.
  std::atomic<std::thread::id> owner_{};
  uint32_t count_ = 0;
  const std::atomic<bool>* engineFatal_;
  std::atomic<bool> failed_{false};
  std::atomic<bool> cancel_{false};
};

// Takes a session lock for a scope; Result() is 0 when it was taken.
class TnxSessionLockScope {
public:
  explicit TnxSessionLockScope(TnxSessionLock& aLock) : lock_(aLock), result_(aLock.Enter()) {}
  ~TnxSessionLockScope() {
    if (result_ == 0) lock_.Leave(0);
  }
  TnxSessionLockScope(const TnxSessionLockScope&) = delete;
  TnxSessionLockScope& operator=(const TnxSessionLockScope&) = delete;
  TnxResult Result() const { return result_; }
  // Leaves now and maps the operation's result (see TnxSessionLock::Leave).
  TnxResult Finish(TnxResult aResult) {
    if (result_ != 0) return result_;
    result_ = 1;  // released
    return lock_.Leave(aResult);
  }

private:
  TnxSessionLock& lock_;
  TnxResult result_;
};

// Sets the calling thread's deadline from aTimeoutMs unless an outer scope already did.
class TnxDeadlineScope {
public:
  explicit TnxDeadlineScope(int64_t aTimeoutMs);
  ~TnxDeadlineScope();
  TnxDeadlineScope(const TnxDeadlineScope&) = delete;
  TnxDeadlineScope& operator=(const TnxDeadlineScope&) = delete;

  // The thread's deadline in nxTickCount64 milliseconds; 0 = none.
  static uint64_t Deadline();

private:
  bool owner_ = false;
};

}  // namespace nx::server
