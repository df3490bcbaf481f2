// Recovery of transaction journals left in a data folder by an interrupted writer: every journal
// is built by testkit from two versions of a real table file, and the recovered table is compared
// byte for byte with the version the journal's direction must give.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "engine/errors/nxllException.h"
#include "engine/storage/nxsrJournalEngine.h"
#include "testkit/journal_writer.h"
#include "testkit/sample_table.h"
#include "tests/support/scratch_folder_test.h"

namespace storage_test {
namespace {

namespace fs = std::filesystem;
using namespace nx::storage;
using testkit::JournalKind;
using testkit::JournalState;
using testkit::JournalWriter;

std::string Bytes(const fs::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a folder holds: every entry's name with its bytes and modification time, and the folder's
// own modification time.
std::map<std::string, std::string> Snapshot(const fs::path& aFolder) {
  std::map<std::string, std::string> entries;
  auto stamp = [](const fs::path& aPath) {
    struct stat info {};
    stat(aPath.c_str(), &info);
    return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
  };
  entries["."] = stamp(aFolder);
  for (const auto& entry : fs::directory_iterator(aFolder))
    entries[entry.path().filename()] =
        stamp(entry.path()) + "|" + (entry.is_regular_file() ? Bytes(entry.path()) : std::string("dir"));
  return entries;
}

// A table of 400 rows in storage order, over several record blocks; aVersion changes the names of
// the first and the last rows only, so two versions differ in two record blocks.
void WriteOrders(const fs::path& aPath, const std::string& aVersion) {
  testkit::SampleTable table;
  table.fields = {{"ID", nx::structure::nxtInt32}, {"Name", nx::structure::nxtShortString, 20}};
  table.indices = false;
  for (int id = 1; id <= 400; ++id) {
    const std::string name = (id == 1 || id == 400) ? "Row " + aVersion : "Row " + std::to_string(id);
    table.rows.push_back({testkit::Int32Value(id), testkit::ShortStringValue(name)});
  }
  fs::create_directories(aPath.parent_path());
  testkit::WriteSampleTable(aPath, table);
}

class JournalRecoveryTest : public testsupport::ScratchFolderTest {
protected:
  JournalRecoveryTest() : ScratchFolderTest("nx-journal") {}

  void SetUp() override {
    ScratchFolderTest::SetUp();
    WriteOrders(Version("old"), "old");
    WriteOrders(Version("new"), "new");
  }

  // The table file of version aVersion, apart from every data folder.
  fs::path Version(const std::string& aVersion) const { return fs::path(folder_) / "versions" / aVersion / "Orders.nx1"; }

  // A fresh data folder aName holding Orders.nx1 as version aVersion.
  fs::path DataFolder(const std::string& aName, const std::string& aVersion) const {
    const fs::path data = fs::path(folder_) / aName;
    fs::create_directories(data);
    fs::copy_file(Version(aVersion), data / "Orders.nx1", fs::copy_options::overwrite_existing);
    return data;
  }

  // A journal of the blocks in which the old and the new version differ, naming the table as the
  // writer's machine did.
  JournalWriter OrdersJournal(JournalKind aKind, std::vector<uint32_t>* aChanged = nullptr) const {
    JournalWriter journal(aKind);
    const std::vector<uint32_t> changed =
        journal.AddChangedBlocks("C:\\Kellnote\\Daten\\ORDERS.NX1", Version("old"), Version("new"));
    if (aChanged) *aChanged = changed;
    return journal;
  }

  static TnxJournalReport Check(const fs::path& aFolder, TnxJournalKind aClass = jkRollback) {
    return nxJournalEngineClassOf(aClass).Check("", aFolder.string() + "/", "nx1");
  }
};

TEST_F(JournalRecoveryTest, AFolderWithoutJournalsIsOnlyListed) {
  const fs::path data = DataFolder("data", "new");
  std::ofstream(data / "notes.txt") << "not a journal";
  fs::create_directory(data / "old.n$2");  // a directory is never a journal
  const auto before = Snapshot(data);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the file clock's tick: a write would show
  EXPECT_TRUE(Check(data).empty());
  EXPECT_EQ(Snapshot(data), before);

  try {
    Check(data / "nowhere");
    ADD_FAILURE() << "a missing folder must raise";
  } catch (const nx::errors::Enx1xJournalEngineException& e) {
    EXPECT_EQ(e.ErrorCode(), 0x2722u);
  }
}

TEST_F(JournalRecoveryTest, CompleteJournalsRestoreTheTablesByKindAndRecoveringClass) {
  // The process starts with the rollback engine; all three classes are registered by name.
  ASSERT_NE(nxJournalEngineClass(), nullptr);
  EXPECT_STREQ(nxJournalEngineClass()->ClassName(), "Tnx1xRollbackJournalEngine");
  EXPECT_EQ(nxJournalEngineClassNames(),
            (std::vector<std::string>{"Tnx1xJournalEngine", "Tnx1xCommitJournalEngine", "Tnx1xRollbackJournalEngine"}));
  EXPECT_EQ(nxFindJournalEngineClass("tnx1xcommitjournalengine"), &nxJournalEngineClassOf(jkCommit));
  EXPECT_EQ(nxFindJournalEngineClass("TnxBaseJournalEngine"), nullptr);

  struct Case {
    JournalKind kind;
    TnxJournalKind recoveringClass;
    const char* onDisk;  // what the interrupted writer left in the table
    const char* result;
    bool redo;
  };
  const Case cases[] = {
      {JournalKind::Rollback, jkRollback, "new", "old", false},
      {JournalKind::Commit, jkRollback, "old", "new", true},
      {JournalKind::Undetermined, jkRollback, "new", "old", false},  // kind 0 under the default class
      {JournalKind::Undetermined, jkCommit, "old", "new", true},
      {JournalKind::Undetermined, jkUndetermined, "old", "new", true},
      {JournalKind::Rollback, jkCommit, "new", "old", false},  // the journal's own kind decides
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << int(c.kind) << ", class " << c.recoveringClass);
    const fs::path data = DataFolder("data" + std::to_string(++number), c.onDisk);
    std::vector<uint32_t> changed;
    OrdersJournal(c.kind, &changed).Save(data / "20.n$2", JournalState::Complete);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_NE(changed[0], 0u);

    const TnxJournalReport report = Check(data, c.recoveringClass);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].journal, "20.n$2");
    EXPECT_EQ(report[0].outcome, TnxJournalOutcome::Applied) << report[0].reason;
    EXPECT_EQ(report[0].kind, static_cast<uint32_t>(c.kind));
    EXPECT_EQ(report[0].redo, c.redo);
    EXPECT_EQ(report[0].blocksWritten, 2u);
    EXPECT_FALSE(fs::exists(data / "20.n$2"));
    EXPECT_TRUE(Bytes(data / "Orders.nx1") == Bytes(Version(c.result)));
  }
}

