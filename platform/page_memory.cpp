#include "platform/page_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace nx::platform {

void* AllocateLargePiece() {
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

void FreeLargePiece(void* aPiece) {
  if (aPiece) munmap(aPiece, kLargePieceBytes);
}

}  // namespace nx::platform
