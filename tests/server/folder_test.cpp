// Databases on folders: paths, aliases, sharing, the session lock, the table list.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/errors/nxllException.h"
#include "engine/server/nxsrServerEngine.h"
#include "engine/storage/nxsrJournalEngine.h"
#include "server_fixture.h"

namespace nx::server {
namespace {

using testing::ServerTest;

using testing::LastDetail;

// A journal engine class that records the checks the server asks of it, or fails them.
class RecordingJournalClass : public nx::storage::TnxJournalEngineClass {
public:
  const char* ClassName() const override { return "RecordingJournalClass"; }
  nx::storage::TnxJournalKind JournalKind() const override { return nx::storage::jkRollback; }
  nx::storage::TnxJournalReport Check(const std::string& aAlias, const std::string& aPath,
                                      const std::string& aTableExtension) const override {
    // The call is logged before the failure is thrown, so failed checks count in calls as well.
    calls.push_back(aAlias + "|" + aPath + "|" + aTableExtension);
    if (fail) throw nx::errors::EnxServerException(0x2302, "journal damaged");
    nx::storage::TnxJournalRecovery recovery;
    recovery.journal = "7.n$2";
    return {recovery};
  }
  // Mutable because Check is const in the interface but has to log its calls.
  mutable std::vector<std::string> calls;
  bool fail = false;
};

// Puts a journal engine class in place of the process's for the life of the object.
class JournalClassInPlace {
public:
  // Setting a class returns the one it replaces, and the destructor puts that one back. The class
  // object must therefore be declared before this guard: locals are destroyed in reverse order, so
  // it is unhooked before it dies.
  explicit JournalClassInPlace(const nx::storage::TnxJournalEngineClass* aClass)
      : previous_(nx::storage::nxSetJournalEngineClass(aClass)) {}
  ~JournalClassInPlace() { nx::storage::nxSetJournalEngineClass(previous_); }

private:
  const nx::storage::TnxJournalEngineClass* previous_;
};

TEST_F(ServerTest, PathsOfOneDirectoryShareOneFolder) {
  const std::string data = dir.MakeDir("data");
  // The same directory with a trailing slash, a doubled slash, a "." step and surrounding blanks.
  // All must come down to one folder object.
  const std::vector<std::string> spellings = {data, data + "/", data + "//", dir.Path() + "/./data",
                                              "  " + data + "  "};
  TnxServerFolder* folder = nullptr;
  for (const std::string& path : spellings) {
    TnxServerDatabase* db = nullptr;
    ASSERT_EQ(OpenDb(db, path), 0u) << path;
    if (!folder) folder = db->Folder();
    EXPECT_EQ(db->Folder(), folder) << path;
    std::string got;
    db->GetPath(got);
    EXPECT_EQ(got.back(), '/');
  }
  EXPECT_EQ(engine->FolderCount(), 1u);
  // The folder is shared but each open still makes its own database, so five spellings give a
  // count of five.
  EXPECT_EQ(folder->DatabaseCount(), spellings.size());

  // Another letter case is another directory on this file system.
  dir.MakeDir("DATA");
  TnxServerDatabase* upper = nullptr;
  // This needs a file system that tells letter case apart, where "data" and "DATA" are two
  // directories.
  ASSERT_EQ(OpenDb(upper, dir.Sub("DATA")), 0u);
  EXPECT_NE(upper->Folder(), folder);
  EXPECT_EQ(engine->FolderCount(), 2u);
}

TEST_F(ServerTest, MissingDirectoryGives2722AndMakesNoFolder) {
  dir.Touch("plain.txt");
  for (const std::string& path : {dir.Sub("missing"), dir.Sub("plain.txt"), std::string("")}) {
    // Starts non-null to show that a failed open clears the output.
    TnxServerDatabase* db = reinterpret_cast<TnxServerDatabase*>(1);
    if (path.empty()) continue;  // an empty path names an in-memory folder
    EXPECT_EQ(OpenDb(db, path), 0x2722u) << path;
    EXPECT_EQ(db, nullptr);
  }
  EXPECT_EQ(engine->FolderCount(), 0u);
}

TEST_F(ServerTest, AliasTypesAndAliasNames) {
  const std::string data = dir.MakeDir("data");
  ASSERT_EQ(engine->AliasHandler()->Add("Kellnote", data, false), 0u);
  // Alias names are compared without regard to case, so the second spelling counts as a duplicate.
  EXPECT_EQ(engine->AliasHandler()->Add("KELLNOTE", data, false), 0x2719u);

  TnxServerDatabase* db = nullptr;
  // The alias type and the alias are both matched ignoring case. GetAlias returns the spelling
  // passed to this call, "kellnote", not the registered "Kellnote".
  ASSERT_EQ(session->DatabaseOpen(db, "name", "kellnote", nullptr, omReadWrite, smShared, 0), 0u);
  EXPECT_EQ(db->GetAlias(), "kellnote");
  TnxServerDatabase* byPath = nullptr;
  ASSERT_EQ(session->DatabaseOpen(byPath, "PATH", data, nullptr, omReadWrite, smShared, 0), 0u);
  // An alias and a plain path to one directory lead to the same folder object. Only the database
  // opened by name carries an alias.
  EXPECT_EQ(byPath->Folder(), db->Folder());
  EXPECT_EQ(byPath->GetAlias(), "");

  struct Case {
    std::string type, alias;
    TnxResult code;
    std::string detail;
  };
  const Case cases[] = {
      {"Url", data, 0x3001, "AliasType 'Url' not supported"},
      {"Name", "", 0x271E, ""},
      {"Name", "Unknown", 0x271E, ""},
      {"Name", "Bad/Alias", 0x2753, "<[!\xC3\xBEOrg\xC3\xBE!> \"/\" is not a valid character."},
  };
  for (const Case& c : cases) {
    // Clears the last recorded detail, so a message left by an earlier case cannot satisfy the
    // check below.
    nx::errors::SetLastConvertedException(0, "");
    TnxServerDatabase* failed = nullptr;
    EXPECT_EQ(session->DatabaseOpen(failed, c.type, c.alias, nullptr, omReadWrite, smShared, 0), c.code) << c.alias;
    EXPECT_EQ(failed, nullptr);
    if (!c.detail.empty()) {
      EXPECT_EQ(LastDetail(), c.detail);
    }
  }

  engine->SetAliasHandler(nullptr);
  TnxServerDatabase* failed = nullptr;
  // This alias opened fine earlier in the test. Without a handler the type "Name" itself is
  // refused with 0x3001, rather than the alias being reported as unknown with 0x271E.
  EXPECT_EQ(session->DatabaseOpen(failed, "Name", "Kellnote", nullptr, omReadWrite, smShared, 0), 0x3001u);
  EXPECT_EQ(LastDetail(), "AliasType = 'Name' requires an AliasHandler");
}

TEST_F(ServerTest, ShareModesOfDatabasesOnOneFolder) {
  struct Case {
    TnxShareMode firstShare;
    TnxOpenMode firstOpen;
    TnxShareMode secondShare;
    TnxOpenMode secondOpen;
    TnxResult result;
  };
  // Two rules explain the table, whichever database comes first. smExclusive tolerates no other
  // database. smShareRead tolerates only others opened omReadOnly, so both omReadWrite and
  // omWriteOnly conflict with it.
  const Case cases[] = {
      {smShared, omReadWrite, smShared, omReadWrite, 0},
      {smShared, omReadWrite, smExclusive, omReadWrite, 0x280D},
      {smExclusive, omReadOnly, smShared, omReadOnly, 0x280D},
      {smExclusive, omReadWrite, smExclusive, omReadWrite, 0x280D},
      {smShareRead, omReadOnly, smShared, omReadWrite, 0x280D},
      {smShareRead, omReadOnly, smShared, omReadOnly, 0},
      {smShared, omReadWrite, smShareRead, omReadOnly, 0x280D},
      {smShared, omReadOnly, smShareRead, omReadOnly, 0},
      {smShareRead, omReadOnly, smShareRead, omReadOnly, 0},
      {smShareRead, omReadOnly, smShareRead, omReadWrite, 0x280D},
      {smShared, omWriteOnly, smShareRead, omReadOnly, 0x280D},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Each case has its own directory, because databases of earlier cases stay open and would
    // conflict. The number is raised here, so the failure message below counts cases from 1 while
    // the directories count from 0.
    const std::string path = dir.MakeDir("f" + std::to_string(i++));
    TnxServerDatabase* first = nullptr;
    TnxServerDatabase* second = nullptr;
    ASSERT_EQ(OpenDb(first, path, c.firstShare, c.firstOpen), 0u);
    EXPECT_EQ(OpenDb(second, path, c.secondShare, c.secondOpen), c.result) << "case " << i;
    // A refused open must not stay registered on the folder, so the count remains 1.
    EXPECT_EQ(first->Folder()->DatabaseCount(), c.result == 0 ? 2u : 1u);
  }
}

TEST_F(ServerTest, ReadOnlyEngineOpensEveryDatabaseReadOnlyAndNeverChecksJournals) {
  RecordingJournalClass journalClass;
  JournalClassInPlace inPlace(&journalClass);
  engine->Close();
  engine->SetOptions(TnxServerEngineOptions().With(seoReadOnly));
  engine->Open();
  // Closing the engine freed the fixture's session. It has to be opened again before OpenDb can
  // use it.
  ASSERT_EQ(engine->SessionOpen(session, "", "", "direct", 0), 0u);
  TnxServerDatabase* db = nullptr;
  // Asks for write-only access on purpose: the engine's read-only option overrides the requested
  // mode, and the call still succeeds.
  ASSERT_EQ(OpenDb(db, dir.Path(), smShared, omWriteOnly), 0u);
  EXPECT_EQ(db->OpenMode(), omReadOnly);
  EXPECT_TRUE(db->Folder()->ReadOnly());
  EXPECT_TRUE(journalClass.calls.empty());
  EXPECT_FALSE(db->Folder()->JournalChecked());
}

TEST_F(ServerTest, OtherThreadIsRefusedAtOnceWhileTheSessionIsBusy) {
  TnxServerDatabase* db = nullptr;
  ASSERT_EQ(OpenDb(db, dir.Path()), 0u);
  std::vector<std::string> names;

  // This thread is inside an operation of the session (holding its lock).
  ASSERT_EQ(session->Lock().Enter(), 0u);
  EXPECT_EQ(db->TableGetList(names), 0u);  // re-entry on the same thread
  TnxResult other = 0;
  // Joined while the lock is still held. If the other thread waited for the lock instead of being
  // refused, the join would never return.
  std::thread([&] { other = db->TableGetList(names); }).join();
  EXPECT_EQ(other, 0x2107u);
  session->Lock().Leave(0);

  // After Leave the same call from a new thread succeeds, so the refusal lasted only as long as
  // the lock was held.
  std::thread([&] { other = db->TableGetList(names); }).join();
  EXPECT_EQ(other, 0u);
}

TEST_F(ServerTest, JournalCheckRunsOnceForAWritableFolder) {
  RecordingJournalClass journalClass;
  JournalClassInPlace inPlace(&journalClass);
  TnxServerDatabase* db1 = nullptr;
  TnxServerDatabase* db2 = nullptr;
  ASSERT_EQ(OpenDb(db1, dir.Path()), 0u);
  // The second open finds the folder already checked. It runs no new check but sees the stored
  // report through the shared folder.
  ASSERT_EQ(OpenDb(db2, dir.Path(), smShared, omReadOnly), 0u);
  ASSERT_EQ(journalClass.calls.size(), 1u);
  // The alias part is empty because the database was opened by path.
  EXPECT_EQ(journalClass.calls[0], "|" + db1->Folder()->Path() + "|nx1");
  EXPECT_TRUE(db1->Folder()->JournalChecked());
  ASSERT_EQ(db2->Folder()->JournalReport().size(), 1u);
  EXPECT_EQ(db2->Folder()->JournalReport()[0].journal, "7.n$2");

  // A failing check fails the open and is tried again by the next one.
  const std::string other = dir.MakeDir("other");
  journalClass.fail = true;
  TnxServerDatabase* db3 = nullptr;
  EXPECT_EQ(OpenDb(db3, other), 0x2302u);
  EXPECT_EQ(db3, nullptr);
  journalClass.fail = false;
  ASSERT_EQ(OpenDb(db3, other), 0u);
  EXPECT_EQ(db3->Folder()->DatabaseCount(), 1u);
  // One check for the first folder, one that failed for the second and one for its retry.
  EXPECT_EQ(journalClass.calls.size(), 3u);

  // Without a class the step does nothing.
  nx::storage::nxSetJournalEngineClass(nullptr);
  TnxServerDatabase* db4 = nullptr;
  // Uses a new directory, since a folder already checked would still report JournalChecked. The
  // guard puts the earlier class back at the end even though the test has cleared it.
  ASSERT_EQ(OpenDb(db4, dir.MakeDir("third")), 0u);
  EXPECT_FALSE(db4->Folder()->JournalChecked());
}

// The table list of a folder: files with the table extension, without directories, other
// extensions and invalid names; "$" names only on request; sorted ignoring case.
TEST_F(ServerTest, TableListShowsOnlyValidTableFiles) {
  // Only "Orders.NX1" is an ordinary table: the extension matches in either case. The others end
  // in another extension, hold a quote in the name, start with "$", or have no extension, like the
  // bare "nx1".
  for (const char* name : {"Orders.NX1", "orders.nx1.bak", "Bad'Name.nx1", "$System.nx1", "notes.txt", "nx1"})
    dir.Touch(name);
  dir.MakeDir("Archive.nx1");
  TnxServerDatabase* db = nullptr;
  ASSERT_EQ(OpenDb(db, dir.Path()), 0u);

  // Starts with an entry to show that the call replaces the list instead of adding to it.
  std::vector<std::string> names = {"stale"};
  ASSERT_EQ(db->TableGetList(names), 0u);
  EXPECT_EQ(names, std::vector<std::string>{"Orders"});

  // From here on "$" names are listed too. "Bad'Name" stays out, because the option does not relax
  // the check on names.
  db->OptionSet("ALLOWSYSTEMTABLEACCESS", "1");
  ASSERT_EQ(db->TableGetList(names), 0u);
  EXPECT_EQ(names, (std::vector<std::string>{"$System", "Orders"}));
}

TEST_F(ServerTest, TableListIsSortedIgnoringCaseAndKeepsDiskSpelling) {
  for (const char* name : {"zeta.nx1", "Alpha.Nx1", "beta.nx1", "a.b.nx1", "Gamma_2.NX1"}) dir.Touch(name);
  TnxServerDatabase* db = nullptr;
  ASSERT_EQ(OpenDb(db, dir.Path()), 0u);
  std::vector<std::string> names;
  ASSERT_EQ(db->TableGetList(names), 0u);
  // Only the last extension is cut off, so "a.b.nx1" gives "a.b". A plain byte comparison would
  // put "Alpha" and "Gamma_2" before "a.b".
  EXPECT_EQ(names, (std::vector<std::string>{"a.b", "Alpha", "beta", "Gamma_2", "zeta"}));
}

TEST_F(ServerTest, TableListOfAnEmptyOrInMemoryFolderIsEmpty) {
  TnxServerDatabase* db = nullptr;
  ASSERT_EQ(OpenDb(db, dir.Path()), 0u);
  std::vector<std::string> names = {"x"};
  ASSERT_EQ(db->TableGetList(names), 0u);
  EXPECT_TRUE(names.empty());

  TnxServerDatabase* mem = nullptr;
  // A path starting with "#" gives a folder that exists only in memory, so there are no files on
  // disk to list.
  ASSERT_EQ(OpenDb(mem, "#scratch"), 0u);
  EXPECT_TRUE(mem->Folder()->InMemOnly());
  ASSERT_EQ(mem->TableGetList(names), 0u);
  EXPECT_TRUE(names.empty());
}

TEST_F(ServerTest, TableExtensionDecidesWhichFilesAreTables) {
  engine->Close();
  // The extension can be changed only while the engine is closed. The close also frees the
  // session, which is why it is opened again before the database.
  engine->SetTableExtension("dat");
  engine->Open();
  ASSERT_EQ(engine->SessionOpen(session, "", "", "direct", 0), 0u);
  dir.Touch("Orders.nx1");
  dir.Touch("Customers.DAT");
  TnxServerDatabase* db = nullptr;
  ASSERT_EQ(OpenDb(db, dir.Path()), 0u);
  std::vector<std::string> names;
  ASSERT_EQ(db->TableGetList(names), 0u);
  // With "dat" as the extension, "Orders.nx1" is no longer a table, and "Customers.DAT" matches
  // despite its capitals.
  EXPECT_EQ(names, std::vector<std::string>{"Customers"});
}

}  // namespace
}  // namespace nx::server