TEST_F(JournalRecoveryTest, IncompleteJournalsAreDeletedWithoutTouchingTheTables) {
  const size_t cuts[] = {0, 100, 268 + 4096};  // all records so far, one cut short, one whole record less
  int number = 0;
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    const fs::path data = DataFolder("data" + std::to_string(++number), "old");
    OrdersJournal(JournalKind::Commit).Save(data / "21.n$2", JournalState::Writing, cut);
    const TnxJournalReport report = Check(data);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].outcome, TnxJournalOutcome::Discarded);
    EXPECT_EQ(report[0].blocksWritten, 0u);
    EXPECT_FALSE(fs::exists(data / "21.n$2"));
    EXPECT_TRUE(Bytes(data / "Orders.nx1") == Bytes(Version("old")));
    EXPECT_EQ(nxJournalRecoveryText(report[0]),
              "Transaction journal 21.n$2 discarded: it is incomplete, the interrupted writer had not changed any table");
  }
}

TEST_F(JournalRecoveryTest, AJournalThatFailsStaysInPlaceAndTheNextIsStillChecked) {
  const fs::path data = DataFolder("data", "old");
  std::string damaged = Bytes(data / "Orders.nx1").substr(0, 12 + 268);  // not a journal at all
  std::ofstream(data / "1.n$2", std::ios::binary) << damaged;
  OrdersJournal(JournalKind::Commit).Save(data / "2.n$2", JournalState::Complete);
  std::ofstream(data / "3.n$2", std::ios::binary) << "NXJH";  // shorter than its header
  std::vector<uint8_t> unknownKind = OrdersJournal(JournalKind::Commit).Image(JournalState::Complete);
  unknownKind[8] = 7;
  std::ofstream(data / "4.n$2", std::ios::binary).write(reinterpret_cast<const char*>(unknownKind.data()), unknownKind.size());
  std::vector<uint8_t> cutShort = OrdersJournal(JournalKind::Rollback).Image(JournalState::Complete, 10);
  std::ofstream(data / "5.n$2", std::ios::binary).write(reinterpret_cast<const char*>(cutShort.data()), cutShort.size());
  const std::string kept[] = {Bytes(data / "1.n$2"), Bytes(data / "3.n$2"), Bytes(data / "4.n$2"), Bytes(data / "5.n$2")};

  const TnxJournalReport report = Check(data);
  ASSERT_EQ(report.size(), 5u);
  const std::string full = data.string() + "/";
  EXPECT_EQ(report[0].outcome, TnxJournalOutcome::LeftInPlace);
  EXPECT_EQ(report[0].errorCode, 0x2708u);
  EXPECT_EQ(report[0].reason, "Ostrabase: \"" + full + "1.n$2\" is not an Ostrabase formatted file, or its file header "
                              "is corrupt [$2708/9992]");
  EXPECT_EQ(report[1].outcome, TnxJournalOutcome::Applied);
  EXPECT_EQ(report[2].outcome, TnxJournalOutcome::LeftInPlace);
  EXPECT_EQ(report[2].errorCode, 0x2401u);
  EXPECT_EQ(report[3].outcome, TnxJournalOutcome::LeftInPlace);
  EXPECT_EQ(report[3].errorCode, 0x2708u);
  EXPECT_NE(report[3].reason.find("unknown journal kind 7"), std::string::npos) << report[3].reason;
  // A complete journal cut short is refused whole: nothing of it is written.
  EXPECT_EQ(report[4].outcome, TnxJournalOutcome::LeftInPlace);
  EXPECT_EQ(report[4].errorCode, 0x2401u);
  EXPECT_NE(report[4].reason.find("Could not read exact number of bytes"), std::string::npos) << report[4].reason;
  EXPECT_EQ(report[4].blocksWritten, 0u);

  EXPECT_EQ(Bytes(data / "1.n$2"), kept[0]);
  EXPECT_FALSE(fs::exists(data / "2.n$2"));
  EXPECT_EQ(Bytes(data / "3.n$2"), kept[1]);
  EXPECT_EQ(Bytes(data / "4.n$2"), kept[2]);
  EXPECT_EQ(Bytes(data / "5.n$2"), kept[3]);
  EXPECT_TRUE(Bytes(data / "Orders.nx1") == Bytes(Version("new")));  // by journal 2 only
  EXPECT_EQ(nxJournalRecoveryText(report[0]), "Transaction journal 1.n$2 left in place: " + report[0].reason);
}

