// File header access: the per-file factory of a header format (the checks every fetched block
// passes, the header fields the file copies), the registry of header formats by signature,
// and short-lived views of one header block through which engines find their header sections.
//
// Reading a table: TnxBufferManager::AddFile -> the header reader (ReadFileHeader) recognises
// block 0, creates the format's factory and installs it on the file. Engines then open a view
// with HeaderAccess(blockAccess), look their section up with RegisterHeaderSection and read the
// slot through Header(); the view releases its block when destroyed.
//
// Failures raise EnxFileHeaderAccessException family errors:
//   0x2302 block checks ("Block %d is identified as block %d in the block header in file "%s"",
//          "Expected BlockOwnerID %d but found %d in file "%s" for block %d", ...)
//   0x2208 "Could not find object."        section name not in the directory
//   0x2301 "Corrupt table/index header."   section size differs; an owner without header block
//   0x3001 "Custom HeaderSections are not supported in a v1 header"
//   0x2402 "Write failure."                creating sections through a view that is not dirty
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/nxsrBufferManager.h"
#include "engine/storage/nxsrFileHeaderLayout.h"

namespace nx::storage {

class TnxBaseFileHeaderAccess;

// One entry of a header block's section directory. Size 0 = not recorded (version 1).
struct TnxHeaderSectionInfo {
  std::string name;
  uint16_t offset = 0;
  uint16_t size = 0;
};

// The header format of one open file. Created by the header reader from the image of block 0;
// it copies the header fields into the file and lives as long as the file (fiHeaderAccessFactory).
class TnxBaseFileHeaderAccessFactory : public HeaderFormatChecks {
public:
  ~TnxBaseFileHeaderAccessFactory() override = default;

  TnxBaseFile& File() const { return *bfhafFile; }

  // A view of the header block of aBlockAccess (block 0, or the accessor's own sub-header).
  // aBlockAccess must belong to this factory's file. The caller owns the view.
  virtual std::unique_ptr<TnxBaseFileHeaderAccess> CreateFileHeaderAccess(TnxBlockAccess& aBlockAccess) const = 0;

  // HeaderFormatChecks: raise 0x2302 (see above).
  void VerifyID(const uint8_t* aBlock, TnxBlockNumber aBlockNum, int32_t aID) const override;
  void ValidateBlock(const uint8_t* aBlock, TnxBlockNumber aBlockNum) const override;

  // The block's owner (0 in formats without owners).
  virtual int32_t GetID(const uint8_t* aBlock) const;
  uint32_t GetUsedBlocks(const uint8_t* aHeader) const;
  // The encryption engine's area in block 0, or null when the format has none or its size is 0.
  virtual const uint8_t* GetEncryptionEngineHeader(const uint8_t* aHeader) const;
  // The size of that area in bytes (0 when there is none).
  virtual uint32_t GetEncryptionEngineHeaderSize(const uint8_t* aHeader) const { return (void)aHeader, 0; }
  // The table checksum (the last fiCheckSumSize bytes of the encryption area), or null.
  virtual const uint8_t* GetTableChecksum(const uint8_t* aHeader) const;
  // Bytes after the usable part of every block that the format keeps (4 for block owners).
  virtual uint32_t GetAdditionalReservedSpace() const { return 0; }
  // Runs once the file's encryption engine exists (or not): version 2 copies the table checksum.
  virtual void AfterEncryptionEngine(const uint8_t* aHeader) { (void)aHeader; }
  virtual TnxBlockSignature Signature() const = 0;

protected:
  // Read mode: copies block size, usable bytes, used blocks, engine names and version from
  // aHeader (at least 4096 bytes) into aFile. Raises 0x2708 when those fields cannot describe a
  // table file (a block size code above 4, usable bytes out of range).
  TnxBaseFileHeaderAccessFactory(TnxBaseFile& aFile, const uint8_t* aHeader);

  [[noreturn]] void RaiseBlockCheck(const std::string& aText) const;

