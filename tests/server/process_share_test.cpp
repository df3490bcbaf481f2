// A table file held by the engine of one process, opened by the engine of another: a holder
// that writes (or holds the file exclusively) shuts the other process out with "table not
// found"; a holder that only reads lets it open the table read-only.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "engine/server/nxsrServerEngine.h"
#include "engine/server/nxsrServerRootTable.h"
#include "engine/server/nxsrServerTableCursor.h"
#include "server_fixture.h"
#include "table_files.h"

namespace nx::server {
namespace {

using testing::ServerTest;

// What the other process saw (its exit status).
enum ChildOutcome : int {
  kOpened = 0,             // the cursor opened
  kNotFound = 1,           // 0x2728 with the root-table-not-found detail
  kReadOnlyRefused = 2,    // 0x2A0B: the table opened read-only, writing was refused
  kOther = 3,
};

// Opens aTable in aFolder with aMode in a new process with its own engine.
int OpenInOtherProcess(const std::string& aFolder, const std::string& aTable, TnxOpenMode aMode) {
  std::string program = NX_OPEN_TABLE_CHILD;
  std::string folder = aFolder;
  std::string table = aTable;
  std::string mode = aMode == omReadOnly ? "ro" : "rw";
  char* argv[] = {program.data(), folder.data(), table.data(), mode.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ServerTest, TableHeldByAnotherProcessOpensOnlyWhenTheHolderLetsIt) {
  testing::WriteTable(dir.Sub("Orders.nx1"), {});
  TnxServerDatabase* db = nullptr;
  ASSERT_EQ(OpenDb(db, dir.Path()), 0u);

  // This process opens the table as the converter does: read/write, exclusively.
  TnxServerTableCursor* cursor = nullptr;
  ASSERT_EQ(db->CursorOpen(cursor, "Orders", "", omReadWrite, smShared, 0, false), 0u);
  ASSERT_EQ(cursor->Table()->ShareMode(), smExclusive);
  EXPECT_EQ(OpenInOtherProcess(dir.Path(), "Orders", omReadOnly), kNotFound);
  EXPECT_EQ(OpenInOtherProcess(dir.Path(), "Orders", omReadWrite), kNotFound);

  // Once the table is closed here, the other process opens it.
  delete cursor;
  ASSERT_EQ(session->CloseInactiveTables(), 0u);
  EXPECT_EQ(engine->TableCount(), 0u);
  EXPECT_EQ(OpenInOtherProcess(dir.Path(), "Orders", omReadWrite), kOpened);

  // A holder that only reads and lets others read: the other process gets the table read-only.
  TnxServerEngine reader("reader");
  reader.SetMaxRAM(16);
  reader.SetTempStoreSize(0);
  reader.SetOptions(TnxServerEngineOptions().With(seoReadOnly));
  reader.Open();
  TnxServerSession* readerSession = nullptr;
  ASSERT_EQ(reader.SessionOpen(readerSession, "", "", "direct", 0), 0u);
  TnxServerDatabase* readerDb = nullptr;
  ASSERT_EQ(readerSession->DatabaseOpen(readerDb, "Path", dir.Path(), nullptr, omReadOnly, smShared, 0), 0u);
  TnxServerTableCursor* reading = nullptr;
  ASSERT_EQ(readerDb->CursorOpen(reading, "Orders", "", omReadOnly, smShared, 0, false), 0u);
  ASSERT_EQ(reading->Table()->ShareMode(), smShareRead);
  EXPECT_EQ(OpenInOtherProcess(dir.Path(), "Orders", omReadWrite), kReadOnlyRefused);
  EXPECT_EQ(OpenInOtherProcess(dir.Path(), "Orders", omReadOnly), kOpened);
}

}  // namespace
}  // namespace nx::server
