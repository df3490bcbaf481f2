/*
 * Cuts block images from large pieces of page memory and reuses them. Acquire takes the last free
 * image of the last available piece of that size and allocates a new piece when there is none;
 * Release finds the owning piece from the image's address. A piece is listed in available_ exactly
 * while it has free images, and freeBytes_ and systemBytes_ must change together with the lists.
 */
#include "engine/storage/nxsrImagePool.h"

#include <algorithm>
#include <new>

#include "platform/page_memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define NX_IMAGES_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NX_IMAGES_ON_HEAP 1
#endif
#endif

namespace nx::storage {

using nx::platform::kLargePieceBytes;

TnxImagePool::TnxImagePool(uint64_t aKeepFreeBytes) : keepFreeBytes_(aKeepFreeBytes) {}

TnxImagePool::~TnxImagePool() {
  for (auto& [key, piece] : pieces_) {
    nx::platform::FreeLargePiece(piece->base);
    delete piece;
  }
}

uint8_t* TnxImagePool::Acquire(TnxBlockSizeAll aSize) {
  // The size indexes both the byte table and the five lists of available_, so it is checked first.
  if (aSize > nxbs64k) throw std::bad_alloc();
#ifdef NX_IMAGES_ON_HEAP
  systemBytes_ += nxBlockSizeBytes[aSize];
  return new uint8_t[nxBlockSizeBytes[aSize]];
#else
  auto& available = available_[aSize];
  if (available.empty()) {
    void* memory = nx::platform::AllocateLargePiece();
    if (!memory) throw std::bad_alloc();
    auto* piece = new Piece{static_cast<uint8_t*>(memory), aSize,
                            static_cast<uint32_t>(kLargePieceBytes / nxBlockSizeBytes[aSize]), {}, true};
    piece->free.reserve(piece->images);
    // Filled from the highest address down, so the images of a new piece are handed out in
    // ascending order.
    for (uint32_t i = piece->images; i-- > 0;) piece->free.push_back(piece->base + size_t{i} * nxBlockSizeBytes[aSize]);
    // Release divides an image address by the piece size to get this key, which works only if
    // every piece starts at a multiple of kLargePieceBytes.
    pieces_.emplace(reinterpret_cast<uintptr_t>(piece->base) / kLargePieceBytes, piece);
    available.push_back(piece);
    systemBytes_ += kLargePieceBytes;
    freeBytes_ += kLargePieceBytes;
  }
  Piece* piece = available.back();
  uint8_t* image = piece->free.back();
  piece->free.pop_back();
  freeBytes_ -= nxBlockSizeBytes[aSize];
  // The exhausted piece is the one at the back, so pop_back removes the right one.
  if (piece->free.empty()) {
    available.pop_back();
    piece->available = false;
  }
  return image;
#endif
}

void TnxImagePool::Release(uint8_t* aImage, TnxBlockSizeAll aSize) {
  if (!aImage) return;
#ifdef NX_IMAGES_ON_HEAP
  systemBytes_ -= nxBlockSizeBytes[aSize];
  delete[] aImage;
#else
  Piece* piece = pieces_.at(reinterpret_cast<uintptr_t>(aImage) / kLargePieceBytes);
  piece->free.push_back(aImage);
  freeBytes_ += nxBlockSizeBytes[aSize];
  if (!piece->available) {
    available_[aSize].push_back(piece);
    piece->available = true;
  }
  // freeBytes_ counts all sizes together, not just this one.
  if (piece->free.size() == piece->images && freeBytes_ > keepFreeBytes_) ReturnPiece(piece);
#endif
}

void TnxImagePool::ReturnPiece(Piece* aPiece) {
  auto& available = available_[aPiece->size];
  available.erase(std::find(available.begin(), available.end(), aPiece));
  pieces_.erase(reinterpret_cast<uintptr_t>(aPiece->base) / kLargePieceBytes);
  nx::platform::FreeLargePiece(aPiece->base);
  systemBytes_ -= kLargePieceBytes;
  freeBytes_ -= kLargePieceBytes;
  delete aPiece;
}

void TnxImagePool::Trim() {
  for (auto& available : available_) {
    // Collected first, because ReturnPiece erases from the list being walked.
    std::vector<Piece*> whollyFree;
    for (Piece* piece : available)
      if (piece->free.size() == piece->images) whollyFree.push_back(piece);
    for (Piece* piece : whollyFree) ReturnPiece(piece);
  }
}

}  // namespace nx::storage