// Whatever path a record names, only a table file of the folder being opened is written: every
// other name is refused before the journal's first block is written, and the journal stays.
TEST_F(JournalRecoveryTest, RecordsWriteOnlyTheTableFilesOfTheFolder) {
  const fs::path other = fs::path(folder_) / "other";
  WriteOrders(other / "Lager.nx1", "elsewhere");
  const std::string otherBefore = Bytes(other / "Lager.nx1");
  const std::string named[] = {
      "C:\\Kellnote\\Daten\\Gone.nx1",         // a table that is not there
      "D:\\Filiale\\other\\Lager.nx1",         // another folder's table
      (other / "Lager.nx1").string(),           // the same by its real path on this machine
      "C:\\Kellnote\\Daten\\Link.nx1",          // a link in the folder to another folder's table
      "C:\\Kellnote\\Daten\\notes.txt",         // a file of the folder that is no table file
      "C:\\Kellnote\\Daten\\..",
      "C:\\Kellnote\\Daten\\",
  };
  int number = 0;
  for (const std::string& path : named) {
    SCOPED_TRACE(path);
    const fs::path data = DataFolder("data" + std::to_string(++number), "old");
    fs::create_symlink(other / "Lager.nx1", data / "Link.nx1");
    std::ofstream(data / "notes.txt") << "notes";
    JournalWriter journal = OrdersJournal(JournalKind::Commit);
    journal.AddBlock(path, 1, {}, testkit::ReadBlockImage(Version("new"), 1));
    journal.Save(data / "20.n$2", JournalState::Complete);
    const std::string journalBytes = Bytes(data / "20.n$2");

    const TnxJournalReport report = Check(data);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].outcome, TnxJournalOutcome::LeftInPlace);
    EXPECT_EQ(report[0].errorCode, 0x2405u);
    EXPECT_NE(report[0].reason.find("The journal names \"" + path + "\""), std::string::npos) << report[0].reason;
    EXPECT_EQ(report[0].blocksWritten, 0u);
    EXPECT_EQ(Bytes(data / "20.n$2"), journalBytes);
    EXPECT_TRUE(Bytes(data / "Orders.nx1") == Bytes(Version("old")));
    EXPECT_TRUE(Bytes(data / "notes.txt") == "notes");
    EXPECT_TRUE(Bytes(other / "Lager.nx1") == otherBefore);
  }
}

