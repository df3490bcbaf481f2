/*
 * Posts batches on one thread per connection and gives the answers back in the order of handing
 * over. Submit queues a job together with an empty answer; a worker takes the job, uploads it
 * without holding the mutex, then fills in the answer found by its sequence number. TakeAnswered
 * removes finished answers from the front. One mutex guards the queues and counters, and after a
 * lasting failure the workers answer further jobs without sending them.
 */
#include "app/converter/parallel_poster.h"

#include <utility>

namespace converter {

ParallelPoster::ParallelPoster(std::vector<std::unique_ptr<DocumentServer>> aConnections,
                               std::string aUrl, std::string aDBName, RetryPolicy aRetry)
    : connections_(std::move(aConnections)),
      url_(std::move(aUrl)),
      dbName_(std::move(aDBName)),
      retry_(std::move(aRetry)) {
  threads_.reserve(connections_.size());
  try {
    for (const auto& connection : connections_) {
      threads_.emplace_back([this, server = connection.get()] { Work(*server); });
    }
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    jobReady_.notify_all();
    // The destructor does not run when the constructor throws, and destroying a joinable thread
    // ends the program, so the threads already started are joined here.
    for (std::thread& thread : threads_) thread.join();
    throw;
  }
}

ParallelPoster::~ParallelPoster() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    answered_.wait(lock, [this] { return underWay_ == 0; });
    stopping_ = true;
  }
  jobReady_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ParallelPoster::Submit(const BatchPlace& aPlace, std::vector<std::string> aDocuments) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A job counts until it is answered, so at most one batch per connection is handed over at a
    // time.
    answered_.wait(lock, [this] { return underWay_ < threads_.size(); });
    Answer answer;
    answer.place = aPlace;
    answer.documents = aDocuments.size();
    answers_.push_back(std::move(answer));
    done_.push_back(false);
    // With three answers taken and two held, firstSequence_ is 3 and the new answer makes the size
    // 3, so the job gets 5; the worker later finds its answer at index 5 - 3 = 2.
    jobs_.push_back(Job{firstSequence_ + answers_.size() - 1, std::move(aDocuments)});
    ++underWay_;
  }
  jobReady_.notify_one();
}

std::vector<ParallelPoster::Answer> ParallelPoster::TakeAnswered() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Answer> taken;
  while (!answers_.empty() && done_.front()) {
    taken.push_back(std::move(answers_.front()));
    answers_.pop_front();
    done_.pop_front();
    ++firstSequence_;
  }
  return taken;
}

std::vector<ParallelPoster::Answer> ParallelPoster::Finish() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    answered_.wait(lock, [this] { return underWay_ == 0; });
  }
  return TakeAnswered();
}

void ParallelPoster::Work(DocumentServer& aConnection) {
  for (;;) {
    Job job;
    bool send = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      jobReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Only an empty queue ends the thread, so jobs still queued at a stop are worked off first.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      send = !failed_.load(std::memory_order_relaxed);
    }
    BulkOutcome outcome;
    std::exception_ptr error;
    if (send) {
      // An exception leaving a thread's function would end the program, so it is carried to the
      // run in the answer.
      try {
        outcome = UploadBatch(aConnection, url_, dbName_, job.documents, retry_);
      } catch (...) {
        error = std::current_exception();
      }
    }
    job.documents = std::vector<std::string>();  // the texts are not needed any more
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A refusal that every later request would get as well stops the sending too.
      if (error || RefusalLasts(outcome.refusedStatus))
        failed_.store(true, std::memory_order_release);
      Answer& answer = answers_[job.sequence - firstSequence_];
      answer.sent = send;
      answer.outcome = std::move(outcome);
      // Moved, so that the exception is owned by the answer alone and this thread keeps no
      // reference to it.
      answer.error = std::move(error);
      done_[job.sequence - firstSequence_] = true;
      --underWay_;
    }
    answered_.notify_all();
  }
}

}  // namespace converter
