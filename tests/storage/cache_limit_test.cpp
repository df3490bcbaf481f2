// The block cache's memory limit: how MaxRAM is resolved from the wanted megabytes, physical
// memory and address space, the targets it sets, and how the memory signal is judged.
#include "cache_fixture.h"

namespace storage_test {
namespace {

using nx::platform::MemoryPressure;
using nx::platform::MemoryStatus;

// Each row passes all three figures in, so the result does not depend on the machine. The two
// outputs are checked separately because a small address space shrinks only the queues: with 1500
// MB of space, 1500 - 1024 leaves 476 MB, or 121856 pages, 60928 per queue, while maxRAM stays
// 1000.
TEST(CacheLimit, ResolvedFromPhysicalMemoryAndAddressSpace) {
  // Large enough that taking 1024 MB off it never limits a row, so those rows test the other caps
  // alone.
  constexpr int64_t kLargeAddressSpace = int64_t{1} << 27;  // 128 TB in MB
  struct Case {
    int32_t wanted;
    int64_t physical, addressSpace;
    int32_t maxRAM;
    // Both queues together; 256 pages of 4 KB make 1 MB.
    uint64_t queuePages;
  };
  // The last two rows pin the lower end: a negative wish comes back unchanged in maxRAM but must
  // give zero pages, not a huge unsigned count.
  const Case cases[] = {
      {4000, 65536, kLargeAddressSpace, 1536, 1536 * 256},  // capped at 1536 MB
      {4000, 1000, kLargeAddressSpace, 800, 800 * 256},     // then at 80 % of physical memory
      {1000, 1000, kLargeAddressSpace, 800, 800 * 256},
      {500, 1000, kLargeAddressSpace, 500, 500 * 256},
      {1000, 0, kLargeAddressSpace, 1000, 1000 * 256},      // physical memory unknown
      {1000, 65536, 1500, 1000, 476 * 256},                 // mapped share: address space - 1024
      {1000, 65536, 600, 1000, 16 * 256},                   // ... at least 16 MB
      {10, 65536, kLargeAddressSpace, 10, 10 * 256},
      {0, 65536, kLargeAddressSpace, 0, 0},
      {-5, 65536, kLargeAddressSpace, -5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wanted << " MB, physical " << c.physical << ", space " << c.addressSpace);
    const TnxCacheLimit limit = nxComputeCacheLimit(c.wanted, c.physical, c.addressSpace);
    EXPECT_EQ(limit.maxRAM, c.maxRAM);
    // Each of the two queues gets half the share, in 4 KB pages.
    EXPECT_EQ(limit.mappedQueuePages * 2, c.queuePages);
  }
}

TEST(CacheLimit, SetMaxRAMUsesThisMachine) {
  TnxBufferManager manager;
  // A new manager starts at 10 MB, which is 2560 pages, 1280 for each queue.
  EXPECT_EQ(manager.MaxRAM(), 10);
  EXPECT_EQ(manager.Queue(cbsMapped, 0).targetPages, 1280u);
  EXPECT_EQ(manager.Queue(cbsMapped, 1).targetPages, 1280u);

  const int64_t physical = static_cast<int64_t>(nx::platform::TotalPhysicalMemory().value_or(0) >> 20);
  // An unknown size would read as 0 here and make the expected minimum below 0, although the limit
  // then ignores physical memory.
  ASSERT_GT(physical, 0);
  manager.SetMaxRAM(4000);
  // The 80 % share decides below 1920 MB of physical memory; from there on 1536 is the smaller
  // value.
  EXPECT_EQ(manager.MaxRAM(), std::min<int64_t>(1536, physical * 8 / 10));
  // Holds as long as the address space less 1024 MB is at least MaxRAM.
  EXPECT_EQ(manager.Queue(cbsMapped, 0).targetPages + manager.Queue(cbsMapped, 1).targetPages,
            static_cast<uint64_t>(manager.MaxRAM()) * 256);
  // No allocated tier on this system.
  EXPECT_EQ(manager.Queue(cbsAllocated, 0).targetPages + manager.Queue(cbsAllocated, 1).targetPages, 0u);
}

TEST(MemorySignal, JudgedFromLimitsAndAvailableMemory) {
  constexpr uint64_t kMB = 1 << 20;
  // Sizes are in bytes. An empty limit means that no such limit is known, and a total of 0 that
  // the machine's memory is not known.
  auto status = [](uint64_t aVirtual, std::optional<uint64_t> aSpaceLimit, std::optional<uint64_t> aGroupLimit,
                   uint64_t aGroupUsage, uint64_t aTotal, uint64_t aAvailable) {
    MemoryStatus s;
    s.processVirtual = aVirtual;
    s.addressSpaceLimit = aSpaceLimit;
    s.groupLimit = aGroupLimit;
    s.groupUsage = aGroupUsage;
    s.physicalTotal = aTotal;
    s.physicalAvailable = aAvailable;
    return s;
  };
  struct Case {
    const char* what;
    MemoryStatus status;
    bool addressSpaceShort, physicalShort;
  };
  // The rows at exactly 90 % and 95 % show that both thresholds are inclusive. For the machine as
  // a whole a low percentage is not enough: 1000 of 64000 MB is under 2 % free, yet raises
  // nothing.
  const Case cases[] = {
      {"nothing known", MemoryStatus{}, false, false},
      {"plenty", status(100 * kMB, 1000 * kMB, 1000 * kMB, 100 * kMB, 16000 * kMB, 8000 * kMB), false, false},
      {"address space at 90 %", status(900 * kMB, 1000 * kMB, std::nullopt, 0, 0, 0), true, false},
      {"address space below 90 %", status(899 * kMB, 1000 * kMB, std::nullopt, 0, 0, 0), false, false},
      {"group at 95 %", status(0, std::nullopt, 1000 * kMB, 950 * kMB, 0, 0), false, true},
      {"group below 95 %", status(0, std::nullopt, 1000 * kMB, 940 * kMB, 0, 0), false, false},
      {"machine nearly out", status(0, std::nullopt, std::nullopt, 0, 16000 * kMB, 200 * kMB), false, true},
      {"small machine, 2 % free but above 256 MB", status(0, std::nullopt, std::nullopt, 0, 64000 * kMB, 1000 * kMB),
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MemoryPressure pressure = nx::platform::EvaluateMemoryPressure(c.status);
    EXPECT_EQ(pressure.addressSpaceShort, c.addressSpaceShort);
    EXPECT_EQ(pressure.physicalShort, c.physicalShort);
  }
}

TEST(MemorySignal, StatusOfThisProcess) {
  const MemoryStatus status = nx::platform::QueryMemoryStatus();
  EXPECT_EQ(status.physicalTotal, nx::platform::TotalPhysicalMemory().value_or(0));
  // Without this, a query that returned only zeros would pass the comparison below.
  EXPECT_GT(status.physicalAvailable, 0u);
  EXPECT_LE(status.physicalAvailable, status.physicalTotal);
  EXPECT_GT(status.processResident, 0u);
  EXPECT_GE(status.processPeakResident, status.processResident);
  EXPECT_GE(status.processVirtual, status.processResident);

  // Touching 64 MB raises the resident size by about that much.
  const uint64_t before = nx::platform::QueryMemoryStatus().processResident;
  // Filling with 1 writes to every page, which makes the memory resident and not merely reserved.
  std::vector<uint8_t> touched(64 << 20, 1);
  const uint64_t after = nx::platform::QueryMemoryStatus().processResident;
  // The 4 MB of slack allows for other pages leaving memory between the two readings. Printing an
  // element keeps the vector in use after the second one.
  EXPECT_GE(after, before + (60u << 20)) << static_cast<int>(touched[1000]);
}

}  // namespace
}  // namespace storage_test
