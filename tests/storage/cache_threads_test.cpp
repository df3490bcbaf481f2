// Two threads reading one table through a cache far smaller than the table, while a third runs
// forced passes and a memory emergency comes and goes: every fetched image must hold its own
// block's bytes for as long as it is held.
#include <thread>

#include "cache_fixture.h"

namespace storage_test {
namespace {

TEST_F(CacheTest, TwoReadersStayCorrectUnderEviction) {
  constexpr TnxBlockNumber kBlocks = 60;
  manager_.SetMemoryProbe([this] {
    nx::platform::MemoryPressure pressure;
    pressure.physicalShort = physicalShort_.load();
    return pressure;
  });
  manager_.SetMaxRAM(1);
  auto file = OpenBlockFile("Shared.nx1", nxbs64k, kBlocks);
  TnxBlockAccess access(*file, nullptr, "Shared", 0);

  std::atomic<int> wrong{0}, errors{0}, readersDone{0};
  auto reader = [&](bool aAscending) {
    try {
      for (int scan = 0; scan < 6; ++scan) {
        FetchedBlock previous;  // two blocks held at a time, one of them older
        for (TnxBlockNumber i = 1; i < kBlocks; ++i) {
          const TnxBlockNumber n = aAscending ? i : kBlocks - i;
          FetchedBlock block = access.GetBlock(n, 0);
          if (!HoldsDataBlock(block, nxbs64k, n)) ++wrong;
          if (previous && !HoldsDataBlock(previous, nxbs64k, previous.BlockNumber())) ++wrong;
          previous = std::move(block);
        }
      }
    } catch (...) {
      ++errors;
    }
    ++readersDone;
  };
  std::thread up(reader, true), down(reader, false);
  std::thread squeezer([&] {
    for (int round = 0; readersDone.load() < 2; ++round) {
      physicalShort_ = round % 8 < 2;
      manager_.bmRemoveExcessBlocks(true, physicalShort_.load());
      std::this_thread::yield();
    }
    physicalShort_ = false;
  });
  up.join();
  down.join();
  squeezer.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(errors.load(), 0);
  manager_.bmRemoveExcessBlocks(true, false);
  EXPECT_LE(manager_.CachedImageBytes(), uint64_t{1} << 20);
  EXPECT_GT(manager_.EvictedImages(), 0);
  for (TnxReadOnlyBlock* block = file->fiBlockListHead; block; block = block->robFileNext)
    EXPECT_EQ(block->robRefCount.load(), 0) << block->robBlockNum;
  manager_.RemoveFile(*file);
}

}  // namespace
}  // namespace storage_test
