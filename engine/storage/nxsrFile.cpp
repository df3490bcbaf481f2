/*
 * Opens, reads, writes and sizes table files by absolute position and turns system error numbers
 * into the engine's exceptions. A block load runs from ReadBlock through ReadDecryptFileExactAt to
 * ReadFileExactAt, and the file's encryption engine, if it has one, then works on the buffer in
 * place. Recognising block 0 is left to a reader function that the file-header layer installs for
 * the whole process, so one must be installed before ReadHeader runs. Block offsets and counts
 * depend on fiBlockSize, which stays at its 4k default until a header has been recognised.
 */
#include "engine/storage/nxsrFile.h"

#include <cerrno>
#include <cinttypes>
#include <filesystem>

#include "platform/system_info.h"
#include "engine/storage/nxsrBufferManager.h"

namespace nx::storage {

using nx::errors::EnxFileHeaderAccessException;
using nx::errors::EnxOverlappedWin32FileException;
using nx::errors::nxFormat;

namespace {

// Shared by all files of the process and null until InstallHeaderReader runs; atomic because it is
// swapped and loaded without a lock.
std::atomic<HeaderReader> gHeaderReader{nullptr};

nx::platform::FileAccess AccessOf(TnxOpenMode aMode) {
  switch (aMode) {
    case omReadOnly: return nx::platform::FileAccess::read;
    case omWriteOnly: return nx::platform::FileAccess::write;
    default: return nx::platform::FileAccess::readWrite;
  }
}

nx::platform::FileSharing SharingOf(TnxShareMode aMode) {
  switch (aMode) {
    case smExclusive: return nx::platform::FileSharing::none;
    case smShareRead: return nx::platform::FileSharing::read;
    default: return nx::platform::FileSharing::readWrite;
  }
}

}  // namespace

// aFormat must take a string, an int and a string in that order. Errors with other arguments, such
// as the offset in FileSize or the byte count in ReadFileExactAt, are thrown where they occur.
void nxRaiseFileError(TnxResult aCode, const char* aFormat, const std::string& aName, int aError) {
  throw EnxOverlappedWin32FileException(
      aCode, nxFormat(aFormat, aName.c_str(), aError, nx::platform::OsErrorText(aError).c_str()));
}

// --- TnxBaseFile -------------------------------------------------------------------------

TnxBaseFile::~TnxBaseFile() {
  // Only a file that AddFile registered is taken out of the cache. The catch is needed because an
  // exception leaving a destructor ends the process. The derived destructor has already closed the
  // handle at this point.
  if (fiRegistered && fiBufMgr) {
    try {
      fiBufMgr->RemoveFile(*this);
    } catch (...) {
      // A block still fetched: the cache keeps it; nothing more can be done here.
    }
  }
}

std::unique_ptr<TnxBaseFile> TnxBaseFile::Alloc(bool /*aForTable*/, const std::string& aName,
                                                TnxBufferManager* aBufMgr) {
  std::unique_ptr<TnxBaseFile> file = std::make_unique<TnxLinuxFile>();
  file->fiName = aName;
  // The directory is always kept absolute, so that a later change of the working folder
  // cannot move the file.
  std::string directory = std::filesystem::path(aName).parent_path().string();
  // A bare file name has no parent path, so "." stands in for the current folder.
  std::string path = nx::platform::AbsolutePath(directory.empty() ? "." : directory);
  // The root folder already ends in "/", so the slash is added only when missing.
  // ExpandRelativeFileName relies on it when it joins fiPath and a name.
  if (path.empty() || path.back() != '/') path += '/';
  file->fiPath = path;
  file->fiBufMgr = aBufMgr;
  return file;
}

HeaderReader TnxBaseFile::InstallHeaderReader(HeaderReader aReader) { return gHeaderReader.exchange(aReader); }

TnxResult TnxBaseFile::ReadHeader(const TnxUnicodeStrings& aPasswords, bool& aIsReadOnly) {
  aIsReadOnly = false;
  // Loaded once into a local, so the null test and the call see the same reader even if another
  // thread installs a new one in between.
  const HeaderReader reader = gHeaderReader.load();
  if (!reader)
    throw EnxFileHeaderAccessException(
        0x3C36,
        "A TnxServerEngine without file header access factories has been detected. Please add "
        "\"nxseAllEngines\" to your program's USES clause, and recompile.");
  return reader(*this, aPasswords, aIsReadOnly);
}

// The division drops an incomplete last block: 10000 bytes in 4096-byte blocks count as 2.
uint32_t TnxBaseFile::PhysicalBlockCount() {
  return static_cast<uint32_t>(FileSize() / BlockBytes());
}

// fiBlockSize must be set first, since it gives the shift. With 4096-byte blocks, a limit of
// 0xFFFFFFFE bytes gives 0xFFFFF blocks, while the largest int64_t limit exceeds 32 bits and is
// capped at 0xFFFFFFFF. An unknown file system gives 0.
void TnxBaseFile::UpdateMaxBlocks() {
  const uint64_t size = static_cast<uint64_t>(CalcMaxFileSize());
  const uint64_t blocks = size >> BlockShift();
  fiMaxBlocks = blocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(blocks);
}

// No return statement is needed in these sequential forms, because nxRaiseFileError is declared
// noreturn.
uint32_t TnxBaseFile::ReadFile(uint32_t, void*) {
  nxRaiseFileError(0x2401, "INTERNAL: Error when reading from file [%s, error %d, %s]", fiName, EOPNOTSUPP);
}

void TnxBaseFile::ReadFileExact(uint32_t, void*) {
  nxRaiseFileError(0x2401, "INTERNAL: Error when reading from file [%s, error %d, %s]", fiName, EOPNOTSUPP);
}

void TnxBaseFile::WriteFileExact(uint32_t, const void*) {
  nxRaiseFileError(0x2402, "INTERNAL: Error when writing to file [%s, error %d, %s]", fiName, EOPNOTSUPP);
}

int64_t TnxBaseFile::PositionFileEOF() {
  nxRaiseFileError(0x2402, "INTERNAL: Error when setting end-of-file [%s, error %d, %s]", fiName, EOPNOTSUPP);
}

// With an engine set, aToRead must be one whole block and aOffset a multiple of it, because the
// block index is their quotient: offset 12288 with 4096 bytes is block 3. Block 0 goes to
// VerifyHeaderChecksum and is not passed to DecodeBlockEx.
void TnxBaseFile::ReadDecryptFileExactAt(int64_t aOffset, uint32_t aToRead, uint8_t* aBuffer,
                                         std::vector<uint8_t>& aCookie) {
  ReadFileExactAt(aOffset, aToRead, aBuffer);
  if (!fiEncryptionEngine) return;
  if (aOffset == 0)
    fiEncryptionEngine->VerifyHeaderChecksum(aBuffer, aToRead);
  else
    fiEncryptionEngine->DecodeBlockEx(aBuffer, aToRead, aCookie, static_cast<uint32_t>(aOffset / aToRead));
}

void TnxBaseFile::ReadBlock(TnxReadOnlyBlock& aBlock) {
  // Widened to 64 bits before the shift: block 2000000 of 4096 bytes starts at 8192000000, which
  // no longer fits in 32 bits.
  const int64_t offset = static_cast<int64_t>(aBlock.robBlockNum) << BlockShift();
  // Without an engine nothing below touches the cookie, so one left from an earlier load would
  // otherwise stay with the new image.
  aBlock.robEncryptionCookie.clear();
  ReadDecryptFileExactAt(offset, BlockBytes(), aBlock.Image(), aBlock.robEncryptionCookie);
  // Reached only after a successful read, so failed reads are not counted.
  if (fiBufMgr) fiBufMgr->CountBlockRead();
}

// --- TnxLinuxFile --------------------------------------------------------------------------

TnxLinuxFile::~TnxLinuxFile() { dfiHandle.Close(); }

// Relative names resolve against the table's own folder, not the working folder of the process.
std::string TnxLinuxFile::ExpandRelativeFileName(const std::string& aFileName) const {
  if (!aFileName.empty() && aFileName.front() == '/') return nx::platform::AbsolutePath(aFileName);
  return nx::platform::AbsolutePath(fiPath + aFileName);
}

void TnxLinuxFile::OpenFile(TnxOpenMode aOpenMode, TnxShareMode aShareMode, bool aWriteThru, bool aCreateFile) {
  dfiOpenError = 0;
  fiIsLink = false;
  if (!aCreateFile) {
    // The spelling is settled first, because the read-only test, the link test and the open all
    // use fiName. A file about to be created skips all three.
    fiName = nx::platform::OnDiskSpelling(fiName);
    if (nx::platform::IsReadOnlyFile(fiName)) aOpenMode = omReadOnly;
    fiIsLink = nx::platform::IsSymbolicLink(fiName);
  }
  const int error =
      dfiHandle.Open(fiName, AccessOf(aOpenMode), SharingOf(aShareMode), aCreateFile, aWriteThru);
  if (error != 0) {
    // Stored before the raise, so the caller can still read the system error after catching the
    // exception.
    dfiOpenError = error;
    nxRaiseFileError(0x2405, "INTERNAL: File could not be opened [%s, error %d, %s]", fiName, error);
  }
  // Set only after a successful open; a failed one leaves the earlier modes in place.
  fiOpenMode = aOpenMode;
  fiShareMode = aShareMode;
  fiWriteThru = aWriteThru;
}

void TnxLinuxFile::CloseFile() {
  if (!dfiHandle.IsOpen()) {
    dfiOpenError = 0;
    return;
  }
  // A failed close raises here, whereas the destructor ignores the result of its own Close.
  const int error = dfiHandle.Close();
  if (error != 0) nxRaiseFileError(0x3C03, "INTERNAL: File could not be closed [%s, error %d, %s]", fiName, error);
}

void TnxLinuxFile::FlushFile() {
  const int error = dfiHandle.Sync();
  if (error != 0) nxRaiseFileError(0x2402, "INTERNAL: Error when flushing file [%s, error %d, %s]", fiName, error);
}

int64_t TnxLinuxFile::FileSize() {
  int64_t size = 0;
  const int error = dfiHandle.Size(size);
  if (error != 0)
    throw EnxOverlappedWin32FileException(
        0x2401, nxFormat("INTERNAL: Error when seeking to position in file [%s, offset %d, error %d, %s]",
                         fiName.c_str(), 0, error, nx::platform::OsErrorText(error).c_str()));
  return size;
}

// A short count is not an error here; only a negative result raises. ReadFileExactAt adds the
// stricter rule, so a block cut off by the end of the file fails there.
uint32_t TnxLinuxFile::ReadFileAt(int64_t aOffset, uint32_t aToRead, void* aBuffer) {
  int error = 0;
  const int64_t got = dfiHandle.ReadAt(aOffset, aBuffer, aToRead, error);
  if (got < 0) nxRaiseFileError(0x2401, "INTERNAL: Error when reading from file [%s, error %d, %s]", fiName, error);
  return static_cast<uint32_t>(got);
}

void TnxLinuxFile::ReadFileExactAt(int64_t aOffset, uint32_t aToRead, void* aBuffer) {
  if (ReadFileAt(aOffset, aToRead, aBuffer) != aToRead)
    throw EnxOverlappedWin32FileException(
        0x2401, nxFormat("INTERNAL: Could not read exact number of bytes from file [%s, %d bytes]",
                         fiName.c_str(), static_cast<int>(aToRead)));
}

// Writes the bytes as given. Unlike the read path, this layer applies no encryption engine.
void TnxLinuxFile::WriteFileExactAt(int64_t aOffset, uint32_t aToWrite, const void* aBuffer) {
  const int error = dfiHandle.WriteAt(aOffset, aBuffer, aToWrite);
  if (error != 0) nxRaiseFileError(0x2402, "INTERNAL: Error when writing to file [%s, error %d, %s]", fiName, error);
}

int64_t TnxLinuxFile::CalcMaxFileSize() {
  // fiPath is empty only when the object was not made by Alloc or the field was cleared; the file
  // name then identifies the volume.
  return MaxFileSizeOfFileSystem(nx::platform::FileSystemName(fiPath.empty() ? fiName : fiPath));
}

// Names are compared exactly, including letter case. An unlisted name and read-only media both
// give 0, which UpdateMaxBlocks turns into a block limit of 0.
int64_t MaxFileSizeOfFileSystem(const std::string& aFileSystemName) {
  struct Limit {
    const char* name;
    int64_t bytes;
  };
  static constexpr Limit kLimits[] = {
      {"ext4", 0x7FFFFFFFFFFFFFFF}, {"xfs", 0x7FFFFFFFFFFFFFFF},  {"btrfs", 0x7FFFFFFFFFFFFFFF},
      {"zfs", 0x7FFFFFFFFFFFFFFF},  {"f2fs", 0x7FFFFFFFFFFFFFFF}, {"tmpfs", 0x7FFFFFFFFFFFFFFF},
      {"overlay", 0x7FFFFFFFFFFFFFFF}, {"ntfs", 0x7FFFFFFFFFFFFFFF}, {"exfat", 0x7FFFFFFFFFFFFFFF},
      {"nfs", 0x7FFFFFFFFFFFFFFF},  {"cifs", 0x7FFFFFFFFFFFFFFF}, {"smb2", 0x7FFFFFFFFFFFFFFF},
      {"vfat", 0xFFFFFFFE},          // FAT32
      {"iso9660", 0},                // read-only media
  };
  for (const auto& limit : kLimits)
    if (aFileSystemName == limit.name) return limit.bytes;
  return 0;
}

}  // namespace nx::storage
