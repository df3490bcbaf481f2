// A second process with an engine of its own, for the tests of tables shared between processes:
//
//   nx_open_table_child FOLDER TABLE ro|rw
//
// Opens TABLE in FOLDER and exits with what it saw (see ChildOutcome in process_share_test.cpp).
// It is a program of its own rather than a fork of the test, because a forked copy of a process
// with running threads may find a lock held forever by a thread that the copy does not have.
#include <string>

#include "engine/errors/nxllException.h"
#include "engine/server/nxsrServerEngine.h"
#include "engine/server/nxsrServerRootTable.h"
#include "engine/server/nxsrServerTableCursor.h"

using namespace nx::server;

int main(int argc, char** argv) {
  enum : int { kOpened = 0, kNotFound = 1, kReadOnlyRefused = 2, kOther = 3, kUsage = 4 };
  if (argc != 4) return kUsage;
  const std::string folder = argv[1];
  const std::string table = argv[2];
  const std::string mode = argv[3];
  if (mode != "ro" && mode != "rw") return kUsage;
  const std::string org = "<[!\xC3\xBEOrg\xC3\xBE!>";

  int outcome = kOther;
  TnxServerEngine engine("other");
  engine.SetMaxRAM(16);
  engine.SetTempStoreSize(0);
  engine.Open();
  TnxServerSession* session = nullptr;
  TnxServerDatabase* db = nullptr;
  TnxServerTableCursor* cursor = nullptr;
  if (engine.SessionOpen(session, "", "", "direct", 0) == 0 &&
      session->DatabaseOpen(db, "Path", folder, nullptr, omReadWrite, smShared, 0) == 0) {
    const TnxResult r = db->CursorOpen(cursor, table, "", mode == "ro" ? omReadOnly : omReadWrite,
                                       smShared, 0, false);
    TnxResult code = 0;
    std::string detail;
    nx::errors::GetLastConvertedException(code, detail);
    if (r == 0) outcome = kOpened;
    else if (r == 0x2728 && detail == org + " Root table \"" + table + "\" not found") outcome = kNotFound;
    else if (r == 0x2A0B) outcome = kReadOnlyRefused;
  }
  engine.Close();
  return outcome;
}
