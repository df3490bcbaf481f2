// The content portal of a root table: a reader/writer gate over the table's contents.
//
// Cursor steps enter it for reading around every record, count, record-number and BLOB read;
// committing changes enters it for writing. Readers share it; a writer waits until running
// readers have left, and new readers wait while a writer waits or writes (writers take
// precedence). Both sides nest per thread: a thread that already reads, or that holds the
// write side, enters again at once, so an operation that calls other cursor steps (a count by
// iteration, a position keep) never waits on itself. A writer that itself reads gives its
// read places back while it waits and takes them again afterwards. Waits have no time limit.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace nx::server {

class TnxInternalReadWritePortal {
public:
  // Number of reader places; a writer holds all of them.
  static constexpr int32_t kReaderPlaces = 65535;

  TnxInternalReadWritePortal() = default;
  TnxInternalReadWritePortal(const TnxInternalReadWritePortal&) = delete;
  TnxInternalReadWritePortal& operator=(const TnxInternalReadWritePortal&) = delete;

  // Enter / leave for reading. Every BeginRead is matched by one EndRead on the same thread.
  void BeginRead();
  void EndRead();
  // Enter / leave for writing. Every BeginWrite is matched by one EndWrite on the same thread.
  void BeginWrite();
  void EndWrite();

  // Reader places still free (kReaderPlaces when nobody reads or writes).
  int32_t FreePlaces() const;
  // Incremented whenever the write side is released.
  uint64_t Generation() const;

private:
  struct ThreadState {
    uint32_t reads = 0;
    uint32_t writes = 0;
  };
  struct ThreadEntry {
    std::thread::id thread;
    ThreadState state;
  };
  // Entries of threads that neither read nor write are kept while there are no more than this.
  static constexpr std::size_t kKeptIdleStates = 16;

  // The calling thread's entry (lock held): Find answers null when it has none, StateOf makes
  // one. A few threads at most use a table at once, so a list searched from the front beats a
  // hashed map here. Entries move when others are added or removed: look them up again after
  // every wait.
  ThreadEntry* Find(std::thread::id aThread);
  ThreadState& StateOf(std::thread::id aThread);
  void Remove(ThreadEntry* aEntry);

  mutable std::mutex rwpLock;
  std::condition_variable rwpReadEvent;   // readers wait here while a writer is waiting or active
  std::condition_variable rwpWriteEvent;  // writers wait here for the readers to leave
  int32_t rwpPortal = kReaderPlaces;
  std::vector<ThreadEntry> rwpThreadStates;
  std::thread::id rwpWriterID{};
  uint32_t rwpWriterCount = 0;     // writers waiting or writing
  uint64_t rwpGeneration = 0;
};

// Holds the read side of a portal for a scope (none when constructed with no portal).
class TnxPortalReadScope {
public:
  explicit TnxPortalReadScope(TnxInternalReadWritePortal* aPortal) : portal_(aPortal) {
    if (portal_) portal_->BeginRead();
  }
  ~TnxPortalReadScope() {
    if (portal_) portal_->EndRead();
  }
  TnxPortalReadScope(const TnxPortalReadScope&) = delete;
  TnxPortalReadScope& operator=(const TnxPortalReadScope&) = delete;

private:
  TnxInternalReadWritePortal* portal_;
};

}  // namespace nx::server
