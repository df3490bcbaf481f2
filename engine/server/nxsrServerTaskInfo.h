// Tasks of a cursor that answer later: the asynchronous record counts.
//
// A count that needs no walk over the records is answered at once in a finished
// TnxServerDoNothingTaskInfo. A count that walks the records runs in a
// TnxServerGetRecCountTaskInfo on a thread of its own (the task thread), which holds the
// session lock while it counts. The task object is shared by the cursor and the caller; the
// caller waits for it (WaitFor) and then reads Result() and RecordCount(). Freeing the task's
// last owner waits for its thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/server/nxsrErrors.h"

namespace nx::server {

class TnxServerTaskInfo {
public:
  virtual ~TnxServerTaskInfo() = default;
  TnxServerTaskInfo(const TnxServerTaskInfo&) = delete;
  TnxServerTaskInfo& operator=(const TnxServerTaskInfo&) = delete;

  virtual const char* ClassName() const = 0;
  // Waits up to aTimeoutMs milliseconds (negative: without limit) for the task to finish;
  // true when it has finished.
  bool WaitFor(int64_t aTimeoutMs) const;
  bool Finished() const;
  // The task's answer and its count; meaningful once finished (0 and 0 before).
  TnxResult Result() const;
  uint32_t RecordCount() const;

protected:
  TnxServerTaskInfo() = default;
  void Finish(TnxResult aResult, uint32_t aCount);

  mutable std::mutex tiMutex;
  mutable std::condition_variable tiChanged;

private:
  bool tiFinished = false;
  TnxResult tiResult = 0;
  uint32_t tiCount = 0;
};

// A task finished when made.
class TnxServerDoNothingTaskInfo final : public TnxServerTaskInfo {
public:
  TnxServerDoNothingTaskInfo(TnxResult aResult, uint32_t aCount) { Finish(aResult, aCount); }
  const char* ClassName() const override { return "TnxServerDoNothingTaskInfo"; }
};

// A count running on its own thread. aCount is called on that thread; it calls aStarted once
// it is ready to be waited for (after taking what it holds while it counts), and its answer
// and count finish the task. A count that raises finishes the task with the converted code.
class TnxServerGetRecCountTaskInfo final : public TnxServerTaskInfo {
public:
  using TCount = std::function<TnxResult(const std::function<void()>& aStarted, uint32_t& aCount)>;
  explicit TnxServerGetRecCountTaskInfo(TCount aCount);
  // Waits for the thread.
  ~TnxServerGetRecCountTaskInfo() override;
  const char* ClassName() const override { return "TnxServerGetRecCountTaskInfo"; }

  // Waits up to aTimeoutMs milliseconds for the count to start; true when it has started (or
  // already finished).
  bool WaitForStart(int64_t aTimeoutMs) const;
  // Waits for the thread to end (a no-op once joined or when called on the task thread).
  void Join();

private:
  bool tiStarted = false;
  std::thread tiThread;
};

}  // namespace nx::server
