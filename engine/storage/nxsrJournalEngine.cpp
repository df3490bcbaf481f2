/*
 * Recovers tables from the journals left in a data folder. Check lists the journals in a fixed
 * order and handles them one after another: each is opened exclusively, its header is read, a
 * complete one has its before or after images written into the tables, and then it is closed and
 * deleted. An incomplete journal is deleted without being applied. Failures in handling one
 * journal are recorded in its report entry, so the others still get their turn. The class objects
 * at the end bind a journal kind to this procedure, and an atomic pointer holds the currently
 * selected one.
 */
#include "engine/storage/nxsrJournalEngine.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <map>

#include "engine/errors/nxllException.h"
#include "engine/storage/nxsrJournalLayout.h"
#include "platform/directory.h"
#include "platform/file.h"

namespace nx::storage {

namespace {

using nx::errors::Enx1xJournalEngineException;
using nx::errors::EnxOverlappedWin32FileException;
using nx::errors::nxFormat;

// One record of a journal as read from its header.
struct JournalRecord {
  TnxBlockNumber block = 0;
  uint32_t blockBytes = 0;
  bool beforeImage = false;
  bool hasImage = true;      // false: a before-image record of a block the transaction allocated
  int64_t imageOffset = 0;   // where the image lies in the journal
  std::string tablePath;     // the stored bytes of the table file's path
};

// Orders names as the writer's file system lists a folder: byte by byte, letters in upper case.
bool ListedBefore(const std::string& aLeft, const std::string& aRight) {
  // Folding to upper case matters for characters between the two letter ranges: '_' is 95, so "AB"
  // comes before "A_", while folding to lower case would reverse them. Bytes are compared
  // unsigned, which puts those above 127 after all ASCII characters.
  return std::lexicographical_compare(aLeft.begin(), aLeft.end(), aRight.begin(), aRight.end(),
                                      [](unsigned char aL, unsigned char aR) {
                                        const auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
                                        return upper(aL) < upper(aR);
                                      });
}

// The names of the folder's entries with the journal extension that are not directories, in
// listing order. A folder that cannot be listed gives none.
std::vector<std::string> ListJournals(const std::string& aFolder) {
  int error = 0;
  std::vector<std::string> names;
  for (const nx::platform::DirectoryEntry& entry : nx::platform::ListDirectory(aFolder, error)) {
    // Only the part after the last dot counts as the extension, and its case is ignored.
    const size_t dot = entry.name.find_last_of('.');
    if (entry.isDirectory || dot == std::string::npos) continue;
    if (strcasecmp(entry.name.c_str() + dot + 1, journal::kExtension) == 0) names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end(), ListedBefore);
  return names;
}

[[noreturn]] void RaiseDamaged(const std::string& aJournal, const std::string& aWhat) {
  throw Enx1xJournalEngineException(0x2708, nxFormat("\"%s\" is a damaged journal: %s", aJournal.c_str(), aWhat.c_str()));
}

// Applies or discards one journal; every failure ends up in the result.
TnxJournalRecovery CheckJournal(const std::string& aFolder, const std::string& aName, bool aFolderWritable,
                                TnxJournalKind aRecoveringKind, const TnxJournalTargets& aTargets) {
  TnxJournalRecovery recovery;
  recovery.journal = aName;
  const std::string path = aFolder + aName;
  try {
    if (!nx::platform::IsRegularFile(path))
      throw EnxOverlappedWin32FileException(0x2405, nxFormat("\"%s\" is not a regular file", path.c_str()));
    Tnx1xJournalEngine journal(path);
    // Read even when the folder is not writable, because the reason given below depends on whether
    // the journal is complete.
    journal.ReadHeader(recovery);
    if (!aFolderWritable) {
      recovery.reason = recovery.complete
                            ? "the data folder cannot be written, so it was not applied: the tables may hold a "
                              "half-written transaction"
                            : "the data folder cannot be written (the journal is incomplete: the tables are unchanged)";
      return recovery;
    }
    // An incomplete journal skips this step and goes straight to deletion.
    if (recovery.complete) journal.Recover(aRecoveringKind, aTargets, recovery);
    // Closed explicitly so that an error here reaches the handlers below; the destructor would
    // swallow it.
    journal.Close();
    // The outcome is set only after the deletion succeeded. A journal that was applied but cannot
    // be deleted is reported as LeftInPlace, and the next check finds it again.
    if (const int error = nx::platform::DeleteFile(path))
      nxRaiseFileError(0x3C21, "INTERNAL: Error when deleting file [%s, error %d, %s]", path, error);
    recovery.outcome = recovery.complete ? TnxJournalOutcome::Applied : TnxJournalOutcome::Discarded;
  } catch (const nx::errors::EnxBaseException& e) {
    // Keeping the exception inside the result lets Check go on with the next journal.
    recovery.outcome = TnxJournalOutcome::LeftInPlace;
    recovery.errorCode = e.ErrorCode();
    recovery.reason = e.Message();
  } catch (const std::exception& e) {
    recovery.outcome = TnxJournalOutcome::LeftInPlace;
    recovery.reason = e.what();
  }
  return recovery;
}

// Reads every record header of the journal in aFile (of aSize bytes), checking that the records
// follow each other to the end of the file.
std::vector<JournalRecord> ReadRecords(TnxBaseFile& aFile, int64_t aSize) {
  // Records have no index or count, so each one's position follows from the length of those before
  // it: a record with a 4096-byte image moves the offset by kRecordHeaderSize + 4096. One wrong
  // length would misplace all later records, which is why the signature, block size and image kind
  // are checked for each.
  std::vector<JournalRecord> records;
  int64_t offset = journal::kFileHeaderSize;
  uint8_t header[journal::kRecordHeaderSize];
  while (offset < aSize) {
    aFile.ReadFileExactAt(offset, journal::kRecordHeaderSize, header);
    const uint8_t blockSize = header[journal::kBlockSizeOffset];
    const uint8_t imageKind = header[journal::kImageKindOffset];
    if (!HasSignature(header, journal::kRecordSignature) || !IsFileBlockSize(blockSize) ||
        (imageKind != journal::kBeforeImage && imageKind != journal::kAfterImage))
      RaiseDamaged(aFile.FileName(), nxFormat("no journal record at offset %lld", static_cast<long long>(offset)));
    JournalRecord record;
    record.block = LoadU32(header + journal::kBlockNumberOffset);
    record.blockBytes = nxBlockSizeBytes[blockSize];
    record.beforeImage = imageKind == journal::kBeforeImage;
    // The path is stored as one length byte followed by its characters, without a terminator, so
    // it is at most 255 bytes long.
    record.tablePath.assign(reinterpret_cast<const char*>(header + journal::kTablePathOffset + 1),
                            header[journal::kTablePathOffset]);
    offset += journal::kRecordHeaderSize;
    record.imageOffset = offset;
    if (record.beforeImage) {
      // A block without a committed image: the next record's header (or the end) follows at once.
      // No block image begins with the record signature.
      uint8_t next[4] = {};
      // Fewer than four remaining bytes cannot be a signature, so they are taken for the start of
      // an image and then fail the length check below. After-image records never come here and
      // keep hasImage true.
      record.hasImage = !(offset == aSize || (aFile.ReadFileAt(offset, 4, next) == 4 &&
                                              HasSignature(next, journal::kRecordSignature)));
    }
    if (record.hasImage) {
      // Finds a truncated image while the records are still being listed, before Recover has
      // written anything.
      if (aSize - offset < record.blockBytes)
        throw EnxOverlappedWin32FileException(
            0x2401, nxFormat("INTERNAL: Could not read exact number of bytes from file [%s, %d bytes]",
                             aFile.FileName().c_str(), static_cast<int>(record.blockBytes)));
      offset += record.blockBytes;
    }
    records.push_back(std::move(record));
  }
  return records;
}

// Adapts an engine type to the virtual class interface. TEngine has to offer kClassName,
// kJournalKind and a static Check.
template <class TEngine>
class TnxJournalEngineClassOf final : public TnxJournalEngineClass {
public:
  const char* ClassName() const override { return TEngine::kClassName; }
  TnxJournalKind JournalKind() const override { return TEngine::kJournalKind; }
  TnxJournalReport Check(const std::string& aAlias, const std::string& aPath,
                         const std::string& aTableExtension) const override {
    // The engine's own kind is passed as the recovering kind, which decides what happens to
    // journals whose header leaves the direction undetermined.
    return TEngine::Check(aAlias, aPath, aTableExtension, TEngine::kJournalKind);
  }
};

std::atomic<const TnxJournalEngineClass*>& ClassReference() {
  // Rollback is the selected class until nxSetJournalEngineClass stores another.
  static std::atomic<const TnxJournalEngineClass*> reference{&nxJournalEngineClassOf(jkRollback)};
  return reference;
}

}  // namespace

// --- Tnx1xJournalEngine --------------------------------------------------------------------

TnxJournalReport Tnx1xJournalEngine::Check(const std::string& /*aAlias*/, const std::string& aPath,
                                           const std::string& aTableExtension, TnxJournalKind aRecoveringKind) {
  std::string folder = aPath;
  // CheckJournal joins folder and file name directly, so the separator must be there. An empty
  // path becomes "/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (!nx::platform::CanonicalDirectory(folder)) throw Enx1xJournalEngineException(0x2722);
  TnxJournalReport report;
  const std::vector<std::string> journals = ListJournals(folder);
  // Without journals the folder's write access is not tested and no targets object is built.
  if (journals.empty()) return report;
  const bool writable = nx::platform::MayWriteDirectory(folder);
  // One targets object serves all journals of this check.
  const TnxJournalTargets targets(folder, aTableExtension);
  for (const std::string& name : journals)
    report.push_back(CheckJournal(folder, name, writable, aRecoveringKind, targets));
  return report;
}

// Opening for reading is enough, as recovery writes to the tables and not to the journal.
// Exclusive mode lasts until Close, and a failed open throws out of the constructor.
Tnx1xJournalEngine::Tnx1xJournalEngine(std::string aFileName) : TnxBaseJournalEngine(std::move(aFileName)) {
  jeJournalFile = TnxBaseFile::Alloc(false, bjeFileName, nullptr);
  jeJournalFile->OpenFile(omReadOnly, smExclusive, /*aWriteThru=*/false, /*aCreateFile=*/false);
}

// Has to run before Recover, which takes the direction from the kind stored here. Any non-zero
// completion value counts as complete.
void Tnx1xJournalEngine::ReadHeader(TnxJournalRecovery& aRecovery) {
  uint8_t header[journal::kFileHeaderSize];
  jeJournalFile->ReadFileExactAt(0, journal::kFileHeaderSize, header);
  if (!HasSignature(header, journal::kFileSignature))
    throw Enx1xJournalEngineException(
        0x2708, nxFormat("\"%s\" is not an Ostrabase formatted file, or its file header is corrupt", bjeFileName.c_str()));
  aRecovery.complete = LoadU32(header + journal::kCompleteOffset) != 0;
  aRecovery.kind = LoadU32(header + journal::kKindOffset);
}

Tnx1xJournalEngine::~Tnx1xJournalEngine() {
  // A destructor is implicitly noexcept, so an exception leaving it would terminate the program.
  try {
    Close();
  } catch (...) {
    // The descriptor is gone either way.
  }
}

void Tnx1xJournalEngine::Close() {
  // The file object is kept after closing, so the destructor calls CloseFile a second time after
  // an explicit Close.
  if (jeJournalFile) jeJournalFile->CloseFile();
}

// Works in three passes: settle the direction, read and check everything, then write. A damaged
// record, an unresolvable path or a rejected block therefore stops recovery while no table has
// been changed by this journal.
void Tnx1xJournalEngine::Recover(TnxJournalKind aRecoveringKind, const TnxJournalTargets& aTargets,
                                 TnxJournalRecovery& aRecovery) {
  switch (aRecovery.kind) {
    case jkCommit: aRecovery.redo = true; break;
    case jkRollback: aRecovery.redo = false; break;
    // A header that names commit or rollback overrides the recovering kind; only an undetermined
    // one follows it. Anything but jkRollback then means redo, including jkUndetermined itself.
    case jkUndetermined: aRecovery.redo = aRecoveringKind != jkRollback; break;
    default: RaiseDamaged(bjeFileName, nxFormat("unknown journal kind %u", aRecovery.kind));
  }

  // The whole journal is read and every image to be written is placed before the first write.
  struct BlockWrite {
    const TnxJournalTarget* target;
    const JournalRecord* record;
  };
  // Must not change from here on, since writes keeps pointers to its elements.
  const std::vector<JournalRecord> records = ReadRecords(*jeJournalFile, jeJournalFile->FileSize());
  // Inserting into a std::map leaves existing elements where they are, so the target pointers in
  // writes stay valid as more paths are added.
  std::map<std::string, TnxJournalTarget> targets;  // by the stored path
  std::vector<BlockWrite> writes;
  for (const JournalRecord& record : records) {
    // Redo takes the after images and skips records with beforeImage true; undo does the opposite.
    // A record without an image belongs to a block the transaction allocated, so there is no
    // earlier content to put back.
    if (record.beforeImage == aRecovery.redo || !record.hasImage) continue;
    auto found = targets.find(record.tablePath);
    // Each distinct path is resolved once, however many of its blocks the journal holds.
    if (found == targets.end()) found = targets.emplace(record.tablePath, aTargets.Resolve(record.tablePath)).first;
    TnxJournalTargets::CheckBlock(found->second, record.block, record.blockBytes);
    writes.push_back({&found->second, &record});
  }

  // One buffer of the largest block size serves all writes; ReadRecords has admitted only valid
  // file block sizes.
  std::vector<uint8_t> image(kMaxBlockBytes);
  for (const BlockWrite& write : writes) {
    jeJournalFile->ReadFileExactAt(write.record->imageOffset, write.record->blockBytes, image.data());
    TnxJournalTargets::WriteBlock(*write.target, write.record->block, write.record->blockBytes, image.data());
    // Counted after each write, so if a later one fails the report still tells how many blocks
    // were written.
    ++aRecovery.blocksWritten;
  }
}

// --- class references ----------------------------------------------------------------------

const TnxJournalEngineClass& nxJournalEngineClassOf(TnxJournalKind aKind) {
  // The three objects are created once and live until the program ends, so callers may keep the
  // references or compare their addresses.
  static const TnxJournalEngineClassOf<Tnx1xJournalEngine> undetermined;
  static const TnxJournalEngineClassOf<Tnx1xCommitJournalEngine> commit;
  static const TnxJournalEngineClassOf<Tnx1xRollbackJournalEngine> rollback;
  switch (aKind) {
    case jkCommit: return commit;
    case jkRollback: return rollback;
    // Values outside the enumeration also get the undetermined class, so no caller receives an
    // invalid reference.
    default: return undetermined;
  }
}

// Compares without regard to case; an unknown name gives null.
const TnxJournalEngineClass* nxFindJournalEngineClass(const std::string& aClassName) {
  for (TnxJournalKind kind : {jkUndetermined, jkCommit, jkRollback}) {
    const TnxJournalEngineClass& journalClass = nxJournalEngineClassOf(kind);
    if (strcasecmp(journalClass.ClassName(), aClassName.c_str()) == 0) return &journalClass;
  }
  return nullptr;
}

std::vector<std::string> nxJournalEngineClassNames() {
  std::vector<std::string> names;
  for (TnxJournalKind kind : {jkUndetermined, jkCommit, jkRollback})
    names.emplace_back(nxJournalEngineClassOf(kind).ClassName());
  return names;
}

const TnxJournalEngineClass* nxJournalEngineClass() { return ClassReference().load(); }

// Returns the class selected before, so a caller can put it back later. The exchange is atomic, so
// two concurrent callers cannot both receive the same previous selection. A null argument is
// stored as it is, and nxJournalEngineClass then returns null.
const TnxJournalEngineClass* nxSetJournalEngineClass(const TnxJournalEngineClass* aClass) {
  return ClassReference().exchange(aClass);
}

}  // namespace nx::storage
