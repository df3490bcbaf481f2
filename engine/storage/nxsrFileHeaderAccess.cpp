/*
 * Finds the header format of a table file from the signature in block 0 and builds the factory
 * object that reads and checks that format. The registry maps signatures to creators under a
 * mutex; RegisterFileHeaderFormats fills it with two formats and installs ReadFileHeader as the
 * file layer's reader. Constructing a factory copies the common header fields into the
 * TnxBaseFile. Later calls get the factory back from the file through FileHeaderFactory, either to
 * check blocks or to create header views, which fetch their header blocks through a
 * TnxBlockAccess.
 */
#include "engine/storage/nxsrFileHeaderAccess.h"

#include <map>
#include <mutex>

#include "engine/storage/nxsrBlowfishRC4Engine.h"
#include "engine/storage/nxsrFileHeaderFormats.h"

namespace nx::storage {

using nx::errors::EnxFileHeaderAccessException;
using nx::errors::nxFormat;
namespace fh = file_header;

namespace {

constexpr TnxResult kBlockCheckFailed = 0x2302;
constexpr TnxResult kNotOstrabaseFile = 0x2708;
constexpr TnxResult kNoHeaderFormats = 0x3C36;
constexpr TnxResult kHeaderAccessNotSupported = 0x3C90;

// The smallest usable block size a header may state: room for the whole version 2 header
// layout up to its section directory and the stream blocks' own header.
constexpr uint32_t kMinUsableBytes = 512;

// Folds ASCII letters to upper case, so signatures that differ only in case share one registry
// entry. Other bytes stay as they are. Registering, removing and looking up must all use this key.
std::string SignatureKey(const TnxBlockSignature& aSignature) {
  std::string key(aSignature.begin(), aSignature.end());
  for (auto& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

struct FormatRegistry {
  std::mutex lock;
  std::map<std::string, TnxFileHeaderFormatCreator> formats;
};

// Built on first use, so formats can be registered during static initialisation, whatever order
// the program's source units are initialised in.
FormatRegistry& Formats() {
  static FormatRegistry registry;
  return registry;
}

// Reads a length byte followed by the characters. The length is capped at aMax so that a damaged
// header cannot make the read run past its field: a length byte of 200 with aMax 31 yields 31
// characters.
std::string ShortString(const uint8_t* aAt, uint32_t aMax) {
  uint32_t n = aAt[0] < aMax ? aAt[0] : aMax;
  return std::string(reinterpret_cast<const char*>(aAt + 1), n);
}

// The unit registers its formats when it is linked in.
const bool kFormatsRegistered = (RegisterFileHeaderFormats(), true);

}  // namespace

// ---- factory ------------------------------------------------------------------------------

TnxBaseFileHeaderAccessFactory::TnxBaseFileHeaderAccessFactory(TnxBaseFile& aFile, const uint8_t* aHeader)
    : bfhafFile(&aFile) {
  (void)kFormatsRegistered;
  const uint8_t code = aHeader[fh::kBlockSizeOffset];
  const uint32_t usable = LoadU32(aHeader + fh::kUsableBytesOffset);
  // The block size code is tested first because it indexes nxBlockSizeBytes in the last condition.
  // The usable size must lie between 512 and the physical size, so 4097 usable bytes in a
  // 4096-byte block are refused.
  if (!IsFileBlockSize(code) || usable < kMinUsableBytes || usable > nxBlockSizeBytes[code])
    throw EnxFileHeaderAccessException(
        kNotOstrabaseFile,
        nxFormat("\"%s\" is not an Ostrabase formatted file, or its file header is corrupt", aFile.FileName().c_str()));
  // The file is changed only once the check has passed. From here on BlockBytes, BlockShift and
  // the block counts of the file follow the header.
  aFile.fiBlockSize = static_cast<TnxBlockSize>(code);
  aFile.fiBlockSizeBytes = usable;
  aFile.fiUsedBlocks = LoadU32(aHeader + fh::kUsedBlocksOffset);
  aFile.fiEncryptionEngineName = ShortString(aHeader + fh::kEncryptionEngineNameOffset, fh::kNameMaxLength);
  aFile.fiStreamEngineName = ShortString(aHeader + fh::kStreamEngineNameOffset, fh::kNameMaxLength);
  aFile.fiEngineVersion = LoadI32(aHeader + fh::kEngineVersionOffset);
}

void TnxBaseFileHeaderAccessFactory::RaiseBlockCheck(const std::string& aText) const {
  throw EnxFileHeaderAccessException(kBlockCheckFailed, aText);
}

// A stored number of 0 is tolerated only when the caller passes no ID: fetching block 7 whose
// header says 0 succeeds with aID 0 and raises with aID 5. Owners are not compared here.
void TnxBaseFileHeaderAccessFactory::VerifyID(const uint8_t* aBlock, TnxBlockNumber aBlockNum, int32_t aID) const {
  TnxBlockNumber stored = BlockThisBlock(aBlock);
  if (stored == aBlockNum || (aID == 0 && stored == 0)) return;
  RaiseBlockCheck(nxFormat("Block %d is identified as block %d in the block header in file \"%s\"", static_cast<int>(aBlockNum), static_cast<int>(stored),
                           bfhafFile->FileName().c_str()));
}

// Stricter than VerifyID: a stored 0 passes for block 0 alone, so an image whose number was never
// filled in raises here.
void TnxBaseFileHeaderAccessFactory::ValidateBlock(const uint8_t* aBlock, TnxBlockNumber aBlockNum) const {
  TnxBlockNumber stored = BlockThisBlock(aBlock);
  if (stored != aBlockNum)
    RaiseBlockCheck(nxFormat("Block %d is identified as block %d in the block header in file \"%s\"",
                             static_cast<int>(aBlockNum), static_cast<int>(stored), bfhafFile->FileName().c_str()));
}

int32_t TnxBaseFileHeaderAccessFactory::GetID(const uint8_t*) const { return 0; }

// Reads the count from the image passed in, not from fiUsedBlocks, which holds the value copied
// when the factory was built.
uint32_t TnxBaseFileHeaderAccessFactory::GetUsedBlocks(const uint8_t* aHeader) const {
  return LoadU32(aHeader + fh::kUsedBlocksOffset);
}

// Null means there is no engine area in block 0; callers must be ready for it.
const uint8_t* TnxBaseFileHeaderAccessFactory::GetEncryptionEngineHeader(const uint8_t*) const { return nullptr; }

const uint8_t* TnxBaseFileHeaderAccessFactory::GetTableChecksum(const uint8_t*) const { return nullptr; }

// ---- registry -----------------------------------------------------------------------------

void RegisterFileHeaderFormat(const TnxBlockSignature& aSignature, TnxFileHeaderFormatCreator aCreator) {
  auto& r = Formats();
  std::lock_guard guard(r.lock);
  // Assignment replaces a creator already registered under the same key.
  r.formats[SignatureKey(aSignature)] = std::move(aCreator);
}

void UnregisterFileHeaderFormat(const TnxBlockSignature& aSignature) {
  auto& r = Formats();
  std::lock_guard guard(r.lock);
  // Removing an unknown signature does nothing. Files already open keep working with the factory
  // object they own.
  r.formats.erase(SignatureKey(aSignature));
}

bool IsFileHeaderFormatRegistered(const TnxBlockSignature& aSignature) {
  auto& r = Formats();
  std::lock_guard guard(r.lock);
  // The answer holds only for the moment of the call, since the lock is released on return.
  return r.formats.count(SignatureKey(aSignature)) != 0;
}

uint32_t GetAdditionalReservedSpace(const TnxBlockSignature& aSignature) {
  if (!IsFileHeaderFormatRegistered(aSignature))
    throw EnxFileHeaderAccessException(kHeaderAccessNotSupported, "Specified file header access is not supported");
  // Only the version 2 signature adds reserved space; version 1 gets 0.
  return aSignature == fh::kSignatureV2 ? fh::kV2ReservedSpace : 0;
}

std::unique_ptr<TnxBaseFileHeaderAccessFactory> CreateFileHeaderFactory(TnxBaseFile& aFile, const uint8_t* aHeader) {
  TnxFileHeaderFormatCreator creator;
  {
    auto& r = Formats();
    std::lock_guard guard(r.lock);
    // An empty registry is a fault in how the program was set up, so it gets its own error instead
    // of blaming the file as an unknown signature does.
    if (r.formats.empty())
      throw EnxFileHeaderAccessException(
          kNoHeaderFormats,
          "A TnxServerEngine without file header access factories has been detected. Please add \"nxseAllEngines\" "
          "to your program's USES clause, and recompile.");
    auto it = r.formats.find(SignatureKey(BlockSignature(aHeader)));
    // The creator is copied so that it can run after the lock is released. The mutex is not
    // recursive, so a creator that used the registry while it was held would deadlock.
    if (it != r.formats.end()) creator = it->second;
  }
  if (!creator)
    throw EnxFileHeaderAccessException(
        kNotOstrabaseFile,
        nxFormat("\"%s\" is not an Ostrabase formatted file, or its file header is corrupt", aFile.FileName().c_str()));
  return creator(aFile, aHeader);
}

void RegisterFileHeaderFormats() {
  static std::once_flag once;
  // Runs once per process, however many callers there are; if the body throws, the next call tries
  // again. A format removed later with UnregisterFileHeaderFormat is not brought back by calling
  // this again.
  std::call_once(once, [] {
    RegisterFileHeaderFormat(fh::kSignatureV1, [](TnxBaseFile& aFile, const uint8_t* aHeader) {
      return std::unique_ptr<TnxBaseFileHeaderAccessFactory>(new Tnx1xFileHeaderAccessFactory(aFile, aHeader));
    });
    RegisterFileHeaderFormat(fh::kSignatureV2, [](TnxBaseFile& aFile, const uint8_t* aHeader) {
      return std::unique_ptr<TnxBaseFileHeaderAccessFactory>(new Tnx2xFileHeaderAccessFactory(aFile, aHeader));
    });
    // Installed after both formats are in place, so a file opened through this reader does not
    // find the registry still empty.
    TnxBaseFile::InstallHeaderReader(&ReadFileHeader);
    // The header reader creates the encryption engine a file names.
    RegisterEncryptionEngines();
  });
}

TnxBaseFileHeaderAccessFactory& FileHeaderFactory(const TnxBaseFile& aFile) {
  // The file stores the factory as HeaderFormatChecks, hence the cast. A file whose header has not
  // been read holds null, which the cast passes on, and it raises the error below. The returned
  // reference is owned by the file and lasts only as long as its factory.
  auto* factory = dynamic_cast<TnxBaseFileHeaderAccessFactory*>(aFile.fiHeaderAccessFactory.get());
  if (!factory)
    throw EnxFileHeaderAccessException(
        kNoHeaderFormats,
        "A TnxServerEngine without file header access factories has been detected. Please add \"nxseAllEngines\" "
        "to your program's USES clause, and recompile.");
  return *factory;
}

std::unique_ptr<TnxBaseFileHeaderAccess> HeaderAccess(TnxBlockAccess& aBlockAccess) {
  // The file's own factory chooses the view class, so callers need not know which header version
  // they are working on.
  return FileHeaderFactory(aBlockAccess.File()).CreateFileHeaderAccess(aBlockAccess);
}

// ---- views --------------------------------------------------------------------------------

TnxBaseFileHeaderAccess::TnxBaseFileHeaderAccess(TnxBlockAccess& aBlockAccess)
    : bfhaHeaderFile(&aBlockAccess.File()), bfhaBlockAccess(&aBlockAccess) {}

void TnxBaseFileHeaderAccess::Open() {
  // When the block access has a main one, a view of that header is created first and kept beside
  // this view's own; otherwise bfhaMainHeader is left alone.
  if (bfhaBlockAccess->baMain) bfhaMainHeader = HeaderAccess(*bfhaBlockAccess->baMain);
  LoadHeader();
}

void TnxBaseFileHeaderAccess::LoadHeader() {
  // The fetch passes baID, so the format's VerifyID check applies to the header block too.
  bfhaBlock = bfhaBlockAccess->GetBlock(bfhaBlockAccess->baHeaderBlock, bfhaBlockAccess->baID);
}

// Both counts are read through MainHeader() from the loaded image at each call, not from the copy
// in fiUsedBlocks.
uint32_t TnxBaseFileHeaderAccess::UsedBlocks() const { return LoadU32(MainHeader() + fh::kUsedBlocksOffset); }

uint32_t TnxBaseFileHeaderAccess::AvailableBlocks() const { return LoadU32(MainHeader() + fh::kFreeCountOffset); }

}  // namespace nx::storage