TEST_F(JournalRecoveryTest, RecordPathsCountByTheirLastComponentIgnoringCaseInTheAnsiCodePage) {
  const fs::path data = fs::path(folder_) / "data";
  fs::create_directories(data);
  fs::copy_file(Version("old"), data / "K\xC3\xA4se.nx1");  // "Käse.nx1" on disk (UTF-8)
  JournalWriter journal(JournalKind::Commit);
  journal.AddChangedBlocks("E:\\Filiale\\DATA\\K\xC4SE.NX1", Version("old"), Version("new"));  // 1252
  journal.Save(data / "7.n$2", JournalState::Complete);
  const TnxJournalReport report = Check(data);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].outcome, TnxJournalOutcome::Applied) << report[0].reason;
  EXPECT_TRUE(Bytes(data / "K\xC3\xA4se.nx1") == Bytes(Version("new")));
}

TEST_F(JournalRecoveryTest, ABlockBeyondTheTableFilesEndIsRefusedAndNothingIsWritten) {
  const uint32_t blocks = static_cast<uint32_t>(fs::file_size(Version("old")) / 4096);
  for (uint32_t block : {blocks, 0xFFFFFFFFu}) {
    SCOPED_TRACE(block);
    const fs::path data = DataFolder("data" + std::to_string(block), "old");
    JournalWriter journal = OrdersJournal(JournalKind::Commit);
    journal.AddBlock("C:\\Kellnote\\Daten\\Orders.nx1", block, {}, testkit::ReadBlockImage(Version("new"), 1));
    journal.Save(data / "20.n$2", JournalState::Complete);
    const TnxJournalReport report = Check(data);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].outcome, TnxJournalOutcome::LeftInPlace);
    EXPECT_EQ(report[0].errorCode, 0x2405u);
    EXPECT_NE(report[0].reason.find("beyond the end"), std::string::npos) << report[0].reason;
    EXPECT_TRUE(fs::exists(data / "20.n$2"));
    EXPECT_EQ(fs::file_size(data / "Orders.nx1"), fs::file_size(Version("old")));
    EXPECT_TRUE(Bytes(data / "Orders.nx1") == Bytes(Version("old")));
  }
}

TEST_F(JournalRecoveryTest, JournalsAreAppliedInListingOrder) {
  // Three commit journals write the same block; the last in listing order wins. They are made in
  // another order than they are listed.
  WriteOrders(Version("a"), "a");
  WriteOrders(Version("b"), "b");
  WriteOrders(Version("c"), "c");
  const fs::path data = DataFolder("data", "old");
  const std::pair<const char*, const char*> journals[] = {{"9.n$2", "c"}, {"1.N$2", "a"}, {"10.n$2", "b"}};
  for (const auto& [name, version] : journals) {
    JournalWriter journal(JournalKind::Commit);
    journal.AddBlock("C:\\Kellnote\\Daten\\Orders.nx1", 1, {}, testkit::ReadBlockImage(Version(version), 1));
    journal.Save(data / name, JournalState::Complete);
  }
  const TnxJournalReport report = Check(data);
  ASSERT_EQ(report.size(), 3u);
  EXPECT_EQ(report[0].journal, "1.N$2");
  EXPECT_EQ(report[1].journal, "10.n$2");
  EXPECT_EQ(report[2].journal, "9.n$2");
  for (const TnxJournalRecovery& recovery : report) EXPECT_EQ(recovery.outcome, TnxJournalOutcome::Applied);
  EXPECT_EQ(testkit::ReadBlockImage(data / "Orders.nx1", 1), testkit::ReadBlockImage(Version("c"), 1));
}

