#include "engine/server/nxsrContentPortal.h"

namespace nx::server {

void TnxInternalReadWritePortal::BeginRead() {
  std::unique_lock lock(rwpLock);
  ThreadState& state = rwpThreadStates[std::this_thread::get_id()];
  if (state.reads > 0 || state.writes > 0) {
    ++state.reads;
    return;
  }
  // Writers take precedence: wait while one waits or writes.
  rwpReadEvent.wait(lock, [&] { return rwpWriterCount == 0; });
  --rwpPortal;
  ++rwpThreadStates[std::this_thread::get_id()].reads;
}

void TnxInternalReadWritePortal::EndRead() {
  std::lock_guard lock(rwpLock);
  auto it = rwpThreadStates.find(std::this_thread::get_id());
  if (it == rwpThreadStates.end() || it->second.reads == 0) return;
  if (--it->second.reads > 0) return;
  if (it->second.writes == 0) {
    // An idle entry means "neither reads nor writes"; keeping a few spares the allocation of a
    // new one on every record a cursor reads.
    if (rwpThreadStates.size() > kKeptIdleStates) rwpThreadStates.erase(it);
    ++rwpPortal;
    if (rwpPortal == kReaderPlaces) rwpWriteEvent.notify_all();
  }
}

void TnxInternalReadWritePortal::BeginWrite() {
  std::unique_lock lock(rwpLock);
  const std::thread::id self = std::this_thread::get_id();
  ThreadState& state = rwpThreadStates[self];
  if (state.writes > 0) {
    ++state.writes;
    return;
  }
  ++rwpWriterCount;
  // The writer's own read places are given back while it waits.
  const uint32_t ownReads = state.reads;
  if (ownReads > 0) {
    ++rwpPortal;
    if (rwpPortal == kReaderPlaces) rwpWriteEvent.notify_all();
  }
  rwpWriteEvent.wait(lock, [&] { return rwpPortal == kReaderPlaces && rwpWriterID == std::thread::id{}; });
  rwpPortal = 0;
  rwpWriterID = self;
  rwpThreadStates[self].writes = 1;
}

void TnxInternalReadWritePortal::EndWrite() {
  std::lock_guard lock(rwpLock);
  const std::thread::id self = std::this_thread::get_id();
  auto it = rwpThreadStates.find(self);
  if (it == rwpThreadStates.end() || it->second.writes == 0) return;
  if (--it->second.writes > 0) return;
  rwpWriterID = std::thread::id{};
  --rwpWriterCount;
  ++rwpGeneration;
  // A writer that still reads keeps one read place.
  rwpPortal = it->second.reads > 0 ? kReaderPlaces - 1 : kReaderPlaces;
  if (it->second.reads == 0) rwpThreadStates.erase(it);
  rwpReadEvent.notify_all();
  rwpWriteEvent.notify_all();
}

int32_t TnxInternalReadWritePortal::FreePlaces() const {
  std::lock_guard lock(rwpLock);
  return rwpPortal;
}

uint64_t TnxInternalReadWritePortal::Generation() const {
  std::lock_guard lock(rwpLock);
  return rwpGeneration;
}

}  // namespace nx::server
