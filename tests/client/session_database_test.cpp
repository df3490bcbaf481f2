// Session and database components: activation of what they depend on, the alias path, the
// table list and the failures with their texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/client/client_support.h"

namespace nxdb {
namespace {

using nx::errors::EnxDatabaseError;
using nx::server::nxsInactive;
using nx::server::nxsStarted;
using testing::ComponentChain;
using testing::ScratchFolder;
using ::testing::HasSubstr;

// Drives the session and database components through their public calls and checks states, stored
// paths and error texts. The alias tests need only a bare TnxDatabase, since the setters work on a
// closed component; most others use a ComponentChain, in which opening the database starts the
// session and engine it depends on. Folders come from ScratchFolder and are real directories, so
// table lists and path checks go through the file system. Failures are caught as EnxDatabaseError
// and their texts checked by substring, which leaves the wording around them free, while error
// codes are compared exactly.
TEST(AliasPath, IsNormalisedAsPosixPath) {
  struct Case {
    const char* given;
    const char* stored;
  } cases[] = {
      {"  /data/kellnote/  ", "/data/kellnote"},
      {"/data/kellnote//", "/data/kellnote/"},  // only one delimiter goes
      {"/", "/"},
      {"   ", ""},
      {"relative/dir", "relative/dir"},
  };
  for (const Case& c : cases) {
    TnxDatabase database("nxDatabase1");
    database.SetAliasPath(c.given);
    EXPECT_EQ(database.AliasPath(), c.stored) << '"' << c.given << '"';
  }
}

// Storing one of the two clears the other, in both directions, so a database has at most one alias
// at a time. Names lose their surrounding blanks just as paths do.
TEST(AliasPath, AliasNameAndAliasPathExcludeEachOther) {
  TnxDatabase database("nxDatabase1");
  database.SetAliasName(" Kellnote ");
  EXPECT_EQ(database.AliasName(), "Kellnote");
  database.SetAliasPath("/data");
  EXPECT_EQ(database.AliasName(), "");
  database.SetAliasName("Kellnote");
  EXPECT_EQ(database.AliasPath(), "");
  database.SetAliasName("KELLNOTE");  // the same name: only its case changes
  EXPECT_EQ(database.AliasName(), "KELLNOTE");
}

TEST(DatabaseComponent, OpeningStartsSessionAndEngineClosingLeavesThemStarted) {
  ScratchFolder folder;
  folder.Touch("orders.nx1");
  folder.Touch("Customers.NX1");
  folder.Touch("notes.txt");
  ComponentChain chain;
  // The blanks and the single trailing slash are stripped, so the stored path is the bare folder
  // path. The later call with the same path plus a slash therefore counts as no change.
  chain.database.SetAliasPath(" " + folder.Path() + "/ ");
  EXPECT_EQ(chain.engine.State(), nxsInactive);

  chain.database.Open();
  EXPECT_EQ(chain.engine.State(), nxsStarted);
  EXPECT_EQ(chain.session.State(), nxsStarted);
  EXPECT_EQ(chain.database.State(), nxsStarted);
  ASSERT_NE(chain.database.AbstractDatabase(), nullptr);

  // The entry put in beforehand shows that the list is replaced, not appended to. Of the three
  // files notes.txt is left out, the extension is recognised in either case, and the names come
  // back without it.
  std::vector<std::string> names{"left over"};
  chain.database.GetTableNames(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"Customers", "orders"}));

  chain.database.Open();  // a second open does nothing
  EXPECT_EQ(chain.database.State(), nxsStarted);

  // The same path is stored again while open; another one needs a closed database.
  chain.database.SetAliasPath(folder.Path() + "/");
  try {
    chain.database.SetAliasPath(folder.Path() + "/other");
    FAIL() << "changing the folder of an open database must raise";
  } catch (const EnxDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("nxDatabase1"));
    EXPECT_THAT(e.what(), HasSubstr("This component must be inactive when performing this operation."));
  }

  // Closing goes one level only: the database drops its abstract object, while session and engine
  // stay up until they are closed themselves.
  chain.database.Close();
  EXPECT_EQ(chain.database.State(), nxsInactive);
  EXPECT_EQ(chain.database.AbstractDatabase(), nullptr);
  EXPECT_EQ(chain.session.State(), nxsStarted);
  EXPECT_EQ(chain.engine.State(), nxsStarted);
}

TEST(DatabaseComponent, PathsDifferingInCaseAreDifferentFolders) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder.Sub("Data"));
  ComponentChain chain;
  chain.database.SetAliasPath(folder.Sub("Data"));
  chain.database.Open();
  // As the file system tells them apart, "data" is another folder: the open database refuses.
  EXPECT_THROW(chain.database.SetAliasPath(folder.Sub("data")), EnxDatabaseError);
  // The refused call must not have touched the stored path.
  EXPECT_EQ(chain.database.AliasPath(), folder.Sub("Data"));
}

