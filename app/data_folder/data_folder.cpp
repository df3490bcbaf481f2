#include "app/data_folder/data_folder.h"

#include <memory>

#include "app/converter/digest.h"
#include "client/nxdb.h"
#include "client/nxdbFieldMapping.h"
#include "engine/errors/nxllBaseException.h"
#include "engine/errors/nxllDatabaseError.h"
#include "engine/records/nxrcSalvageReader.h"
#include "engine/server/nxsrServerBaseTable.h"
#include "platform/directory.h"
#include "platform/file.h"

namespace app {
namespace {

// A field of the table dataset as the conversion run reads it. With a counter (salvage
// reading), a BLOB that cannot be read gives the empty text and is counted.
class EngineRecordField : public converter::RecordField {
public:
  explicit EngineRecordField(const nxdb::TnxField& aField, int64_t* aEmptied = nullptr)
      : field_(aField), emptied_(aEmptied) {}
  const std::string& FieldName() const override { return field_.FieldName(); }
  std::string AsString() const override {
    if (!emptied_ || !field_.IsBlob()) return field_.AsString();
    try {
      return field_.AsString();
    } catch (const nx::errors::EnxDatabaseError&) {
      ++*emptied_;
      return {};
    } catch (const nx::errors::EnxBaseException&) {
      ++*emptied_;
      return {};
    }
  }
  bool IsNull() const override { return field_.IsNull(); }

private:
  const nxdb::TnxField& field_;
  int64_t* emptied_;
};

// BLOBs of salvaged records: read through the table's cursor by their numbers; the record itself
// cannot be fetched again, so a BLOB number that does not lead to a BLOB stays a failure.
class SalvageBlobSource : public nxdb::InxFieldBlobSource {
public:
  explicit SalvageBlobSource(nxdb::TnxDataset& aDataset) : dataset_(aDataset) {}
  void SetRecord(const uint8_t* aRecord, std::size_t aLength) {
    record_ = aRecord;
    length_ = aLength;
  }
  nxdb::TnxResult BlobGetLength(int32_t aFieldNo, uint64_t aBlobNr, uint32_t& aLength) override {
    return dataset_.BlobGetLength(aFieldNo, aBlobNr, aLength);
  }
  nxdb::TnxResult BlobRead(int32_t aFieldNo, uint64_t aBlobNr, uint32_t aOffset, uint32_t aLen,
                           std::string& aOut) override {
    return dataset_.BlobRead(aFieldNo, aBlobNr, aOffset, aLen, aOut);
  }
  nxdb::TnxResult RecordRefetch(const uint8_t*& aRecord, std::size_t& aLength) override {
    aRecord = record_;
    aLength = length_;
    return 0;
  }

private:
  nxdb::TnxDataset& dataset_;
  const uint8_t* record_ = nullptr;
  std::size_t length_ = 0;
};

// Salvage reading of one open table: the engine's salvage reader over the table's record
// engine, and fields of their own bound to its records.
class TableSalvage {
public:
  explicit TableSalvage(nxdb::TnxTable& aTable)
      : blobs_(aTable), reader_(RecordEngineOf(aTable)), record_(reader_.RecordLength()) {
    fields_ = nxdb::CreateFields(*aTable.Dictionary(), nullptr, &blobs_, &aTable);
    for (const auto& field : fields_) recordFields_.emplace_back(*field, &emptied_);
  }
  void First() {
    if (started_) throw std::runtime_error("Salvage reading goes through a table once");
    started_ = true;
    Next();
  }
  void Next() {
    nx::records::TnxRefNr ref = 0;
    eof_ = !reader_.Next(record_.data(), ref);
    blobs_.SetRecord(eof_ ? nullptr : record_.data(), record_.size());
    nxdb::BindFields(fields_, eof_ ? nullptr : record_.data(), eof_ ? 0 : record_.size());
  }
  bool Eof() const { return eof_; }
  std::size_t FieldCount() const { return recordFields_.size(); }
  converter::RecordField& Field(std::size_t aIndex) { return recordFields_.at(aIndex); }
  converter::SalvageCounts Counts() const {
    converter::SalvageCounts counts;
    counts.salvaged = static_cast<int64_t>(reader_.Salvaged());
    if (reader_.HeaderRecordCount()) counts.headerRecords = *reader_.HeaderRecordCount();
    counts.damagedBlocks = reader_.DamagedBlocks();
    counts.blobsEmptied = emptied_;
    return counts;
  }

private:
  static nx::records::TnxBaseRecordEngine& RecordEngineOf(nxdb::TnxTable& aTable) {
    nx::server::TnxServerTableCursor* cursor = aTable.AbstractCursor();
    nx::server::TnxServerBaseTable* table = cursor ? cursor->BaseTable() : nullptr;
    if (!table || !table->RecordEngine()) throw std::runtime_error("The table is not open");
    return *table->RecordEngine();
  }

