// Recognising a table file from its block 0 (the files' header reader).
#include <vector>

#include "engine/storage/nxsrEncryptionEngine.h"
#include "engine/storage/nxsrFileHeaderAccess.h"
#include "engine/storage/nxsrResultMessage.h"

namespace nx::storage {

using nx::errors::nxFormat;
namespace fh = file_header;

namespace {
constexpr TnxResult kNewerVersion = 0x3C37;
constexpr TnxResult kReadOnlyAccess = 0x2A0B;
}  // namespace

// Every early return or exception leaves aFile without a header access factory and without an
// encryption engine, because both are cleared here and the factory is stored only as the last
// step.
TnxResult ReadFileHeader(TnxBaseFile& aFile, const TnxUnicodeStrings& aPasswords, bool& aIsReadOnly) {
  aIsReadOnly = false;
  aFile.fiHeaderAccessFactory.reset();
  aFile.fiEncryptionEngine.reset();

  // The header is read raw: block 0 is never enciphered. The first 4096 bytes name the block
  // size; a larger block is read again whole.
  std::vector<uint8_t> image(kMaxBlockBytes);
  aFile.ReadFileExactAt(0, fh::kRecognitionBytes, image.data());
  aFile.fiHeaderSignature = BlockSignature(image.data());
  std::unique_ptr<TnxBaseFileHeaderAccessFactory> factory = CreateFileHeaderFactory(aFile, image.data());
  // The size is asked for only after the factory was created from the first bytes. The buffer
  // holds kMaxBlockBytes, so the larger read fits in place.
  if (aFile.BlockBytes() > fh::kRecognitionBytes) aFile.ReadFileExactAt(0, aFile.BlockBytes(), image.data());

  // Versions are stored times 10000: 42500 prints as 4.2500.
  if (aFile.fiEngineVersion > fh::kCurrentEngineVersion)
    return ReturnWithMessage(
        kNewerVersion,
        nxFormat("Table \"%s\" was created with version %5.4f of Ostrabase, which is newer than this server's version "
                 "(%5.4f).",
                 aFile.FileName().c_str(), aFile.fiEngineVersion / 10000.0, fh::kCurrentEngineVersion / 10000.0));

  aFile.UpdateMaxBlocks();

  if (!aFile.fiEncryptionEngineName.empty()) {
    std::unique_ptr<TnxBaseEncryptionEngine> engine;
    TnxResult result =
        CreateEncryptionEngine(aFile.fiEncryptionEngineName, aPasswords, factory->GetEncryptionEngineHeader(image.data()),
                               factory->GetEncryptionEngineHeaderSize(image.data()), false, aFile.fiForServer, engine);
    // Read-only access counts as success for the caller and is passed on through aIsReadOnly; any
    // other non-zero result ends the read.
    if (result == kReadOnlyAccess) {
      aIsReadOnly = true;
      result = 0;
    }
    if (result != 0) return result;
    // A zero result without an engine is accepted, and the file then keeps a null
    // fiEncryptionEngine.
    if (engine) {
      aFile.fiEncryptionEngine = std::move(engine);
      try {
        factory->AfterEncryptionEngine(image.data());
        aFile.fiEncryptionEngine->VerifyHeaderChecksum(image.data(), aFile.BlockBytes());
      } catch (...) {
        // The engine was already moved into aFile, so a failed checksum has to take it out again
        // before the exception leaves.
        aFile.fiEncryptionEngine.reset();
        throw;
      }
    }
  }
  aFile.fiHeaderAccessFactory = std::move(factory);
  return 0;
}

}  // namespace nx::storage
