#include "engine/server/nxsrContentPortal.h"

namespace nx::server {

TnxInternalReadWritePortal::ThreadEntry* TnxInternalReadWritePortal::Find(std::thread::id aThread) {
  for (ThreadEntry& entry : rwpThreadStates)
    if (entry.thread == aThread) return &entry;
  return nullptr;
}

TnxInternalReadWritePortal::ThreadState& TnxInternalReadWritePortal::StateOf(std::thread::id aThread) {
  if (ThreadEntry* entry = Find(aThread)) return entry->state;
  rwpThreadStates.push_back({aThread, {}});
  return rwpThreadStates.back().state;
}

void TnxInternalReadWritePortal::Remove(ThreadEntry* aEntry) {
  *aEntry = rwpThreadStates.back();
  rwpThreadStates.pop_back();
}

void TnxInternalReadWritePortal::BeginRead() {
  std::unique_lock lock(rwpLock);
  const std::thread::id self = std::this_thread::get_id();
  ThreadState& state = StateOf(self);
  if (state.reads > 0 || state.writes > 0) {
    ++state.reads;
    return;
  }
  // Writers take precedence: wait while one waits or writes.
  rwpReadEvent.wait(lock, [&] { return rwpWriterCount == 0; });
  --rwpPortal;
  ++StateOf(self).reads;
}

void TnxInternalReadWritePortal::EndRead() {
  std::lock_guard lock(rwpLock);
  ThreadEntry* entry = Find(std::this_thread::get_id());
  if (!entry || entry->state.reads == 0) return;
  if (--entry->state.reads > 0) return;
  if (entry->state.writes == 0) {
    // An idle entry means "neither reads nor writes"; keeping a few spares the allocation of a
    // new one on every record a cursor reads.
    if (rwpThreadStates.size() > kKeptIdleStates) Remove(entry);
    ++rwpPortal;
    // Only a writer waits for the places to be full again.
    if (rwpPortal == kReaderPlaces && rwpWriterCount > 0) rwpWriteEvent.notify_all();
  }
}

void TnxInternalReadWritePortal::BeginWrite() {
  std::unique_lock lock(rwpLock);
  const std::thread::id self = std::this_thread::get_id();
  ThreadState& state = StateOf(self);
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
  StateOf(self).writes = 1;
}

void TnxInternalReadWritePortal::EndWrite() {
  std::lock_guard lock(rwpLock);
  const std::thread::id self = std::this_thread::get_id();
  ThreadEntry* entry = Find(self);
  if (!entry || entry->state.writes == 0) return;
  if (--entry->state.writes > 0) return;
  rwpWriterID = std::thread::id{};
  --rwpWriterCount;
  ++rwpGeneration;
  // A writer that still reads keeps one read place.
  rwpPortal = entry->state.reads > 0 ? kReaderPlaces - 1 : kReaderPlaces;
  if (entry->state.reads == 0) Remove(entry);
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
