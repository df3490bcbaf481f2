// Table files: TnxBaseFile, the engine's view of one block file of a table (name, open mode,
// block size and counts, block index, header format, encryption hook), and TnxLinuxFile, the
// class that opens it on this system and reads whole blocks at block number x block size.
//
// Life of a file object: Alloc -> OpenFile -> TnxBufferManager::AddFile (reads and checks
// block 0) -> fetched by engines through TnxBlockAccess -> TnxBufferManager::RemoveFile ->
// CloseFile -> destroyed. The file object must outlive every block fetched from it.
//
// Failures raise the engine's exceptions (EnxBaseFileException family) with these texts:
//   open       0x2405 "INTERNAL: File could not be opened [%s, error %d, %s]"
//   read       0x2401 "INTERNAL: Error when reading from file [%s, error %d, %s]"
//   short read 0x2401 "INTERNAL: Could not read exact number of bytes from file [%s, %d bytes]"
//   size       0x2401 "INTERNAL: Error when seeking to position in file [%s, offset %d, error %d, %s]"
//   write      0x2402 "INTERNAL: Error when writing to file [%s, error %d, %s]"
//   flush      0x2402 "INTERNAL: Error when flushing file [%s, error %d, %s]"
//   close      0x3C03 "INTERNAL: File could not be closed [%s, error %d, %s]"
// where %s is the file name and the error is the system's error number and text.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/errors/nxllException.h"
#include "platform/file.h"
#include "engine/storage/nxsrBlockGeometry.h"

namespace nx::storage {

using nx::errors::TnxResult;

class TnxBufferManager;
class TnxReadOnlyBlock;
struct TnxBlockContainer;

enum TnxOpenMode : uint8_t { omReadOnly, omWriteOnly, omReadWrite };
enum TnxShareMode : uint8_t { smExclusive, smShared, smShareRead };

enum TnxFileAttribute : uint8_t { nxfaTemporary, nxfaMemTable, nxfaTransWriteThrough, nxfaReplicationLog };
using TnxFileAttributes = uint8_t;  // bit set of 1 << TnxFileAttribute

// Candidate passwords for encrypted tables.
using TnxUnicodeStrings = std::vector<std::u16string>;

// The checks a file's header format makes on block images. The file-header layer's factory
// implements them; ReadHeader installs it on the file (fiHeaderAccessFactory). Both raise
// error 0x2302 with the format's texts.
class HeaderFormatChecks {
public:
  virtual ~HeaderFormatChecks() = default;
  // Every engine fetch: the stored block number must be aBlockNum (or 0 when aID = 0); formats
  // with block owners also compare a non-zero aID with the stored owner.
  virtual void VerifyID(const uint8_t* aBlock, TnxBlockNumber aBlockNum, int32_t aID) const = 0;
  // The check hung on cached images (run before a block is written).
  virtual void ValidateBlock(const uint8_t* aBlock, TnxBlockNumber aBlockNum) const = 0;
};

// The block decryption a file's encryption engine offers to the file layer.
class BlockCipher {
public:
  virtual ~BlockCipher() = default;
  // Accepts or rejects aPasswords for this file: 0, 0x2A0B (read access only) or an error code.
  virtual TnxResult AuthenticatePassword(const TnxUnicodeStrings& aPasswords) = 0;
  // Checks block 0 (aImage, aSize bytes) in place; raises on a mismatch.
  virtual void VerifyHeaderChecksum(uint8_t* aImage, uint32_t aSize) = 0;
  // Deciphers block aBlockIndex in place, returning the per-block cookie.
  virtual void DecodeBlockEx(uint8_t* aImage, uint32_t aSize, std::vector<uint8_t>& aCookie,
                             uint32_t aBlockIndex) = 0;
};

// Recognises block 0 of aFile (ReadHeader): fills the file's block size, usable bytes, used
// blocks, engine names and version, fiMaxBlocks, fiHeaderSignature, fiHeaderAccessFactory and
// fiEncryptionEngine. Returns 0 or an error code for header problems (unknown format raises,
// newer version and wrong password are returned); raises for I/O failures.
using HeaderReader = TnxResult (*)(class TnxBaseFile& aFile, const TnxUnicodeStrings& aPasswords,
                                   bool& aIsReadOnly);

class TnxBaseFile {
public:
  virtual ~TnxBaseFile();
  TnxBaseFile(const TnxBaseFile&) = delete;
  TnxBaseFile& operator=(const TnxBaseFile&) = delete;