TEST(DatabaseComponent, TableNamesOfAnEmptyFolderAndFailures) {
  ScratchFolder folder;
  ComponentChain chain;
  std::vector<std::string> names{"stale"};
  try {
    chain.database.GetTableNames(&names);
    FAIL() << "a closed database has no table list";
  } catch (const EnxDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("This component must be started when performing this operation."));
    // A wrong state carries code 0, so only the text identifies it; the null list below has a code
    // of its own.
    EXPECT_EQ(e.ErrorCode(), 0u);
  }
  chain.database.SetAliasPath(folder.Path());
  // Opened first, so that the null list is the only thing wrong with the next call.
  chain.database.Open();
  try {
    chain.database.GetTableNames(nullptr);
    FAIL() << "a missing list must raise";
  } catch (const EnxDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), 9986u);
    EXPECT_THAT(e.what(), HasSubstr("Invalid parameter."));
  }
  // An empty folder is not an error: the call succeeds and clears the "stale" entry.
  chain.database.GetTableNames(&names);
  EXPECT_TRUE(names.empty());
}

TEST(DatabaseComponent, MissingFolderLeavesTheDatabaseInactiveWithItsPath) {
  ScratchFolder folder;
  ComponentChain chain;
  chain.database.SetAliasPath(folder.Sub("absent"));
  try {
    chain.database.Open();
    FAIL() << "opening a missing folder must raise";
  } catch (const EnxDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), 10018u);
    EXPECT_THAT(e.what(), HasSubstr("nxDatabase1"));
    EXPECT_THAT(e.what(), HasSubstr("The alias references a directory that does not exist."));
  }
  EXPECT_EQ(chain.database.State(), nxsInactive);
  EXPECT_EQ(chain.database.AliasPath(), folder.Sub("absent"));
  // The session was started before the folder was checked, and the failed open does not stop it
  // again.
  EXPECT_EQ(chain.session.State(), nxsStarted);
  // Every open tries again.
  std::filesystem::create_directory(folder.Sub("absent"));
  chain.database.Open();
  EXPECT_EQ(chain.database.State(), nxsStarted);
}

TEST(DatabaseComponent, MissingLinksAndAliasesRaiseTheirTexts) {
  {
    TnxSession session("nxSession1");  // no engine
    TnxDatabase database("nxDatabase1");
    database.SetSession(&session);
    // The root directory exists, so the folder cannot be what makes the open fail.
    database.SetAliasPath("/");
    try {
      database.Open();
      FAIL();
    } catch (const EnxDatabaseError& e) {
      EXPECT_EQ(e.ErrorCode(), 15465u);
      // The error names the session, the component whose link is absent, although it was the
      // database that was opened.
      EXPECT_THAT(e.what(), HasSubstr("nxSession1"));
      EXPECT_THAT(e.what(), HasSubstr("The session is not connected to a server engine."));
    }
    EXPECT_EQ(database.State(), nxsInactive);
  }
  {
    TnxDatabase database("nxDatabase1");  // no session
    database.SetAliasPath("/");
    try {
      database.Open();
      FAIL();
    } catch (const EnxDatabaseError& e) {
      EXPECT_THAT(e.what(), HasSubstr("No owning session"));
    }
  }
  {
    ComponentChain chain;  // no alias
    try {
      chain.database.Open();
      FAIL();
    } catch (const EnxDatabaseError& e) {
      EXPECT_THAT(e.what(), HasSubstr("nxDatabase1"));
      EXPECT_THAT(e.what(), HasSubstr("AliasName or AliasPath must be specified"));
    }
    EXPECT_EQ(chain.database.State(), nxsInactive);
  }
}

TEST(SessionComponent, EngineCanOnlyBeChangedWhileInactive) {
  ComponentChain chain;
  chain.session.Open();
  EXPECT_EQ(chain.engine.State(), nxsStarted);
  ASSERT_NE(chain.session.AbstractSession(), nullptr);
  nx::server::TnxServerEngine other("other");
  // The session is started, so a different engine is refused even though that engine is itself
  // idle.
  EXPECT_THROW(chain.session.SetServerEngine(&other), EnxDatabaseError);
  chain.session.SetServerEngine(&chain.engine);  // the same engine: nothing to check
  // Stopping the engine stops the session first.
  chain.engine.Close();
  EXPECT_EQ(chain.session.State(), nxsInactive);
  EXPECT_EQ(chain.session.AbstractSession(), nullptr);
  chain.session.SetServerEngine(&other);
  EXPECT_EQ(chain.session.ServerEngine(), &other);
  // Locals are destroyed in reverse order, so "other" goes before the chain. Unlinking it here
  // keeps the session from pointing to an engine that no longer exists.
  chain.session.SetServerEngine(nullptr);
}

}  // namespace
}  // namespace nxdb