  TnxBaseFile* bfhafFile;
};

// Creates the factory of one format from block 0.
using TnxFileHeaderFormatCreator =
    std::function<std::unique_ptr<TnxBaseFileHeaderAccessFactory>(TnxBaseFile& aFile, const uint8_t* aHeader)>;

// The registry of header formats, keyed by the four-character signature (case-insensitive).
void RegisterFileHeaderFormat(const TnxBlockSignature& aSignature, TnxFileHeaderFormatCreator aCreator);
void UnregisterFileHeaderFormat(const TnxBlockSignature& aSignature);
bool IsFileHeaderFormatRegistered(const TnxBlockSignature& aSignature);
// Bytes per block the format keeps after the usable bytes; raises 0x3C90 "Specified file header
// access is not supported" for a signature that is not registered.
uint32_t GetAdditionalReservedSpace(const TnxBlockSignature& aSignature);

// CreateFactory: looks the signature of aHeader up. Raises 0x3C36 when no format is registered
// at all, 0x2708 ""%s" is not an Ostrabase formatted file, or its file header is corrupt" (file
// name) for an unknown signature.
std::unique_ptr<TnxBaseFileHeaderAccessFactory> CreateFileHeaderFactory(TnxBaseFile& aFile, const uint8_t* aHeader);

// Registers both header formats ("NX!1", "NX!2") and installs ReadFileHeader as the files'
// header reader, and registers the encryption engines (RegisterEncryptionEngines). Idempotent;
// the engine's start-up calls it (the unit also does so when linked).
void RegisterFileHeaderFormats();

// The header reader (TnxBaseFile::ReadHeader): recognises block 0 of aFile. Returns 0, or
// 0x3C37 for a file written by a newer engine and the encryption engine's result (0x3C8F,
// 0x271F) with their texts (ResultMessage). Raises for unknown formats, damaged header fields
// and read failures. On a non-zero result or an exception the file keeps no factory.
TnxResult ReadFileHeader(TnxBaseFile& aFile, const TnxUnicodeStrings& aPasswords, bool& aIsReadOnly);

// The header format of aFile (after a successful ReadHeader); raises 0x3C36 when there is none.
TnxBaseFileHeaderAccessFactory& FileHeaderFactory(const TnxBaseFile& aFile);

// HeaderAccess of a block accessor: a view of its header block, not dirty. The caller owns it.
std::unique_ptr<TnxBaseFileHeaderAccess> HeaderAccess(TnxBlockAccess& aBlockAccess);

// A short-lived view of one header block (block 0 or a sub-header block), holding the block
// fetched for its lifetime.
class TnxBaseFileHeaderAccess {
public:
  virtual ~TnxBaseFileHeaderAccess() = default;
  TnxBaseFileHeaderAccess(const TnxBaseFileHeaderAccess&) = delete;
  TnxBaseFileHeaderAccess& operator=(const TnxBaseFileHeaderAccess&) = delete;

  // The fetched header image (the file's physical block size), valid for the view's lifetime.
  const uint8_t* Header() const { return bfhaBlock.Data(); }
  TnxBlockAccess& BlockAccess() const { return *bfhaBlockAccess; }
  TnxBaseFile& HeaderFile() const { return *bfhaHeaderFile; }
  // Used blocks and free count of the main header (block 0).
  uint32_t UsedBlocks() const;
  uint32_t AvailableBlocks() const;
  TnxLSN GetCurrentLSN() const { return BlockLSN(Header()); }
  bool IsDirty() const { return bfhaIsDirty; }

  // Finds the section aName (ignoring case) and returns its offset in Header(). The read path
  // passes aCreate = false; creating needs a dirty view and raises 0x2402 here. See the class
  // descriptions for the format's rules and errors.
  virtual uint16_t RegisterHeaderSection(std::string_view aName, uint32_t aSize, bool aCreate = false,
                                         bool aOverwrite = false) = 0;

  // The sections of the view's block in directory order. Raises 0x2301 for a directory that
  // runs outside the section area.
  virtual std::vector<TnxHeaderSectionInfo> SectionDirectory() const = 0;

  // Called once by the factory that constructed the view: opens the main header view when the
  // accessor has a main accessor, then fetches the view's own block.
  void Open();

protected:
  TnxBaseFileHeaderAccess(TnxBlockAccess& aBlockAccess);
  // Fetches the view's block (the accessor's header block) with the accessor's ID.
  virtual void LoadHeader();
  const uint8_t* MainHeader() const { return bfhaMainHeader ? bfhaMainHeader->Header() : Header(); }

  TnxBaseFile* bfhaHeaderFile;
  bool bfhaIsDirty = false;
  TnxBlockAccess* bfhaBlockAccess;
  std::unique_ptr<TnxBaseFileHeaderAccess> bfhaMainHeader;  // view of block 0 for sub-headers
  FetchedBlock bfhaBlock;
};

}  // namespace nx::storage