  // A new, closed file object for aName (the table file class when aForTable, else the default
  // class; both are TnxLinuxFile here). fiPath := the directory of aName, made absolute, with
  // a trailing "/". aBufMgr may be null for a file that is never cached; it must outlive the
  // file object.
  static std::unique_ptr<TnxBaseFile> Alloc(bool aForTable, const std::string& aName,
                                            TnxBufferManager* aBufMgr);

  // --- operations of the file class ------------------------------------------------------
  virtual std::string ExpandRelativeFileName(const std::string& aFileName) const = 0;
  // Closes the file; a closed file is left alone. Raises 0x3C03 when the system fails.
  virtual void CloseFile() = 0;
  virtual bool FileIsOpen() const = 0;
  // Opens the file (an existing one unless aCreateFile). Without aCreateFile fiName first takes
  // the on-disk spelling of the path, and a read-only file is opened with omReadOnly whatever
  // was asked. fiOpenMode/fiShareMode/fiWriteThru keep what was actually used. Raises 0x2405.
  virtual void OpenFile(TnxOpenMode aOpenMode, TnxShareMode aShareMode, bool aWriteThru, bool aCreateFile) = 0;
  virtual void FlushFile() = 0;
  // Size of the file in bytes.
  virtual int64_t FileSize() = 0;
  // Reads up to aToRead bytes at aOffset; fewer only at end of file. Raises 0x2401.
  virtual uint32_t ReadFileAt(int64_t aOffset, uint32_t aToRead, void* aBuffer) = 0;
  // Reads exactly aToRead bytes at aOffset; a short read raises 0x2401.
  virtual void ReadFileExactAt(int64_t aOffset, uint32_t aToRead, void* aBuffer) = 0;
  virtual void WriteFileExactAt(int64_t aOffset, uint32_t aToWrite, const void* aBuffer) = 0;
  // The sequential forms: table files are read by position only, so these always fail with
  // the system's "not supported" error in the read (0x2401), write (0x2402) and end-of-file
  // (0x2402, "INTERNAL: Error when setting end-of-file [%s, error %d, %s]") texts.
  virtual uint32_t ReadFile(uint32_t aToRead, void* aBuffer);
  virtual void ReadFileExact(uint32_t aToRead, void* aBuffer);
  virtual void WriteFileExact(uint32_t aToWrite, const void* aBuffer);
  virtual int64_t PositionFileEOF();
  // Largest file the volume allows, from its file system type; 0 when unknown.
  virtual int64_t CalcMaxFileSize() = 0;
  // Reads aToRead raw bytes at aOffset and, with an encryption engine, checks block 0 or
  // deciphers any other block in place.
  virtual void ReadDecryptFileExactAt(int64_t aOffset, uint32_t aToRead, uint8_t* aBuffer,
                                      std::vector<uint8_t>& aCookie);
  // Loads the image of aBlock (robBlockNum) with the physical block size; counts the read in
  // the buffer manager. Called by the buffer manager with its lock released.
  virtual void ReadBlock(TnxReadOnlyBlock& aBlock);

  // --- header and names ------------------------------------------------------------------
  // Recognises block 0 through the installed header reader; without one raises 0x3C36.
  TnxResult ReadHeader(const TnxUnicodeStrings& aPasswords, bool& aIsReadOnly);
  // Installs the header reader of the file-header layer; returns the previous one.
  static HeaderReader InstallHeaderReader(HeaderReader aReader);

  const std::string& FileName() const { return fiName; }
  uint32_t BlockBytes() const { return nxBlockSizeBytes[fiBlockSize]; }
  uint8_t BlockShift() const { return nxBlockSizeShift[fiBlockSize]; }
  // FileSize div the physical block size.
  uint32_t PhysicalBlockCount();
  // The blocks that can be read: those in use that the file really holds. A chain of blocks
  // that visits more than these runs in a circle.
  uint32_t ReadableBlockCount() { return std::min(fiUsedBlocks, PhysicalBlockCount()); }
  // Sets fiMaxBlocks := min(0xFFFFFFFF, CalcMaxFileSize() >> shift).
  void UpdateMaxBlocks();

