// Opening cursors: name checks, root tables shared in the folder, on-disk spelling, read-only
// files and databases, share modes, missing and damaged tables.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/errors/nxllException.h"
#include "engine/server/nxsrServerEngine.h"
#include "engine/server/nxsrServerRootTable.h"
#include "engine/server/nxsrServerTableCursor.h"
#include "server_fixture.h"
#include "table_files.h"
#include "testkit/dictionary_writer.h"
#include "testkit/table_writer.h"

namespace nx::server {
namespace {

using testing::ServerTest;

// Opens cursors on table files written into the fixture's directory and checks the result code,
// the cursor pointer, the stored error detail and the engine's table counts. Most tests write
// their files first and then go through the Open helper, which calls CursorOpen on a database
// opened over that directory. A root table is shared by its cursors and stays cached when the last
// one goes, so the counts in a test depend on the opens before them. The last test drives engine,
// session and database itself because it needs other engine options for each case.
const std::string kOrg = "<[!\xC3\xBEOrg\xC3\xBE!>";

using testing::LastDetail;

// An empty table file (two fields, the default indexes) with a dictionary of the given version.
void WriteTable(const std::string& aPath, int32_t aDictionaryVersion = 3) {
  testing::TableShape shape;
  shape.dictionaryVersion = aDictionaryVersion;
  testing::WriteTable(aPath, shape);
}

class TableOpenTest : public ServerTest {
protected:
  void SetUp() override {
    ServerTest::SetUp();
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use db without
    // checking it for null.
    ASSERT_EQ(OpenDb(db, dir.Path()), 0u);
  }
  // Hands back the result code instead of asserting on it, so one helper serves the opens that
  // succeed and those that must be refused. With aDb null the cursor opens on the fixture's own
  // database.
  TnxResult Open(TnxServerTableCursor*& aCursor, const std::string& aName, TnxOpenMode aMode = omReadWrite,
                 TnxShareMode aShare = smShared, bool aAllowSystem = false, TnxServerDatabase* aDb = nullptr) {
    return (aDb ? aDb : db)->CursorOpen(aCursor, aName, "", aMode, aShare, 10000, aAllowSystem);
  }
  TnxServerDatabase* db = nullptr;
};

TEST_F(TableOpenTest, TableIsFoundIgnoringCaseAndTakesTheSpellingOnDisk) {
  WriteTable(dir.Sub("ORDERS.NX1"));
  TnxServerTableCursor* cursor = nullptr;
  ASSERT_EQ(Open(cursor, "Orders"), 0u) << LastDetail();
  ASSERT_NE(cursor, nullptr);
  // The name comes from the directory entry without its extension, not from the "Orders" the
  // caller asked for.
  EXPECT_EQ(cursor->Table()->Name(), "ORDERS");
  EXPECT_EQ(db->Folder()->FindTable("orders"), cursor->Table());
  ASSERT_NE(cursor->Table()->Dictionary(), nullptr);
  EXPECT_EQ(cursor->Table()->Dictionary()->Fields().FieldCount(), 2);
  EXPECT_EQ(cursor->RecordBuffer().size(), cursor->Table()->RecordBufferSize());
  EXPECT_EQ(cursor->Table()->OpenMode(), omReadWrite);
  // The cursor asked for smShared, yet the root table holds its file exclusively. Sharing between
  // cursors is settled inside the engine, while a second engine is kept out of the file.
  EXPECT_EQ(cursor->Table()->ShareMode(), smExclusive);

  std::vector<std::string> names;
  ASSERT_EQ(db->TableGetList(names), 0u);
  EXPECT_EQ(names, std::vector<std::string>{"ORDERS"});

  // A later open under another spelling and with the extension finds the same table.
  TnxServerTableCursor* again = nullptr;
  ASSERT_EQ(Open(again, "orders.nx1"), 0u);
  EXPECT_EQ(again->Table(), cursor->Table());
}

TEST_F(TableOpenTest, TwoCursorsShareOneRootTableThatStaysCachedAfterThem) {
  WriteTable(dir.Sub("Orders.nx1"));
  TnxServerDatabase* other = nullptr;
  // A second database on the same path must reach the same root table, so sharing goes by folder
  // and not by database.
  ASSERT_EQ(OpenDb(other, dir.Path()), 0u);
  TnxServerTableCursor* first = nullptr;
  TnxServerTableCursor* second = nullptr;
  ASSERT_EQ(Open(first, "Orders"), 0u);
  ASSERT_EQ(Open(second, "Orders", omReadWrite, smShared, false, other), 0u);
  EXPECT_EQ(first->Table(), second->Table());
  EXPECT_EQ(first->Table()->CursorCount(), 2u);
  EXPECT_EQ(engine->TableCount(), 1u);
  EXPECT_EQ(engine->InactiveTableCount(), 0u);

  // One cursor is still left on the table after this. Only when the second goes, together with its
  // database, does the table move to the inactive list, while the table count stays at 1.
  delete first;
  delete other;  // frees its cursor
  EXPECT_EQ(db->CursorCount(), 0u);
  EXPECT_EQ(engine->TableCount(), 1u);
  EXPECT_EQ(engine->InactiveTableCount(), 1u);

  // Reopening reuses the cached table and takes it off the inactive list.
  TnxServerRootTable* cached = db->Folder()->FindTable("Orders");
  TnxServerTableCursor* third = nullptr;
  ASSERT_EQ(Open(third, "ORDERS"), 0u);
  EXPECT_EQ(third->Table(), cached);
  EXPECT_EQ(engine->InactiveTableCount(), 0u);
}

TEST_F(TableOpenTest, MissingTablesAnswer2728WithTheRootTableDetail) {
  // A directory that carries a table file's name must count as a missing table.
  dir.MakeDir("Archive.nx1");
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {{"Missing", "Missing"}, {"Archive", "Archive"}, {"Missing.nx1", "Missing.nx1"},
                        {"<Inner>", "<Inner>"}, {"##Temp", "##Temp"}};
  for (const Case& c : cases) {
    // A non-null start value shows that a failed open sets the cursor to null. The pointer is only
    // compared, never dereferenced.
    TnxServerTableCursor* cursor = reinterpret_cast<TnxServerTableCursor*>(1);
    // System names are allowed here so that the bracketed and the ## names get as far as the file
    // lookup and fail there like the others.
    EXPECT_EQ(Open(cursor, c.name, omReadWrite, smShared, true), 0x2728u) << c.name;
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(LastDetail(), kOrg + " Root table \"" + c.shown + "\" not found");
    // Built from the code alone, the exception picks up the detail the failed open left behind.
    // Its processed text puts the message for the code in front and drops the kOrg prefix.
    nx::errors::EnxBaseException shown(0x2728);
    EXPECT_EQ(shown.ProcessedErrorString(), "Table does not exist. Root table \"" + c.shown + "\" not found");
  }
  EXPECT_EQ(engine->TableCount(), 0u);
}

TEST_F(TableOpenTest, NamesAreCheckedBeforeAnythingIsOpened) {
  // The file exists, so "$System" is refused for its name alone when system names are not allowed,
  // and opens when they are.
  WriteTable(dir.Sub("$System.nx1"));
  struct Case {
    std::string name;
    bool allowSystem;
    TnxResult code;
    std::string detail;
  };
  // The empty name gets the code for a missing table, while names that break a rule get 0x2737. A
  // colon inside angle brackets is such a breach, although "Orders:." elsewhere is a valid path.
  const Case cases[] = {
      {"", false, 0x2728, ""},
      {"Bad'Name", false, 0x2737, kOrg + " \"'\" is not a valid character."},
      {" Orders", false, 0x2737, kOrg + " Leading/trailing spaces are not allowed."},
      {"$System", false, 0x2737, kOrg + " Reserved Identifier not allowed."},
      {"<a:b>", false, 0x2737, kOrg + " Child name separators \":\" are not allowed."},
      {"$System", true, 0, ""},
  };
  for (const Case& c : cases) {
    // Clears the stored error, so a detail left by the case before cannot pass for this one's.
    nx::errors::SetLastConvertedException(0, "");
    TnxServerTableCursor* cursor = nullptr;
    EXPECT_EQ(Open(cursor, c.name, omReadOnly, smShared, c.allowSystem), c.code) << c.name;
    // An empty detail means that the text is not checked, not that it has to be empty.
    if (!c.detail.empty()) {
      EXPECT_EQ(LastDetail(), c.detail) << c.name;
    }
    delete cursor;
  }
}

TEST_F(TableOpenTest, ChildPathsOfARootTable) {
  WriteTable(dir.Sub("Orders.nx1"));
  TnxServerTableCursor* cursor = nullptr;
  // A dot after the colon stands for the table itself, so this opens Orders. Two dots ask for its
  // parent, which a root table does not have, and another word names a child table.
  ASSERT_EQ(Open(cursor, "Orders:."), 0u);
  delete cursor;
  EXPECT_EQ(Open(cursor, "Orders:.."), 0x2728u);
  EXPECT_EQ(LastDetail(), kOrg + " No parent for table \"Orders\"");
  EXPECT_EQ(Open(cursor, "Orders:Lines"), 0x2728u);
  EXPECT_EQ(LastDetail(), kOrg + " No child table called \"Lines\" in table \"Orders\"");
}

TEST_F(TableOpenTest, ReadOnlyFileOpensForReadingOnly) {
  WriteTable(dir.Sub("Orders.nx1"));
  chmod(dir.Sub("Orders.nx1").c_str(), 0444);
  TnxServerTableCursor* cursor = nullptr;
  // Read-write access to a write-protected file is refused outright; the open does not quietly
  // fall back to reading. The caller has to ask for omReadOnly, and the root table then takes that
  // mode too.
  EXPECT_EQ(Open(cursor, "Orders"), 0x2A0Bu);
  EXPECT_EQ(cursor, nullptr);
  ASSERT_EQ(Open(cursor, "Orders", omReadOnly), 0u);
  EXPECT_EQ(cursor->Table()->OpenMode(), omReadOnly);
  EXPECT_TRUE(cursor->IsReadOnly());
  EXPECT_EQ(cursor->ReadOnlyResult(), 0x2A0Bu);
  EXPECT_EQ(engine->TableCount(), 1u);
}

TEST_F(TableOpenTest, ReadOnlyDatabaseRefusesWriteAccess) {
  WriteTable(dir.Sub("Orders.nx1"));
  TnxServerDatabase* readOnly = nullptr;
  ASSERT_EQ(OpenDb(readOnly, dir.Path(), smShared, omReadOnly), 0u);
  TnxServerTableCursor* cursor = nullptr;
  // The database's mode gives its own code, 0x2905, unlike the 0x2A0B of a write-protected file.
  // Write-only access is refused as well.
  EXPECT_EQ(Open(cursor, "Orders", omReadWrite, smShared, false, readOnly), 0x2905u);
  EXPECT_EQ(Open(cursor, "Orders", omWriteOnly, smShared, false, readOnly), 0x2905u);
  EXPECT_EQ(Open(cursor, "Orders", omReadOnly, smShared, false, readOnly), 0u);
}

TEST_F(TableOpenTest, ShareModesOfCursorsOnOneTable) {
  WriteTable(dir.Sub("Orders.nx1"));
  struct Case {
    TnxShareMode firstShare;
    TnxOpenMode firstOpen;
    TnxShareMode secondShare;
    TnxOpenMode secondOpen;
    TnxResult result;
  };
  // The second open must fit what the first allows, and the first must fit what the second
  // demands. In the fourth case smShareRead turns away a later writer; in the last it is refused
  // because a writer is already there. Two readers get along in the fifth.
  const Case cases[] = {
      {smShared, omReadWrite, smShared, omReadWrite, 0},
      {smShared, omReadWrite, smExclusive, omReadWrite, 0x280D},
      {smExclusive, omReadOnly, smShared, omReadOnly, 0x280D},
      {smShareRead, omReadOnly, smShared, omReadWrite, 0x280D},
      {smShared, omReadOnly, smShareRead, omReadOnly, 0},
      {smShared, omReadWrite, smShareRead, omReadOnly, 0x280D},
  };
  for (const Case& c : cases) {
    TnxServerTableCursor* first = nullptr;
    TnxServerTableCursor* second = nullptr;
    ASSERT_EQ(Open(first, "Orders", c.firstOpen, c.firstShare), 0u);
    EXPECT_EQ(Open(second, "Orders", c.secondOpen, c.secondShare), c.result);
    // Both cursors go before the next case, so each pair meets a table without cursors. A refused
    // second is still null, and deleting null does nothing.
    delete second;
    delete first;
  }
}

TEST_F(TableOpenTest, FileHeldByAnotherOpenerIsNotFoundWhenNeitherModeWorks) {
  WriteTable(dir.Sub("Orders.nx1"));
  // A second engine stands for another process holding the file open exclusively.
  TnxServerEngine otherEngine("other");
  otherEngine.SetMaxRAM(16);
  otherEngine.SetTempStoreSize(0);
  otherEngine.Open();
  TnxServerSession* otherSession = nullptr;
  ASSERT_EQ(otherEngine.SessionOpen(otherSession, "", "", "direct", 0), 0u);
  TnxServerDatabase* otherDb = nullptr;
  ASSERT_EQ(otherSession->DatabaseOpen(otherDb, "Path", dir.Path(), nullptr, omReadWrite, smShared, 0), 0u);
  TnxServerTableCursor* holder = nullptr;
  // The holder asks for smShared, but its engine's root table takes the file exclusively, and that
  // is what blocks the open below.
  ASSERT_EQ(otherDb->CursorOpen(holder, "Orders", "", omReadWrite, smShared, 0, false), 0u);

  TnxServerTableCursor* cursor = nullptr;
  // Even reading is impossible, and the answer is the same code and detail as for a file that does
  // not exist.
  EXPECT_EQ(Open(cursor, "Orders", omReadOnly), 0x2728u);
  EXPECT_EQ(LastDetail(), kOrg + " Root table \"Orders\" not found");
  EXPECT_EQ(engine->TableCount(), 0u);

  // Once the other opener has let go, the table opens.
  otherEngine.Close();
  ASSERT_EQ(Open(cursor, "Orders", omReadOnly), 0u);
}

TEST_F(TableOpenTest, DamagedTablesKeepTheirOwnCodesAndLeaveNothingBehind) {
  std::ofstream(dir.Sub("Garbage.nx1")) << std::string(8192, 'x');
  testkit::TableWriter noDictionary;
  // Saved without SetDictionary, so the writer produces a table file that lacks only its
  // dictionary, unlike the plain filler bytes above.
  noDictionary.Save(dir.Sub("NoDict.nx1"));

  TnxServerTableCursor* cursor = nullptr;
  EXPECT_EQ(Open(cursor, "Garbage"), 0x2708u);
  EXPECT_EQ(Open(cursor, "NoDict"), 0x2708u);
  EXPECT_EQ(LastDetail(), "The data dictionary is missing (" + dir.Path() + "/NoDict.nx1)");
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(engine->TableCount(), 0u);
}

TEST_F(TableOpenTest, OutdatedDictionaryMakesCursorsReadOnly) {
  // For dictionary versions up to 2 the table writer also adds the auto-increment section that the
  // engine looks up at open.
  WriteTable(dir.Sub("Old.nx1"), 1);
  TnxServerTableCursor* cursor = nullptr;
  // The open asks for write access and still succeeds. The limit shows up on the cursor instead,
  // as a read-only state with its own code and message.
  ASSERT_EQ(Open(cursor, "Old"), 0u) << LastDetail();
  EXPECT_TRUE(cursor->IsReadOnly());
  EXPECT_EQ(cursor->ReadOnlyResult(), 0x2F08u);
  EXPECT_EQ(cursor->ReadOnlyResultMessage(), "Table format outdated. Table must be packed to enable write access");
}

TEST_F(ServerTest, VerifiedTableNamesMustMatchTheNameTheFileRecords) {
  // Orders.nx1 records the name "ORDERS", Moved.nx1 records "Orders", Plain.nx1 none.
  auto write = [&](const std::string& aFile, const char* aRecorded) {
    testing::TableShape shape;
    // The stream blocks of the writer belong to owner 1, the stream engine's descriptor.
    shape.extendDictionary = [](nx::structure::TnxDataDictionary& aDictionary) {
      aDictionary.ddStreamDescriptor->SetID(1);
    };
    // With no recorded name extendTable stays unset, and the file gets no "$TableName" stream at
    // all.
    if (aRecorded)
      shape.extendTable = [aRecorded](testkit::TableWriter& aTable, const nx::structure::TnxDataDictionary&) {
        testkit::TaggedWriter name;
        name.WriteString(aRecorded);
        const std::vector<uint8_t>& bytes = name.Bytes();
        // Built from the byte range, so a zero byte in the encoded name would not cut the stream
        // short.
        aTable.AddNamedStream("$TableName", std::string(bytes.begin(), bytes.end()));
      };
    testing::WriteTable(dir.Sub(aFile), shape);
  };
  write("Orders.nx1", "ORDERS");
  write("Moved.nx1", "Orders");
  write("Plain.nx1", nullptr);

  struct Case {
    const char* name;
    bool verify;
    TnxResult code;
  };
  // "Orders" passes against the recorded "ORDERS", so letter case does not matter, and a file
  // without a recorded name passes too. The mismatch has to stay last, because the detail checked
  // after the loop is the one it leaves.
  const Case cases[] = {
      {"Moved", false, 0}, {"Orders", true, 0}, {"Plain", true, 0}, {"Moved", true, 0x2737},
  };
  for (const Case& c : cases) {
    // The options are set while the engine is closed, so session and database must be opened anew
    // for each case. This also empties the table list, which the count below relies on.
    engine->Close();
    engine->SetOptions(c.verify ? TnxServerEngineOptions().With(seoVerifyTableNames) : TnxServerEngineOptions());
    engine->Open();
    ASSERT_EQ(engine->SessionOpen(session, "", "", "direct", 10000), 0u);
    TnxServerDatabase* db = nullptr;
    ASSERT_EQ(OpenDb(db, dir.Path()), 0u);
    TnxServerTableCursor* cursor = nullptr;
    EXPECT_EQ(db->CursorOpen(cursor, c.name, "", omReadOnly, smShared, 10000, false), c.code) << c.name;
    EXPECT_EQ(cursor != nullptr, c.code == 0) << c.name;
    EXPECT_EQ(engine->TableCount(), c.code == 0 ? 1u : 0u) << c.name;
  }
  EXPECT_EQ(LastDetail(), "Table file name (\"Moved\") does not match actual table name (\"Orders\")");
}

}  // namespace
}  // namespace nx::server
