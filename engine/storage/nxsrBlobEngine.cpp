/*
 * Builds a table's BLOB engine from its dictionary entry and supplies what the concrete engines
 * share. Creation runs from the table descriptor to its BLOB descriptor, then through the
 * registry, which picks the factory by the engine name stored there. The base constructor picks
 * the one file that holds the BLOBs, and the helpers for external files and damage reports then
 * rely on that pointer.
 */
#include "engine/storage/nxsrBlobEngine.h"

#include "engine/structure/nxsdStorageDescriptors.h"
#include "engine/structure/nxsdTableDescriptor.h"
#include "engine/storage/nxsrBlobExternalFile.h"
#include "engine/storage/nxsrBlobSegmented.h"
#include "engine/storage/nxsrBlobSimple.h"

namespace nx::storage {

using nx::errors::EnxBaseBlobEngineException;
using nx::errors::nxFormat;
using nx::structure::TnxBaseBlobDescriptor;

namespace {

constexpr TnxResult kDescriptorInvalid = 0x2714;
constexpr TnxResult kDamaged = 0x2302;

// Runs in the constructor's initializer list, so no engine comes into being without a BLOB file.
// With three files the valid numbers are 0 to 2; a null entry in the list counts as missing too.
TnxBlockAccess& BlobFileOf(const TnxBaseBlobDescriptor& aDescriptor, const TnxBlockAccessList& aFiles) {
  const int32_t number = aDescriptor.bbdFileNumber;
  if (number < 0 || static_cast<size_t>(number) >= aFiles.size() || !aFiles[number])
    throw EnxBaseBlobEngineException(kDescriptorInvalid,
                                     nxFormat("The BLOB file %d is not a file of the table", static_cast<int>(number)));
  return *aFiles[number];
}

int32_t MainFileVersion(const TnxBlockAccessList& aFiles) {
  // An empty list or a null main file gives version 0 instead of failing here, because this runs
  // before BlobFileOf has checked the list.
  return !aFiles.empty() && aFiles[0] ? aFiles[0]->File().fiEngineVersion : 0;
}

}  // namespace

TnxBlobEngineRegistry& BlobEngines() {
  static TnxBlobEngineRegistry registry("BLOB");
  // The initializer of this second static runs once, on the first call, and after the registry
  // above exists. A further engine has to be registered here under the name that descriptors
  // store.
  static const bool registered = [] {
    registry.Register("nx1xDefault", [](const TnxBaseBlobDescriptor& aDescriptor, const TnxBlockAccessList& aFiles) {
      return std::unique_ptr<TnxBaseBlobEngine>(new TnxSegmentedBlobEngine(aDescriptor, aFiles));
    });
    registry.Register("nx1xSimple", [](const TnxBaseBlobDescriptor& aDescriptor, const TnxBlockAccessList& aFiles) {
      return std::unique_ptr<TnxBaseBlobEngine>(new TnxSimpleBlobEngine(aDescriptor, aFiles));
    });
    return true;
  }();
  (void)registered;
  return registry;
}

std::unique_ptr<TnxBaseBlobEngine> TnxBaseBlobEngine::CreateEngine(
    const nx::structure::TnxBaseTableDescriptor& aDataDict, const TnxBlockAccessList& aFiles) {
  return CreateEngine(aDataDict.tdBlobDescriptor.get(), aFiles);
}

std::unique_ptr<TnxBaseBlobEngine> TnxBaseBlobEngine::CreateEngine(const TnxBaseBlobDescriptor* aDescriptor,
                                                                   const TnxBlockAccessList& aFiles) {
  // A table without a BLOB descriptor is a normal case, so callers must test the returned pointer
  // before using it.
  if (!aDescriptor) return nullptr;
  return BlobEngines().CreateEngine(aDescriptor->bbdBlobEngine, *aDescriptor, aFiles);
}

TnxBaseBlobEngine::TnxBaseBlobEngine(const TnxBaseBlobDescriptor& aDescriptor, const TnxBlockAccessList& aFiles)
    : TnxBaseSubEngine(aDescriptor.ID(), MainFileVersion(aFiles)), bbeBlobFile(&BlobFileOf(aDescriptor, aFiles)) {}

TnxResult TnxBaseBlobEngine::ExternalFileLength(const std::string& aStoredName, uint32_t& aLength) const {
  // Stored names are mostly relative, so the folder passed along is that of the BLOB file, which
  // need not be the main file.
  return ExternalBlobFileLength(aStoredName, bbeBlobFile->File().fiPath, aLength);
}

TnxResult TnxBaseBlobEngine::ExternalFileRead(const std::string& aStoredName, uint32_t aOffset, uint32_t aLen,
                                              nx::structure::TnxOutputStream& aStream) const {
  return ReadExternalBlobFile(aStoredName, bbeBlobFile->File().fiPath, aOffset, aLen, aStream);
}

void TnxBaseBlobEngine::RaiseDamaged(int64_t aBlobNr, const char* aReason) const {
  throw EnxBaseBlobEngineException(kDamaged, nxFormat("BLOB is damaged [%s, (%lld)]: %s",
                                                      bbeBlobFile->File().FileName().c_str(),
                                                      static_cast<long long>(aBlobNr), aReason));
}

}  // namespace nx::storage
