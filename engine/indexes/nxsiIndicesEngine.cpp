/*
 * Builds the set of indexes of one table from its descriptors and hands out the index engines by
 * number. nxCreateIndicesEngine checks the engine name, then the TnxSimpleIndicesEngine
 * constructor walks the index descriptors: it reads the header block number from the index's file,
 * creates the key engine and gives both to CreateIndexEngine. Files and descriptor stay borrowed,
 * while the index engines are owned by biseIndices. An exception during the walk means no indices
 * engine comes into being. SetRecordReader belongs after construction, since it reaches only
 * indexes already in the list.
 */
#include "engine/indexes/nxsiIndicesEngine.h"

#include <cstring>

#include "engine/indexes/nxsiIndexLayout.h"
#include "engine/indexes/nxsiKeySetup.h"
#include "engine/structure/nxsdFieldDescriptor.h"
#include "engine/storage/nxsrFileHeaderAccess.h"

namespace nx::indexes {

using errors::nxFormat;

namespace {

using structure::nxLowerCaseName;

// Index engines by name: "nx1xDefault" is the B*-tree.
std::unique_ptr<TnxBaseIndexEngine> CreateIndexEngine(const std::string& aName, const TnxIndexSetup& aSetup,
                                                      std::unique_ptr<TnxBaseKeyEngine> aKey) {
  if (nxLowerCaseName(aName) == "nx1xdefault") return std::make_unique<TnxStaticKeyBstarTreeIndexEngine>(aSetup, std::move(aKey));
  throw EnxSimpleIndicesEngineException(0x3C8F, nxFormat("Unknown %s engine: \"%s\"", "index", aName.c_str()));
}

}  // namespace

TnxBaseIndicesEngine::TnxBaseIndicesEngine(const structure::TnxBaseIndicesDescriptor& aDescriptor,
                                           std::vector<storage::TnxBlockAccess*> aFiles, int32_t aTableVersion)
    : storage::TnxBaseSubEngine(aDescriptor.ID(), aTableVersion), biseDescriptor(aDescriptor), biseFiles(std::move(aFiles)) {}

TnxBaseIndexEngine& TnxBaseIndicesEngine::biseGetIndex(int32_t aIndex) const {
  // Negative numbers are refused before the cast to size_t, which would turn them into huge
  // positions.
  if (aIndex < 0 || aIndex >= GetIndexCount())
    throw EnxBaseIndicesEngineException(0x3C41, nxFormat("Index out of bounds: %d", aIndex));
  return *biseIndices[static_cast<size_t>(aIndex)];
}

storage::TnxBlockAccess& TnxBaseIndicesEngine::biseGetFile(int32_t aFileNumber) const {
  // A null slot in biseFiles is refused like a number out of range, so the reference returned
  // below always has a file behind it.
  if (aFileNumber < 0 || aFileNumber >= GetFileCount() || !biseFiles[static_cast<size_t>(aFileNumber)])
    throw EnxBaseIndicesEngineException(0x270F, nxFormat("Invalid file number: %d", aFileNumber));
  return *biseFiles[static_cast<size_t>(aFileNumber)];
}

void TnxBaseIndicesEngine::SetRecordReader(const TnxRecordReader& aReader) {
  for (auto& index : biseIndices) index->SetRecordReader(aReader);
}

TnxSimpleIndicesEngine::TnxSimpleIndicesEngine(const structure::TnxBaseIndicesDescriptor& aDescriptor,
                                               std::vector<storage::TnxBlockAccess*> aFiles, int32_t aTableVersion,
                                               const structure::TnxFieldsDescriptor* aFields)
    : TnxBaseIndicesEngine(aDescriptor, std::move(aFiles), aTableVersion) {
  for (int32_t i = 0; i < aDescriptor.IndexCount(); ++i) {
    const structure::TnxIndexDescriptor& index = *aDescriptor.IndexDescriptor(i);
    storage::TnxBlockAccess& file = biseGetFile(index.idFileNumber);

    uint16_t section = 0;
    uint32_t headerBlock = layout::kNoHeaderBlock;
    {
      // The view exists only inside this block: the section offset and the block number are copied
      // out, and the view is gone before the key and index engines are created.
      std::unique_ptr<storage::TnxBaseFileHeaderAccess> view = storage::HeaderAccess(file);
      section = view->RegisterHeaderSection(aDescriptor.bidHeaderSection, layout::kHeaderSectionSize);
      // memcpy reads the four bytes without requiring the section to be aligned for a uint32_t.
      std::memcpy(&headerBlock, view->Header() + section, sizeof headerBlock);
    }
    // Pushed once per descriptor, in step with biseIndices, so position i in both vectors belongs
    // to index i.
    ineHeaderSection.push_back(section);

    if (!index.idKeyDescriptor) throw EnxSimpleIndicesEngineException(0x2714, "Index without key descriptor");
    std::unique_ptr<TnxBaseKeyEngine> key = nxCreateKeyEngine(*index.idKeyDescriptor, aFields);

    TnxIndexSetup setup;
    setup.IndexNumber = i;
    setup.IndexName = index.idName;
    setup.IndexID = index.ID();
    setup.HeaderID = aDescriptor.ID();
    setup.Dups = index.idDups;
    setup.File = &file;
    setup.HeaderBlock = headerBlock;
    biseIndices.push_back(CreateIndexEngine(index.idIndexEngine, setup, std::move(key)));
  }
}

std::unique_ptr<TnxBaseIndicesEngine> nxCreateIndicesEngine(const structure::TnxBaseIndicesDescriptor& aDescriptor,
                                                            std::vector<storage::TnxBlockAccess*> aFiles,
                                                            int32_t aTableVersion,
                                                            const structure::TnxFieldsDescriptor* aFields) {
  // The name is matched without regard to letter case, but the message shows it as the descriptor
  // spells it.
  if (nxLowerCaseName(aDescriptor.IndicesEngine) != "nx1xdefault")
    throw EnxSimpleIndicesEngineException(
        0x3C8F, nxFormat("Unknown %s engine: \"%s\"", "indices", aDescriptor.IndicesEngine.c_str()));
  return std::make_unique<TnxSimpleIndicesEngine>(aDescriptor, std::move(aFiles), aTableVersion, aFields);
}

}  // namespace nx::indexes