TEST_F(JournalRecoveryTest, ABlockTheTransactionAllocatedHasNoBeforeImage) {
  std::vector<uint32_t> changed;
  OrdersJournal(JournalKind::Rollback, &changed);
  uint32_t allocated = 1;
  while (allocated == changed[0] || allocated == changed[1]) ++allocated;
  for (JournalKind kind : {JournalKind::Rollback, JournalKind::Undetermined}) {
    SCOPED_TRACE(int(kind));
    // Undo writes the two changed blocks back and leaves the allocated block as the writer left it.
    const fs::path data = DataFolder("data" + std::to_string(int(kind)), "new");
    JournalWriter journal(kind);
    auto add = [&](uint32_t aBlock, bool aAllocated) {
      const std::vector<uint8_t> before = aAllocated ? std::vector<uint8_t>{} : testkit::ReadBlockImage(Version("old"), aBlock);
      journal.AddBlock("C:\\Kellnote\\Daten\\Orders.nx1", aBlock, before, testkit::ReadBlockImage(Version("new"), aBlock));
    };
    add(changed[0], false);
    add(allocated, true);
    add(changed[1], false);
    journal.Save(data / "20.n$2", JournalState::Complete);
    const TnxJournalReport report = Check(data);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].outcome, TnxJournalOutcome::Applied) << report[0].reason;
    EXPECT_EQ(report[0].blocksWritten, 2u);
    EXPECT_TRUE(Bytes(data / "Orders.nx1") == Bytes(Version("old")));
  }
}

// A folder this process may not write: the journals are read but neither applied nor deleted, and
// the report says whether the tables may hold a half-written transaction. The superuser may write
// every folder, so the check then runs in a child process of an ordinary user.
TEST_F(JournalRecoveryTest, AFolderThisProcessMayNotWriteKeepsItsJournals) {
  const fs::path data = DataFolder("data", "old");
  OrdersJournal(JournalKind::Commit).Save(data / "1.n$2", JournalState::Complete);
  OrdersJournal(JournalKind::Commit).Save(data / "2.n$2", JournalState::Writing);
  for (const auto& entry : fs::directory_iterator(data)) fs::permissions(entry.path(), fs::perms(0644));
  fs::permissions(folder_, fs::perms(0755));
  fs::permissions(data, fs::perms(0555));
  const auto before = Snapshot(data);

  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    std::string lines;
    try {
      for (const TnxJournalRecovery& recovery : Check(data)) lines += nxJournalRecoveryText(recovery) + "\n";
    } catch (const std::exception& e) {
      lines = std::string("raised: ") + e.what();
    }
    const ssize_t written = write(channel[1], lines.data(), lines.size());
    _exit(written == static_cast<ssize_t>(lines.size()) ? 0 : 4);
  }
  close(channel[1]);
  std::string lines;
  char buffer[4096];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) lines.append(buffer, static_cast<size_t>(got));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(lines,
            "Transaction journal 1.n$2 left in place: the data folder cannot be written, so it was not applied: the "
            "tables may hold a half-written transaction\n"
            "Transaction journal 2.n$2 left in place: the data folder cannot be written (the journal is incomplete: "
            "the tables are unchanged)\n");
  EXPECT_EQ(Snapshot(data), before);
  fs::permissions(data, fs::perms(0755));
}

// The journal writer lays records out as the stored form says, so that the reader's tests above
// do not rest on one shared mistake.
TEST(JournalWriter, LaysOutTheStoredForm) {
  const std::vector<uint8_t> before(4096, 0xB0), after(4096, 0xA0);
  JournalWriter journal(JournalKind::Undetermined);
  journal.AddBlock("C:\\T.nx1", 0x01020304, before, after);
  const std::vector<uint8_t> bytes = journal.Image(JournalState::Complete);
  ASSERT_EQ(bytes.size(), 12u + 2 * (268 + 4096));
  const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 12 + 24);
  EXPECT_EQ(header, (std::vector<uint8_t>{'N', 'X', 'J', 'H', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,     // file header
                                          'N', 'X', 'J', 'R', 4, 3, 2, 1, 0, 0xFF, 0, 0,             // record 1
                                          8, 'C', ':', '\\', 'T', '.', 'n', 'x', '1', 0, 0, 0}));
  EXPECT_EQ(bytes[12 + 268], 0xB0);
  EXPECT_EQ(bytes[12 + 268 + 4096 + 9], 0x00);  // the after-image record follows
  EXPECT_EQ(bytes.back(), 0xA0);
  EXPECT_EQ(journal.Image(JournalState::Writing)[4], 0);
}

}  // namespace
}  // namespace storage_test
