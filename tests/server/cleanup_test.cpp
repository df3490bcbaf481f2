// The engine's clean-up: idle folders and root tables are freed by age or by count.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/server/nxsrServerEngine.h"
#include "engine/server/nxsrServerRootTable.h"
#include "server_fixture.h"

namespace nx::server {
namespace {

using namespace std::chrono_literals;
using testing::ServerTest;

class CleanupTest : public ServerTest {
protected:
  // Opens and closes a database on a new directory: leaves an inactive folder behind.
  TnxServerFolder* IdleFolder(const std::string& aName) {
    TnxServerDatabase* db = nullptr;
    EXPECT_EQ(OpenDb(db, dir.MakeDir(aName)), 0u);
    TnxServerFolder* folder = db->Folder();
    delete db;
    return folder;
  }
};

TEST_F(CleanupTest, FoldersAreFreedAfterSixteenIdleHours) {
  TnxServerFolder* folder = IdleFolder("a");
  TnxServerDatabase* busy = nullptr;
  ASSERT_EQ(OpenDb(busy, dir.MakeDir("busy")), 0u);
  EXPECT_EQ(engine->InactiveFolderCount(), 1u);

  clock.now += 16h;
  engine->CleanupTick();
  EXPECT_EQ(engine->FolderCount(), 2u);  // exactly 16 hours is not more than the limit

  clock.now += 1s;
  engine->CleanupTick();
  EXPECT_EQ(engine->FolderCount(), 1u);
  EXPECT_EQ(busy->Folder()->DatabaseCount(), 1u);
  EXPECT_EQ(engine->InactiveFolderCount(), 0u);
  (void)folder;
}

TEST_F(CleanupTest, SeventeenthIdleFolderPushesOutTheOldestAtOnce) {
  std::vector<TnxServerFolder*> folders;
  for (int i = 0; i < 17; ++i) {
    folders.push_back(IdleFolder("f" + std::to_string(i)));
    clock.now += 1s;
  }
  EXPECT_EQ(engine->InactiveFolderCount(), 17u);
  engine->CleanupTick();
  EXPECT_EQ(engine->FolderCount(), 16u);
  EXPECT_EQ(engine->InactiveFolderCount(), 16u);

  // The one freed is the oldest: reopening f0 makes a new folder, f1 is reused.
  const size_t before = engine->FolderCount();
  TnxServerDatabase* db = nullptr;
  ASSERT_EQ(OpenDb(db, dir.Sub("f1")), 0u);
  EXPECT_EQ(db->Folder(), folders[1]);
  EXPECT_EQ(engine->FolderCount(), before);
  ASSERT_EQ(OpenDb(db, dir.Sub("f0")), 0u);
  EXPECT_EQ(engine->FolderCount(), before + 1);
}

TEST_F(CleanupTest, ReopenedFolderLeavesTheInactiveList) {
  TnxServerFolder* folder = IdleFolder("a");
  TnxServerDatabase* db = nullptr;
  ASSERT_EQ(OpenDb(db, dir.Sub("a")), 0u);
  EXPECT_EQ(db->Folder(), folder);
  EXPECT_EQ(engine->InactiveFolderCount(), 0u);
  clock.now += 100h;
  engine->CleanupTick();
  EXPECT_EQ(engine->FolderCount(), 1u);
}

TEST_F(CleanupTest, IdleRootTablesAreFreedByAgeAndByCount) {
  TnxServerDatabase* db = nullptr;
  ASSERT_EQ(OpenDb(db, dir.Path()), 0u);
  TnxServerFolder* folder = db->Folder();

  // Root tables as the cursors leave them: made, used by a cursor, left.
  auto idleTable = [&](const std::string& aName) {
    std::lock_guard lock(folder->TablesPadlock());
    auto* table = new TnxServerRootTable(folder, aName, omReadWrite, smExclusive, tsPersistent);
    table->CursorAttached();
    table->CursorDetached();
    return table;
  };
  for (int i = 0; i < 257; ++i) {
    idleTable("T" + std::to_string(i));
    clock.now += 1s;
  }
  TnxServerRootTable* used = idleTable("Used");
  used->CursorAttached();
  EXPECT_EQ(engine->InactiveTableCount(), 257u);
  EXPECT_EQ(engine->TableCount(), 258u);

  engine->CleanupTick();
  EXPECT_EQ(engine->InactiveTableCount(), 256u);
  EXPECT_EQ(folder->FindTable("T0"), nullptr);
  EXPECT_NE(folder->FindTable("t1"), nullptr);

  clock.now += 20h;
  engine->CleanupTick();
  EXPECT_EQ(engine->InactiveTableCount(), 0u);
  EXPECT_EQ(engine->TableCount(), 1u);
  EXPECT_EQ(folder->FindTable("Used"), used);

  // A folder keeps its tables while it has a database; after that, the folder goes too.
  used->CursorDetached();
  delete db;
  clock.now += 17h;
  engine->CleanupTick();
  EXPECT_EQ(engine->FolderCount(), 0u);
  EXPECT_EQ(engine->TableCount(), 0u);
}

TEST_F(CleanupTest, ExplicitClosingFreesIdleTablesAndFolders) {
  TnxServerDatabase* db = nullptr;
  ASSERT_EQ(OpenDb(db, dir.Path()), 0u);
  TnxServerFolder* folder = db->Folder();
  TnxServerRootTable* busy;
  {
    std::lock_guard lock(folder->TablesPadlock());
    auto* idle = new TnxServerRootTable(folder, "Idle", omReadWrite, smExclusive, tsPersistent);
    idle->CursorAttached();
    idle->CursorDetached();
    busy = new TnxServerRootTable(folder, "Busy", omReadWrite, smExclusive, tsPersistent);
    busy->CursorAttached();
  }
  EXPECT_EQ(session->CloseInactiveTables(), 0u);
  EXPECT_EQ(folder->FindTable("Idle"), nullptr);
  EXPECT_EQ(folder->FindTable("Busy"), busy);

  IdleFolder("other");
  EXPECT_EQ(session->CloseInactiveFolders(), 0u);
  EXPECT_EQ(engine->FolderCount(), 1u);  // the folder with a database stays
  busy->CursorDetached();
}

}  // namespace
}  // namespace nx::server
