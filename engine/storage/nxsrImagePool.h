// TnxImagePool: the memory behind the block cache's images. Images of one block size are cut
// from 2 MB pieces of page memory (nx::platform::AllocateLargePiece), so that a scan faults
// its images in by large pages rather than page by page; released images are kept and handed
// out again, and a piece whose images are all free goes back to the system once more than the
// pool's keep-free amount is free.
//
// Not thread-safe: the buffer manager calls it under its lock. Images are not zero-filled.
// Under the address sanitizer every image is a heap allocation of its own, so that a read past
// an image is caught.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/storage/nxsrBlockGeometry.h"

namespace nx::storage {

class TnxImagePool {
public:
  // aKeepFreeBytes: free image bytes kept for reuse before wholly free pieces are returned.
  explicit TnxImagePool(uint64_t aKeepFreeBytes);
  // Returns every piece; images still handed out become invalid.
  ~TnxImagePool();
  TnxImagePool(const TnxImagePool&) = delete;
  TnxImagePool& operator=(const TnxImagePool&) = delete;

  // An image of a file block size (nxbs4k..nxbs64k), valid until released. Raises
  // std::bad_alloc when the system has no memory.
  uint8_t* Acquire(TnxBlockSizeAll aSize);
  // Takes back an image of aSize from Acquire.
  void Release(uint8_t* aImage, TnxBlockSizeAll aSize);
  // Returns every wholly free piece to the system.
  void Trim();

  uint64_t FreeBytes() const { return freeBytes_; }
  // Bytes taken from the system (pieces, or single images under the sanitizer).
  uint64_t SystemBytes() const { return systemBytes_; }

private:
  struct Piece {
    uint8_t* base;
    TnxBlockSizeAll size;
    uint32_t images;
    std::vector<uint8_t*> free;
    bool available = false;  // in available_[size]
  };
  void ReturnPiece(Piece* aPiece);

  uint64_t keepFreeBytes_;
  uint64_t freeBytes_ = 0;
  uint64_t systemBytes_ = 0;
  std::unordered_map<uintptr_t, Piece*> pieces_;     // by base address / piece size
  std::array<std::vector<Piece*>, 5> available_;     // pieces with free images, per size
};

}  // namespace nx::storage
