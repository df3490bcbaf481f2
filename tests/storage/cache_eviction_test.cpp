// Eviction from the block cache: a scan larger than the limit stays within it, drops the least
// recently used images first and never writes to the file; held blocks survive every pass;
// the failure mark and the time budget throttle unforced passes; targets drift on promotions.
#include <algorithm>
#include <numeric>

#include "cache_fixture.h"
#include "engine/storage/nxsrFileHeaderAccess.h"
#include "testkit/record_static_writer.h"
#include "testkit/table_writer.h"

namespace storage_test {
namespace {

constexpr uint64_t kOneMegabyte = 1 << 20;

// With MaxRAM 1 the cache holds 256 pages: sixteen 64 KB images, block 0 being one of them.
constexpr uint32_t kImagesInOneMegabyte = 16;

std::vector<TnxBlockNumber> Sorted(std::vector<TnxBlockNumber> aNumbers) {
  std::sort(aNumbers.begin(), aNumbers.end());
  return aNumbers;
}

std::vector<TnxBlockNumber> Range(TnxBlockNumber aFirst, TnxBlockNumber aLast) {
  std::vector<TnxBlockNumber> numbers(aLast - aFirst + 1);
  std::iota(numbers.begin(), numbers.end(), aFirst);
  return numbers;
}

TEST_F(CacheTest, ScanOfATableSixTimesTheLimitStaysWithinItAndLeavesTheFileAlone) {
  RegisterFileHeaderFormats();
  TnxBaseFile::InstallHeaderReader(&ReadFileHeader);  // the fixture installed its own
  testkit::TableOptions options;
  options.blockSize = 8192;
  testkit::TableWriter table(options);
  testkit::StaticRecordWriter records(table, 200, 3);
  std::vector<uint8_t> record(200);
  for (uint32_t i = 0; i < 32000; ++i) {
    for (size_t k = 0; k < record.size(); ++k) record[k] = static_cast<uint8_t>(i * 7 + k);
    records.Add(record);
  }
  const std::vector<uint8_t> image = table.Image();
  const std::string path = PathOf("Orders.nx1");
  table.Save(path);
  const uint32_t blocks = table.UsedBlocks();
  ASSERT_GT(uint64_t{blocks} * 8192, 6 * kOneMegabyte);
  const FileState before = StateOf(path);

  manager_.SetMaxRAM(1);
  auto file = TnxBaseFile::Alloc(true, path, &manager_);
  file->OpenFile(omReadOnly, smShared, false, false);
  {
    FetchedBlock header;
    bool readOnly = false;
    ASSERT_EQ(manager_.AddFile(*file, {}, header, readOnly), 0u);
  }
  TnxBlockAccess access(*file, nullptr, "Orders", 0);
  uint64_t peak = 0;
  int mismatches = 0;
  constexpr int kScans = 3;
  for (int scan = 0; scan < kScans; ++scan)
    for (TnxBlockNumber n = 1; n < blocks; ++n) {
      FetchedBlock block = access.GetBlock(n, 0);
      mismatches += std::memcmp(block.Data(), image.data() + size_t{n} * 8192, 8192) != 0;
      peak = std::max(peak, manager_.CachedImageBytes());
    }
  EXPECT_EQ(mismatches, 0);
  EXPECT_LE(peak, kOneMegabyte);
  // 128 images of 8 KB fit; block 0 is one of them, the rest are the most recent blocks of the
  // scan, oldest first.
  std::vector<TnxBlockNumber> expected = Range(blocks - 127, blocks - 1);
  expected.insert(expected.begin(), 0);
  EXPECT_EQ(Cached(*file), expected);
  // Every scan read the whole table again, since it could not stay cached.
  EXPECT_EQ(manager_.BlocksRead(), 1 + kScans * int64_t{blocks - 1});
  EXPECT_EQ(manager_.EvictedImages(), kScans * int64_t{blocks - 1} - 127);

  manager_.RemoveFile(*file);
  file->CloseFile();
  EXPECT_EQ(manager_.CachedImageBytes(), 0u);
  EXPECT_TRUE(StateOf(path) == before);
}

TEST_F(CacheTest, LeastRecentlyUsedImageGoesFirst) {
  manager_.SetMaxRAM(1);
  auto file = OpenBlockFile("Lru.nx1", nxbs64k, 40);
  TnxBlockAccess access(*file, nullptr, "Lru", 0);
  for (TnxBlockNumber n = 1; n < kImagesInOneMegabyte; ++n) access.GetBlock(n, 0);
  std::vector<TnxBlockNumber> expected = Range(0, kImagesInOneMegabyte - 1);
  EXPECT_EQ(Cached(*file), expected);  // exactly at the limit: nothing dropped

  // A hit moves block 1 to the recent end, so block 2 is the one the next load displaces;
  // block 0 stays with its file.
  EXPECT_TRUE(HoldsDataBlock(access.GetBlock(1, 0), nxbs64k, 1));
  EXPECT_TRUE(HoldsDataBlock(access.GetBlock(16, 0), nxbs64k, 16));
  expected = Range(3, 15);
  expected.insert(expected.begin(), 0);
  expected.push_back(1);
  expected.push_back(16);
  EXPECT_EQ(Cached(*file), expected);
  EXPECT_EQ(manager_.BlocksRead(), 17);

  // Hits never reach the top of the counter: the frequently used queue stays empty.
  for (int i = 0; i < 100; ++i) access.GetBlock(16, 0);
  EXPECT_TRUE(manager_.UsedOrder(*file, cbsMapped, 1).empty());
  EXPECT_EQ(manager_.Queue(cbsMapped, 1).usedPages, 0u);
  manager_.RemoveFile(*file);
}

TEST_F(CacheTest, HeldBlockIsNeverEvictedEvenByForcedPasses) {
  ControlTimeAndMemory();
  manager_.SetMaxRAM(1);
  auto file = OpenBlockFile("Held.nx1", nxbs64k, 40);
  TnxBlockAccess access(*file, nullptr, "Held", 0);
  FetchedBlock held = access.GetBlock(5, 0);
  const uint8_t* heldImage = held.Data();
  for (int scan = 0; scan < 2; ++scan)
    for (TnxBlockNumber n = 1; n < 40; ++n) ASSERT_TRUE(HoldsDataBlock(access.GetBlock(n, 0), nxbs64k, n));
  EXPECT_EQ(held.Data(), heldImage);
  EXPECT_TRUE(HoldsDataBlock(held, nxbs64k, 5));
  EXPECT_LE(manager_.CachedImageBytes(), kOneMegabyte);

  // A memory emergency: every pass is forced and drops all that nobody holds.
  physicalShort_ = true;
  ticks_ += TnxBufferManager::kPressureProbeMs;
  manager_.bmRemoveExcessBlocks(true, true);
  EXPECT_EQ(Sorted(Cached(*file)), (std::vector<TnxBlockNumber>{0, 5}));
  {
    FetchedBlock other = access.GetBlock(7, 0);
    EXPECT_EQ(Sorted(Cached(*file)), (std::vector<TnxBlockNumber>{0, 5, 7}));
    EXPECT_TRUE(HoldsDataBlock(other, nxbs64k, 7));
  }
  EXPECT_TRUE(HoldsDataBlock(access.GetBlock(8, 0), nxbs64k, 8));
  EXPECT_EQ(Sorted(Cached(*file)), (std::vector<TnxBlockNumber>{0, 5, 8}));
  EXPECT_EQ(held.Data(), heldImage);
  EXPECT_TRUE(HoldsDataBlock(held, nxbs64k, 5));

  held.Release();
  manager_.bmRemoveExcessBlocks(true, true);
  EXPECT_EQ(Cached(*file), (std::vector<TnxBlockNumber>{0}));
  EXPECT_EQ(manager_.CachedBlockCount(), 1u);
  physicalShort_ = false;
  manager_.RemoveFile(*file);
}

TEST_F(CacheTest, FailedPassPausesUnforcedPassesForASecond) {
  ControlTimeAndMemory();
  manager_.SetMaxRAM(1);
  auto file = OpenBlockFile("Pause.nx1", nxbs64k, 40);
  TnxBlockAccess access(*file, nullptr, "Pause", 0);
  {
    // Seventeen held images: over the limit with nothing to drop.
    TnxReleaseList held;
    for (TnxBlockNumber n = 1; n <= kImagesInOneMegabyte + 1; ++n) held.push_back(access.GetBlock(n, 0));
    EXPECT_EQ(manager_.LastCheckFailed(cbsMapped), 1000u);
  }
  struct Step {
    uint32_t tick;
    TnxBlockNumber fetch;
    size_t cached;        // block objects afterwards
    uint32_t failedMark;  // afterwards
  };
  const Step steps[] = {
      {1500, 20, 19, 1000},   // skipped: the mark is 500 ms old
      {2000, 21, 20, 1000},   // skipped: 1000 ms old
      {2001, 22, 16, 0},      // runs, drops the oldest, clears the mark
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.tick);
    ticks_ = step.tick;
    EXPECT_TRUE(HoldsDataBlock(access.GetBlock(step.fetch, 0), nxbs64k, step.fetch));
    EXPECT_EQ(manager_.CachedBlockCount(), step.cached);
    EXPECT_EQ(manager_.LastCheckFailed(cbsMapped), step.failedMark);
  }
  EXPECT_EQ(Cached(*file).back(), 22u);
  manager_.RemoveFile(*file);
}

TEST_F(CacheTest, UnforcedPassStopsAfterItsTimeBudget) {
  struct Case {
    bool force;
    uint32_t msPerTick;
    size_t cachedAfter;
  };
  const Case cases[] = {
      {false, 0, kImagesInOneMegabyte},  // time stands still: down to the limit
      {false, 200, 39},                  // over budget after the first drop
      {true, 200, kImagesInOneMegabyte}, // a forced pass has no budget
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "force " << c.force << ", ms per tick " << c.msPerTick);
    TnxBufferManager manager;
    std::atomic<uint32_t> ticks{5000};
    manager.SetMemoryProbe([] { return nx::platform::MemoryPressure{}; });
    auto file = TnxBaseFile::Alloc(true, PathOf("Budget.nx1"), &manager);
    WriteBlockFile(file->fiName, nxbs64k, 40);
    file->OpenFile(omReadOnly, smShared, false, false);
    FetchedBlock header;
    bool readOnly = false;
    ASSERT_EQ(manager.AddFile(*file, {}, header, readOnly), 0u);
    header.Release();
    TnxBlockAccess access(*file, nullptr, "Budget", 0);
    for (TnxBlockNumber n = 1; n < 40; ++n) access.GetBlock(n, 0);  // 40 images fit in 10 MB
    ASSERT_EQ(manager.CachedBlockCount(), 40u);

    manager.SetTickSource([&] { return ticks += c.msPerTick; });
    manager.SetMaxRAM(1);
    manager.bmRemoveExcessBlocks(c.force, false);
    EXPECT_EQ(manager.CachedBlockCount(), c.cachedAfter);
    // The oldest go first.
    const auto order = manager.UsedOrder(*file, cbsMapped, 0);
    EXPECT_EQ(order.back(), 39u);
    EXPECT_EQ(order[1], 40 - c.cachedAfter + 1);
    manager.RemoveFile(*file);
  }
}

