// Bulk uploads on several connections at once: the run hands over each batch as it is complete
// and goes on reading while up to N requests are under way, one per connection, each on a
// thread of its own. The answers come back in the order the batches were handed over, so that
// the run counts them exactly as it would one after another.
//
// Only Submit, TakeAnswered, Failed and Finish are called, all from the run's thread; the
// connections' threads only post. After a batch got no answer (or status 500 and above), or a
// refusal that every later request would get as well (RefusalLasts), batches not yet begun are
// not sent. Destroying the poster waits for every request under way.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/converter/batch_upload.h"
#include "app/converter/document_server.h"

namespace converter {

class ParallelPoster {
public:
  // Which records a batch holds.
  struct BatchPlace {
    std::size_t table = 0;    // index of the table in the run's summary
    int32_t batch = 0;        // 1 for the table's first batch
    int32_t firstRecord = 0;  // 1-based, within the table
    int32_t lastRecord = 0;
  };

  struct Answer {
    BatchPlace place;
    std::size_t documents = 0;
    bool sent = false;          // false: left unsent after an earlier failure
    BulkOutcome outcome;        // when sent without error
    std::exception_ptr error;   // what UploadBatch threw
  };

  // One thread per connection; every connection uploads to aUrl's database aDBName as
  // UploadBatch does, with aRetry.
  ParallelPoster(std::vector<std::unique_ptr<DocumentServer>> aConnections, std::string aUrl,
                 std::string aDBName, RetryPolicy aRetry = RetryPolicy());
  ~ParallelPoster();
  ParallelPoster(const ParallelPoster&) = delete;
  ParallelPoster& operator=(const ParallelPoster&) = delete;

  std::size_t Connections() const { return threads_.size(); }

  // Waits until a connection is free, then hands it the batch (aDocuments not empty).
  void Submit(const BatchPlace& aPlace, std::vector<std::string> aDocuments);
  // The answers that have come, in the order of Submit, up to the first batch still under way.
  std::vector<Answer> TakeAnswered();
  // True once some batch has failed or was refused for good (its answer may still wait behind
  // earlier ones).
  bool Failed() const { return failed_.load(std::memory_order_acquire); }
  // Waits for every batch under way; returns all answers not yet taken, in order.
  std::vector<Answer> Finish();

private:
  struct Job {
    std::size_t sequence = 0;
    std::vector<std::string> documents;
  };

  void Work(DocumentServer& aConnection);

  std::vector<std::unique_ptr<DocumentServer>> connections_;
  const std::string url_;
  const std::string dbName_;
  const RetryPolicy retry_;

  mutable std::mutex mutex_;
  std::condition_variable jobReady_;   // a job waits, or the poster stops
  std::condition_variable answered_;   // a job has been answered
  std::deque<Job> jobs_;               // handed over, not yet taken by a connection
  std::deque<Answer> answers_;         // from the oldest not yet taken, in order
  std::deque<bool> done_;              // beside answers_: answered
  std::size_t firstSequence_ = 0;      // sequence number of answers_.front()
  std::size_t underWay_ = 0;           // handed over and not yet answered
  std::atomic<bool> failed_{false};
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace converter
