// Threads meeting in the server: the content portal's readers and writers, and the clean-up
// tick freeing idle tables while a client opens, reads and closes cursors on them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/nxsrContentPortal.h"
#include "engine/server/nxsrServerEngine.h"
#include "engine/server/nxsrServerTableCursor.h"
#include "server_fixture.h"
#include "table_files.h"

namespace nx::server {
namespace {

using testing::Row;
using testing::ServerTest;

TEST(ContentPortal, ReadersShareAndNestWritersExcludeEveryone) {
  TnxInternalReadWritePortal portal;
  portal.BeginRead();
  portal.BeginRead();  // nested on this thread: one place only
  EXPECT_EQ(portal.FreePlaces(), TnxInternalReadWritePortal::kReaderPlaces - 1);
  // A writer on this thread gives its read place back while it writes and keeps it after.
  portal.BeginWrite();
  EXPECT_EQ(portal.FreePlaces(), 0);
  portal.BeginRead();  // reading inside writing enters at once
  portal.EndRead();
  portal.EndWrite();
  EXPECT_EQ(portal.FreePlaces(), TnxInternalReadWritePortal::kReaderPlaces - 1);
  portal.EndRead();
  portal.EndRead();
  EXPECT_EQ(portal.FreePlaces(), TnxInternalReadWritePortal::kReaderPlaces);
  EXPECT_EQ(portal.Generation(), 1u);

  // Another thread's writer waits until this reader has left.
  portal.BeginRead();
  std::atomic<bool> written{false};
  std::thread writer([&] {
    portal.BeginWrite();
    written = true;
    portal.EndWrite();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(written);
  portal.EndRead();
  writer.join();
  EXPECT_TRUE(written);
}

TEST(ContentPortal, WritersNeverOverlapReadersUnderLoad) {
  TnxInternalReadWritePortal portal;
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<bool> overlap{false};
  // Guarded by the portal alone: readers only read it, writers change it.
  long value = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if ((i + t) % 10 == 0) {
          portal.BeginWrite();
          if (++writers != 1 || readers != 0) overlap = true;
          ++value;
          --writers;
          portal.EndWrite();
        } else {
          portal.BeginRead();
          ++readers;
          if (writers != 0) overlap = true;
          volatile long seen = value;
          (void)seen;
          --readers;
          portal.EndRead();
        }
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(overlap);
  EXPECT_EQ(value, 800);
  EXPECT_EQ(portal.FreePlaces(), TnxInternalReadWritePortal::kReaderPlaces);
}

TEST_F(ServerTest, CleanupFreesIdleTablesWhileCursorsComeAndGo) {
  // Every reading of the clock is an hour later, so closed tables soon count as idle too long.
  auto hours = std::make_shared<std::atomic<int64_t>>(0);
  const auto start = clock.now;
  engine->SetClock([hours, start] { return start + std::chrono::hours((*hours)++); });
  testing::TableShape shape;
  shape.rows = {{1, "Miller"}, {2, "Baker"}, {3, "Young"}};
  testing::WriteTable(dir.Sub("People.nx1"), shape);
  TnxServerDatabase* db = nullptr;
  ASSERT_EQ(OpenDb(db, dir.Path()), 0u);

  std::atomic<bool> stop{false};
  std::thread timer([&] {
    while (!stop) engine->CleanupTick();
  });
  size_t complete = 0;
  for (int i = 0; i < 200; ++i) {
    TnxServerTableCursor* cursor = nullptr;
    ASSERT_EQ(db->CursorOpen(cursor, "People", "", omReadOnly, smShared, 0, false), 0u);
    std::vector<uint8_t> record = cursor->RecordBufferAlloc();
    size_t read = 0;
    while (cursor->RecordGetNext(nxltNoLock, record.data()) == 0) ++read;
    complete += read == shape.rows.size();
    delete cursor;
  }
  stop = true;
  timer.join();
  EXPECT_EQ(complete, 200u);
  // The last closed table goes once the clock has moved past its idle limit.
  for (int tick = 0; tick < 100 && engine->TableCount() > 0; ++tick) engine->CleanupTick();
  EXPECT_EQ(engine->TableCount(), 0u);
}

}  // namespace
}  // namespace nx::server
