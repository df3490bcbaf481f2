/*
 * Connects the converter's record interfaces to the table engine and decides which opener serves a
 * folder. One EngineDataFolder object plays three parts, the folder, its database and its table
 * dataset, so Database() and Table() return the object itself. Its constructor opens the database
 * and adds the passwords; a caller then names a table, opens it, walks it with First(), Eof() and
 * Next(), and closes it. The single dataset is shared, so naming and opening another table
 * replaces the one before.
 */
#include "app/data_folder/data_folder.h"

#include <memory>

#include "app/converter/digest.h"
#include "client/nxdb.h"
#include "platform/directory.h"
#include "platform/file.h"

namespace app {
namespace {

// A field of the table dataset as the conversion run reads it.
class EngineRecordField : public converter::RecordField {
public:
  // Keeps a reference, not a copy: the wrapper reads whatever record the dataset stands on and
  // must not outlive the dataset's field.
  explicit EngineRecordField(const nxdb::TnxField& aField) : field_(aField) {}
  const std::string& FieldName() const override { return field_.FieldName(); }
  std::string AsString() const override { return field_.AsString(); }
  bool IsNull() const override { return field_.IsNull(); }

private:
  const nxdb::TnxField& field_;
};

// The components of the converter's window: engine, session, database and table dataset on
// one data folder, offered as the run's record source.
class EngineDataFolder : public DataFolder, public converter::RecordDatabase, public converter::RecordTable {
public:
  explicit EngineDataFolder(const DataFolderOptions& aOptions)
      : folderPath_(nx::platform::CanonicalDirectory(aOptions.path).value_or(aOptions.path + "/")) {
    // The components are linked from the engine up to the table, and the cache limit is set,
    // before Open() puts them to work.
    session_.SetServerEngine(&engine_);
    database_.SetSession(&session_);
    database_.SetAliasPath(aOptions.path);
    table_.SetDatabase(&database_);
    if (aOptions.maxRamMegabytes > 0) engine_.SetMaxRAM(aOptions.maxRamMegabytes);
    database_.Open();
    journalRecovery_ = database_.JournalRecovery();
    // Passwords are added through the session while no table has been opened yet, and each result
    // goes through the database's Check().
    for (const std::string& password : aOptions.tablePasswords)
      database_.Check(session_.AbstractSession()->PasswordAdd(password));
  }
  ~EngineDataFolder() override {
    // Runs before the members are destroyed, so the table closes while its database, session and
    // engine still exist.
    table_.Close();
    database_.Close();
  }

  // DataFolder
  std::vector<std::string> TableNames() override {
    std::vector<std::string> names;
    database_.GetTableNames(&names);
    return names;
  }
  converter::RecordDatabase& Database() override { return *this; }
  converter::RecordTable& Table() override { return *this; }
  nx::storage::TnxJournalReport JournalRecovery() const override { return journalRecovery_; }

  // RecordDatabase
  void SetActive(bool aActive) override { database_.SetActive(aActive); }
  bool Active() const override { return database_.Active(); }

  // RecordTable
  void Close() override {
    table_.Close();
    // The wrappers refer to fields of the table just closed. References obtained from Fields() end
    // here too.
    fields_.clear();
  }
  void SetTableName(const std::string& aName) override { table_.SetTableName(aName); }
  const std::string& TableName() const override { return table_.TableName(); }
  void Open() override {
    // Cleared first, so that if opening throws, no wrappers of the previous table remain.
    fields_.clear();
    table_.Open();
    for (const auto& field : table_.Fields()) fields_.emplace_back(*field);
  }
  void First() override { table_.First(); }
  bool Eof() const override { return table_.Eof(); }
  void Next() override { table_.Next(); }
  int32_t RecordCount() const override { return table_.RecordCount(); }
  converter::TableFingerprint Fingerprint() const override {
    converter::TableFingerprint fingerprint;
    const std::string path =
        nx::platform::OnDiskSpelling(folderPath_ + table_.TableName() + "." + kTableExtension);
    // Keeps the name alone: "/data/Orders.nx1" gives "Orders.nx1".
    fingerprint.file = path.substr(path.rfind('/') + 1);
    fingerprint.records = table_.RecordCount();
    // The header's counters (blocks in use, the free list) live in the first block, which is
    // never enciphered.
    nx::platform::FileStamp stamp;
    std::string header;
    // If the file cannot be read, size, time and header digest keep their initial values, while
    // the name and record count are still given.
    if (nx::platform::PeekFile(path, kHeaderBytes, stamp, header) == 0) {
      fingerprint.size = stamp.size;
      fingerprint.modified = stamp.modifiedNanoseconds;
      fingerprint.header = converter::HexDigest64(header);
    }
    return fingerprint;
  }
  std::size_t FieldCount() const override { return fields_.size(); }
  // at() throws std::out_of_range for an index past the last field, and for any index once Close()
  // has emptied the list.
  converter::RecordField& Fields(std::size_t aIndex) override { return fields_.at(aIndex); }

private:
  static constexpr const char* kTableExtension = "nx1";
  static constexpr std::size_t kHeaderBytes = 4096;

  std::string folderPath_;  // canonical, ending in "/"
  // Declaration order matters: members are destroyed in reverse, so the field wrappers go before
  // the table, and the table before database, session and engine.
  nx::server::TnxServerEngine engine_{"nxServerEngine1"};
  nxdb::TnxSession session_{"nxSession1"};
  nxdb::TnxDatabase database_{"nxDatabase1"};
  nxdb::TnxTable table_{"nxTable1"};
  std::vector<EngineRecordField> fields_;
  nx::storage::TnxJournalReport journalRecovery_;
};

DataFolderOpener& CurrentOpener() {
  // Built on first use, so an opener can be set even during static initialisation of another
  // source file.
  static DataFolderOpener opener;
  return opener;
}

}  // namespace

std::unique_ptr<DataFolder> OpenDataFolder(const DataFolderOptions& aOptions) {
  const DataFolderOpener& opener = CurrentOpener();
  // An empty function tests false and leads to the engine below.
  if (opener) return opener(aOptions);
  return std::make_unique<EngineDataFolder>(aOptions);
}

DataFolderOpener SetDataFolderOpener(DataFolderOpener aOpener) {
  // Handed back so that a caller can restore it: a test sets its own opener, keeps the result and
  // passes it in again afterwards.
  DataFolderOpener previous = std::move(CurrentOpener());
  CurrentOpener() = std::move(aOpener);
  return previous;
}

std::vector<std::string> JournalRecoveryLines(const DataFolder& aFolder) {
  std::vector<std::string> lines;
  // The report is returned by value; the loop keeps that temporary alive until it ends.
  for (const nx::storage::TnxJournalRecovery& recovery : aFolder.JournalRecovery())
    lines.push_back(nx::storage::nxJournalRecoveryText(recovery));
  return lines;
}

void PrintJournalRecovery(const DataFolder& aFolder, std::ostream& aOut) {
  for (const std::string& line : JournalRecoveryLines(aFolder)) aOut << line << '\n';
  // Flushed even when there were no lines, so that text still buffered in aOut comes out before
  // later work begins.
  aOut.flush();
}

}  // namespace app