  // --- fields (read path) ----------------------------------------------------------------
  std::string fiName;  // full path; after OpenFile the on-disk spelling
  std::string fiPath;  // directory with trailing "/"
  TnxOpenMode fiOpenMode = omReadOnly;
  TnxShareMode fiShareMode = smExclusive;
  bool fiWriteThru = false;
  bool fiIsLink = false;
  TnxBlockSignature fiHeaderSignature{};  // first four bytes of block 0
  std::string fiEncryptionEngineName;
  std::string fiStreamEngineName;
  int32_t fiEngineVersion = 0;
  uint32_t fiCheckSumSize = 0;
  std::vector<uint8_t> fiChecksum;
  bool fiCheckSumVerified = false;
  TnxFileAttributes fiAttributes = 0;
  bool fiForServer = false;
  std::unique_ptr<BlockCipher> fiEncryptionEngine;       // none = not encrypted
  TnxBufferManager* fiBufMgr = nullptr;                  // not owned
  std::unique_ptr<HeaderFormatChecks> fiHeaderAccessFactory;  // set by ReadHeader
  TnxBlockSize fiBlockSize = nxbs4k;
  uint32_t fiBlockSizeBytes = 0;  // usable bytes per block
  uint32_t fiMaxBlocks = 0;       // only block allocation consults it
  uint32_t fiUsedBlocks = 0;      // blocks in use, header included
  uint32_t fiInitialSize = 1;
  uint32_t fiGrowSize = 1;
  int32_t fiMaxID = 2147483647;  // highest BlockOwnerID allowed
  std::string fiLogAlias, fiLogTable, fiLogFile;

  // Cache bookkeeping, owned and changed by the buffer manager under its lock.
  TnxReadOnlyBlock* fiBlockListHead = nullptr;
  TnxReadOnlyBlock* fiBlockListTail = nullptr;
  TnxReadOnlyBlock* fiBlockZero = nullptr;
  TnxBlockContainer* fiBlockContainerList = nullptr;
  std::array<TnxBlockContainer*, 256> fiBlocks{};
  bool fiRegistered = false;  // AddFile succeeded and RemoveFile has not run

protected:
  TnxBaseFile() = default;
};

// The file class of this system: one descriptor, positional reads and writes, share modes
// emulated across processes (platform/file.h).
class TnxLinuxFile : public TnxBaseFile {
public:
  TnxLinuxFile() = default;
  ~TnxLinuxFile() override;

  std::string ExpandRelativeFileName(const std::string& aFileName) const override;
  void CloseFile() override;
  bool FileIsOpen() const override { return dfiHandle.IsOpen(); }
  void OpenFile(TnxOpenMode aOpenMode, TnxShareMode aShareMode, bool aWriteThru, bool aCreateFile) override;
  void FlushFile() override;
  int64_t FileSize() override;
  uint32_t ReadFileAt(int64_t aOffset, uint32_t aToRead, void* aBuffer) override;
  void ReadFileExactAt(int64_t aOffset, uint32_t aToRead, void* aBuffer) override;
  void WriteFileExactAt(int64_t aOffset, uint32_t aToWrite, const void* aBuffer) override;
  int64_t CalcMaxFileSize() override;

  nx::platform::OsFile dfiHandle;
  int dfiOpenError = 0;  // system error of the last failed open, 0 when none
};

// Largest file size for a file system name of platform::FileSystemName ("" = unknown: 0).
int64_t MaxFileSizeOfFileSystem(const std::string& aFileSystemName);

// Raises the file layer's operating-system error: aCode with aFormat (one of the texts above,
// "...[%s, error %d, %s]") filled with aName, the system's error number aError and its text.
[[noreturn]] void nxRaiseFileError(TnxResult aCode, const char* aFormat, const std::string& aName, int aError);

}  // namespace nx::storage
