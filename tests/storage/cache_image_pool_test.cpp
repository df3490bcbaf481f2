// Image memory of the block cache: images never overlap, released images are reused, and free
// pieces go back to the system beyond the keep-free amount.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/storage/nxsrImagePool.h"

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

}  // namespace
}  // namespace storage_test
