/*
 * Turns the path in a journal record into a file of one folder and writes block images into that
 * file. Resolve reduces the path to a name, finds the file and records its size; CheckBlock tests
 * a block against that size without touching the disk, so a whole journal can be checked before
 * the first write. WriteBlock then opens the file afresh for each block and tests the range again.
 * Every refusal or file error leaves as an exception.
 */
#include "engine/storage/nxsrJournalTargets.h"

#include <cerrno>

#include "engine/errors/nxllException.h"
#include "engine/storage/nxsrFile.h"
#include "engine/storage/nxsrJournalLayout.h"
#include "platform/codepage.h"
#include "platform/file.h"

namespace nx::storage {

namespace {

using nx::errors::EnxOverlappedWin32FileException;
using nx::errors::nxFormat;

// The last component of a path written on either system.
std::string LastComponent(const std::string& aPath) {
  const size_t slash = aPath.find_last_of("\\/");
  return slash == std::string::npos ? aPath : aPath.substr(slash + 1);
}

[[noreturn]] void RefuseName(const std::string& aNamed, const std::string& aName) {
  throw EnxOverlappedWin32FileException(
      0x2405, nxFormat("The journal names \"%s\": the data folder holds no table file \"%s\"", aNamed.c_str(),
                       aName.c_str()));
}

[[noreturn]] void RefuseBlock(const TnxJournalTarget& aTarget, TnxBlockNumber aBlock) {
  throw EnxOverlappedWin32FileException(
      0x2405, nxFormat("The journal names block %u of \"%s\", beyond the end of that table file", aBlock,
                       aTarget.named.c_str()));
}

// The block number is widened before the arithmetic so that large files do not overflow 32 bits.
// With 4096-byte blocks and a size of 8192, block 1 ends at 8192 and passes, while block 2 would
// end at 12288 and fails.
bool LiesWithin(int64_t aSize, TnxBlockNumber aBlock, uint32_t aBlockBytes) {
  return (static_cast<int64_t>(aBlock) + 1) * aBlockBytes <= aSize;
}

}  // namespace

TnxJournalTargets::TnxJournalTargets(std::string aFolder, std::string aTableExtension)
    : folder_(std::move(aFolder)), tableExtension_(std::move(aTableExtension)) {
  if (folder_.empty() || folder_.back() != '/') folder_ += '/';
}

bool TnxJournalTargets::IsTableFileName(const std::string& aName) const {
  const size_t dot = aName.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string extension = aName.substr(dot + 1);
  // Tested before the search for a main file, otherwise "20.n$2" would pass as a further file of a
  // table "20".
  if (nx::platform::SameNameIgnoringCase(extension, journal::kExtension)) return false;
  if (nx::platform::SameNameIgnoringCase(extension, tableExtension_)) return true;
  // A further file of a table: the table's main file stands beside it.
  const std::string mainFile = nx::platform::OnDiskSpelling(folder_ + aName.substr(0, dot + 1) + tableExtension_);
  return nx::platform::RegularFileSize(mainFile).has_value();
}

TnxJournalTarget TnxJournalTargets::Resolve(std::string_view aRecordPath) const {
  TnxJournalTarget target;
  target.named = nx::platform::MultiByteToUtf8(nx::platform::kCpAcp, aRecordPath, "Journal table file name");
  const std::string name = LastComponent(target.named);
  // "." and ".." would lead to directories, and an embedded zero byte could cut the path short
  // when it reaches the system.
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) RefuseName(target.named, name);
  target.file = nx::platform::OnDiskSpelling(folder_ + name);
  const std::optional<int64_t> size = nx::platform::RegularFileSize(target.file);
  // The extension is judged on the spelling found on disk, which may differ in case from the
  // recorded one.
  if (!size || !IsTableFileName(LastComponent(target.file))) RefuseName(target.named, name);
  target.size = *size;
  return target;
}

void TnxJournalTargets::CheckBlock(const TnxJournalTarget& aTarget, TnxBlockNumber aBlock, uint32_t aBlockBytes) {
  if (!LiesWithin(aTarget.size, aBlock, aBlockBytes)) RefuseBlock(aTarget, aBlock);
}

void TnxJournalTargets::WriteBlock(const TnxJournalTarget& aTarget, TnxBlockNumber aBlock, uint32_t aBlockBytes,
                                   const uint8_t* aImage) {
  nx::platform::OsFile file;
  int error = file.Open(aTarget.file, nx::platform::FileAccess::readWrite, nx::platform::FileSharing::none,
                        /*aCreate=*/false, /*aWriteThrough=*/true, /*aFollowLink=*/false);
  if (error != 0) nxRaiseFileError(0x2405, "INTERNAL: File could not be opened [%s, error %d, %s]", aTarget.file, error);
  int64_t size = 0;
  error = file.Size(size);
  if (error != 0)
    nxRaiseFileError(0x2401, "INTERNAL: Error when reading from file [%s, error %d, %s]", aTarget.file, error);
  // The size is read again from the open file because it may have shrunk since Resolve; a write
  // past the end would lengthen the file.
  if (!LiesWithin(size, aBlock, aBlockBytes)) RefuseBlock(aTarget, aBlock);
  error = file.WriteAt(static_cast<int64_t>(aBlock) * aBlockBytes, aImage, aBlockBytes);
  if (error != 0) nxRaiseFileError(0x2402, "INTERNAL: Error when writing to file [%s, error %d, %s]", aTarget.file, error);
  // Closed explicitly so that a failing close raises and the block is not taken as written.
  error = file.Close();
  if (error != 0) nxRaiseFileError(0x3C03, "INTERNAL: File could not be closed [%s, error %d, %s]", aTarget.file, error);
}

}  // namespace nx::storage