  SalvageBlobSource blobs_;
  nx::records::TnxSalvageReader reader_;
  std::vector<uint8_t> record_;
  std::vector<std::unique_ptr<nxdb::TnxField>> fields_;
  std::vector<EngineRecordField> recordFields_;
  int64_t emptied_ = 0;
  bool started_ = false;
  bool eof_ = true;
};

// The components of the converter's window: engine, session, database and table dataset on
// one data folder, offered as the run's record source.
class EngineDataFolder : public DataFolder, public converter::RecordDatabase, public converter::RecordTable {
public:
  explicit EngineDataFolder(const DataFolderOptions& aOptions)
      : folderPath_(nx::platform::CanonicalDirectory(aOptions.path).value_or(aOptions.path + "/")) {
    session_.SetServerEngine(&engine_);
    database_.SetSession(&session_);
    database_.SetAliasPath(aOptions.path);
    table_.SetDatabase(&database_);
    if (aOptions.maxRamMegabytes > 0) engine_.SetMaxRAM(aOptions.maxRamMegabytes);
    if (aOptions.readOnly) engine_.SetOptions(nx::server::TnxServerEngineOptions().With(nx::server::seoReadOnly));
    database_.Open();
    journalRecovery_ = database_.JournalRecovery();
    for (const std::string& password : aOptions.tablePasswords)
      database_.Check(session_.AbstractSession()->PasswordAdd(password));
  }
  ~EngineDataFolder() override {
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
    if (salvage_) lastSalvage_ = salvage_->Counts();
    salvage_.reset();
    table_.Close();
    fields_.clear();
  }
  void SetTableName(const std::string& aName) override { table_.SetTableName(aName); }
  const std::string& TableName() const override { return table_.TableName(); }
  void Open() override {
    fields_.clear();
    table_.Open();
    for (const auto& field : table_.Fields()) fields_.emplace_back(*field);
  }
  void OpenWithoutReading() override {
    table_.SetPositionOnOpen(false);
    try {
      Open();
    } catch (...) {
      table_.SetPositionOnOpen(true);
      throw;
    }
    table_.SetPositionOnOpen(true);
  }
  void First() override {
    if (salvage_) return salvage_->First();
    table_.First();
    counted_ = table_.RecordCount();
    delivered_ = table_.Eof() ? 0 : 1;
  }
  bool Eof() const override { return salvage_ ? salvage_->Eof() : table_.Eof(); }
  void Next() override {
    if (salvage_) return salvage_->Next();
    table_.Next();
    // A record chain that runs in a circle through blocks that hold records would hand out
    // records for ever: more records than the header counts mean a damaged table.
    if (!table_.Eof() && ++delivered_ > counted_)
      throw nx::errors::EnxDatabaseError(&table_, kCorruptFile,
                                         "The table gives more records than its header counts (" +
                                             std::to_string(counted_) + "): its record chain runs in a circle");
  }
  int32_t RecordCount() const override { return table_.RecordCount(); }
  converter::TableFingerprint Fingerprint() const override {
    converter::TableFingerprint fingerprint;
    const std::string path =
        nx::platform::OnDiskSpelling(folderPath_ + table_.TableName() + "." + kTableExtension);
    fingerprint.file = path.substr(path.rfind('/') + 1);
    fingerprint.records = table_.RecordCount();
    // The header's counters (blocks in use, the free list) live in the first block, which is
    // never enciphered.
    nx::platform::FileStamp stamp;
    std::string header;
    if (nx::platform::PeekFile(path, kHeaderBytes, stamp, header) == 0) {
      fingerprint.size = stamp.size;
      fingerprint.modified = stamp.modifiedNanoseconds;
      fingerprint.header = converter::HexDigest64(header);
    }
    return fingerprint;
  }
  std::size_t FieldCount() const override { return salvage_ ? salvage_->FieldCount() : fields_.size(); }
  converter::RecordField& Fields(std::size_t aIndex) override {
    return salvage_ ? salvage_->Field(aIndex) : fields_.at(aIndex);
  }
  void StartSalvage() override {
    salvage_.reset();
    salvage_ = std::make_unique<TableSalvage>(table_);
  }
  converter::SalvageCounts Salvage() const override { return salvage_ ? salvage_->Counts() : lastSalvage_; }
  int32_t ErrorCode(const std::exception& aError) const override {
    if (const auto* database = dynamic_cast<const nx::errors::EnxDatabaseError*>(&aError))
      return database->ErrorCode();
    if (const auto* engine = dynamic_cast<const nx::errors::EnxBaseException*>(&aError)) return engine->ErrorCode();
    return 0;
  }

private:
  static constexpr const char* kTableExtension = "nx1";
  static constexpr std::size_t kHeaderBytes = 4096;

  std::string folderPath_;  // canonical, ending in "/"
  nx::server::TnxServerEngine engine_{"nxServerEngine1"};
  nxdb::TnxSession session_{"nxSession1"};
  nxdb::TnxDatabase database_{"nxDatabase1"};
  nxdb::TnxTable table_{"nxTable1"};
  std::vector<EngineRecordField> fields_;
  static constexpr nx::errors::TnxResult kCorruptFile = 0x2302;  // 8962
  int64_t counted_ = 0;    // the records the open table's header counts
  int64_t delivered_ = 0;  // the records normal reading has handed out since First
  std::unique_ptr<TableSalvage> salvage_;  // while the open table is read by the salvage reader
  converter::SalvageCounts lastSalvage_;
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