TEST_F(CacheTest, TargetsDriftOnEveryLoadAndKeepTheirSum) {
  auto file = OpenBlockFile("Drift.nx1", nxbs64k, 40);  // MaxRAM 10: 1280 pages per queue
  TnxBlockAccess access(*file, nullptr, "Drift", 0);
  // Loading block 0 moved 1280 div 500 = 2 pages from the frequently to the recently used target.
  EXPECT_EQ(manager_.Queue(cbsMapped, 0).targetPages, 1282u);
  EXPECT_EQ(manager_.Queue(cbsMapped, 1).targetPages, 1278u);
  access.GetBlock(1, 0);
  EXPECT_EQ(manager_.Queue(cbsMapped, 0).targetPages, 1284u);
  EXPECT_EQ(manager_.Queue(cbsMapped, 1).targetPages, 1276u);
  access.GetBlock(1, 0);  // a hit is no promotion
  EXPECT_EQ(manager_.Queue(cbsMapped, 0).targetPages, 1284u);
  for (TnxBlockNumber n = 2; n < 40; ++n) access.GetBlock(n, 0);
  EXPECT_GT(manager_.Queue(cbsMapped, 0).targetPages, 1284u);
  EXPECT_EQ(manager_.Queue(cbsMapped, 0).targetPages + manager_.Queue(cbsMapped, 1).targetPages, 2560u);
  EXPECT_EQ(manager_.Queue(cbsMapped, 0).usedPages, 40u * 16);
  manager_.RemoveFile(*file);
  EXPECT_EQ(manager_.Queue(cbsMapped, 0).usedPages, 0u);
}

}  // namespace
}  // namespace storage_test
