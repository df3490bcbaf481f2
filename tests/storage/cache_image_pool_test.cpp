// Image memory of the block cache: images never overlap, released images are reused, and free
// pieces go back to the system beyond the keep-free amount. The pieces themselves (some made
// ready ahead by a helper thread) are aligned, zero-filled and never handed out twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/storage/nxsrImagePool.h"
#include "platform/page_memory.h"

namespace storage_test {
namespace {

using nx::storage::TnxImagePool;
using namespace nx::storage;

TEST(CacheImagePool, ImagesAreDisjointReusedAndReturned) {
  struct Case {
    TnxBlockSizeAll size;
    int count;
  };
  for (const Case c : {Case{nxbs4k, 1500}, Case{nxbs64k, 100}}) {
    SCOPED_TRACE(nxBlockSizeBytes[c.size]);
    const uint32_t bytes = nxBlockSizeBytes[c.size];
    constexpr uint64_t kKeep = uint64_t{2} << 20;
    TnxImagePool pool(kKeep);
    std::vector<uint8_t*> images;
    for (int i = 0; i < c.count; ++i) {
      images.push_back(pool.Acquire(c.size));
      std::memset(images.back(), i & 0xFF, bytes);  // every byte writable
    }
    std::vector<uint8_t*> sorted = images;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i) ASSERT_GE(sorted[i] - sorted[i - 1], static_cast<ptrdiff_t>(bytes));
    for (int i = 0; i < c.count; ++i) ASSERT_EQ(images[i][bytes - 1], i & 0xFF);  // nothing overwritten
    EXPECT_GE(pool.SystemBytes(), uint64_t{bytes} * c.count);

    // Release and acquire again: the same memory comes back, nothing new is taken.
    const uint64_t system = pool.SystemBytes();
    for (int i = 0; i < 10; ++i) pool.Release(images[i], c.size);
    for (int i = 0; i < 10; ++i) images[i] = pool.Acquire(c.size);
    EXPECT_LE(pool.SystemBytes(), system);

    // All released: at most the keep-free amount and one piece stay.
    for (uint8_t* image : images) pool.Release(image, c.size);
    EXPECT_LE(pool.SystemBytes(), kKeep + (uint64_t{2} << 20));
    EXPECT_EQ(pool.FreeBytes(), pool.SystemBytes());
    pool.Trim();
    EXPECT_EQ(pool.SystemBytes(), 0u);
    EXPECT_EQ(pool.FreeBytes(), 0u);
  }
}

TEST(CacheImagePool, LargePiecesAreAlignedZeroedAndDistinct) {
  using nx::platform::kLargePieceBytes;
  for (int round = 0; round < 2; ++round) {  // the second round takes pieces made ready meanwhile
    std::vector<uint8_t*> pieces;
    for (int i = 0; i < 6; ++i) {
      auto* piece = static_cast<uint8_t*>(nx::platform::AllocateLargePiece());
      ASSERT_NE(piece, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % kLargePieceBytes, 0u);
      EXPECT_TRUE(std::all_of(piece, piece + kLargePieceBytes, [](uint8_t b) { return b == 0; })) << i;
      std::memset(piece, 0xA0 + i, kLargePieceBytes);
      pieces.push_back(piece);
    }
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(pieces[i][0], 0xA0 + i) << i;  // no piece was handed out twice
      EXPECT_EQ(pieces[i][kLargePieceBytes - 1], 0xA0 + i) << i;
    }
    for (uint8_t* piece : pieces) nx::platform::FreeLargePiece(piece);
  }
}

}  // namespace
}  // namespace storage_test
