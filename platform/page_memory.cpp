#include "platform/page_memory.h"

#include <sys/mman.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace nx::platform {

namespace {

void* MapPiece() {
  // Map twice the size and cut the unaligned ends away.
  const size_t mapped = 2 * kLargePieceBytes;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kLargePieceBytes - 1) & ~(uintptr_t{kLargePieceBytes} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + mapped;
  if (end > aligned + kLargePieceBytes) munmap(reinterpret_cast<void*>(aligned + kLargePieceBytes), end - aligned - kLargePieceBytes);
  void* piece = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(piece, kLargePieceBytes, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
#endif
  return piece;
}

// One piece is kept ready ahead of need by a helper thread that maps it and touches every page,
// so that the system clears the pages there rather than in the reader's first copy into them
// (which otherwise is a large part of a cold scan's time). The helper starts with the first
// piece taken and makes the next one ready each time one is taken.
class PieceReserve {
public:
  ~PieceReserve() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (helper_.joinable()) helper_.join();
    if (ready_) munmap(ready_, kLargePieceBytes);
  }

  // The piece made ready, or null when none is ready yet; asks for the next one.
  void* Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!helper_.joinable() && !stopping_) {
      try {
        helper_ = std::thread([this] { Prepare(); });
      } catch (const std::system_error&) {
        return nullptr;  // no helper: every piece is mapped when it is needed
      }
    }
    void* piece = ready_;
    ready_ = nullptr;
    wanted_ = true;
    changed_.notify_all();
    return piece;
  }

private:
  void Prepare() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || (wanted_ && !ready_); });
      if (stopping_) return;
      wanted_ = false;
      lock.unlock();
      void* piece = MapPiece();
      if (piece) {
        auto* bytes = static_cast<volatile unsigned char*>(piece);
        for (size_t at = 0; at < kLargePieceBytes; at += 4096) bytes[at] = 0;
      }
      lock.lock();
      ready_ = piece;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  void* ready_ = nullptr;
  bool wanted_ = false;
  bool stopping_ = false;
  std::thread helper_;
};

PieceReserve& Reserve() {
  static PieceReserve reserve;
  return reserve;
}

}  // namespace

void* AllocateLargePiece() {
  if (void* piece = Reserve().Take()) return piece;
  return MapPiece();
}

void FreeLargePiece(void* aPiece) {
  if (aPiece) munmap(aPiece, kLargePieceBytes);
}

}  // namespace nx::platform
