// Indices engines: the indexes of one table. TnxSimpleIndicesEngine ("nx1xDefault") creates one
// index engine per index descriptor (by the descriptor's engine name; "nx1xDefault" is the
// B*-tree) with its key engine, after locating each index file's header section (4 bytes: the
// number of the file's index header block).
//
// Opening only locates and checks: the header sections, the header blocks and the stored key
// lengths. Failures: an index file without the section raises the header's errors (8712 missing,
// 8961 other size); a section holding 0xFFFFFFFF, a damaged header block or another key length
// 8961; an unknown engine name 15503 ("Unknown %s engine: "%s""); a file number out of range
// 9999.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/indexes/nxsiIndexEngine.h"
#include "engine/structure/nxsdFieldsDescriptor.h"
#include "engine/structure/nxsdIndexDescriptors.h"
#include "engine/storage/nxsrBufferManager.h"
#include "engine/storage/nxsrSubEngine.h"

namespace nx::indexes {

NX_DECLARE_EXCEPTION(EnxBaseIndicesEngineException, EnxBaseException);
NX_DECLARE_EXCEPTION(EnxSimpleIndicesEngineException, EnxBaseIndicesEngineException);

class TnxBaseIndicesEngine : public storage::TnxBaseSubEngine {
public:
  // The index engine of index aIndex (owned by this engine); 15425 out of range.
  TnxBaseIndexEngine& biseGetIndex(int32_t aIndex) const;
  int32_t GetIndexCount() const { return static_cast<int32_t>(biseIndices.size()); }
  // The table's file aFileNumber (borrowed); 9999 out of range.
  storage::TnxBlockAccess& biseGetFile(int32_t aFileNumber) const;
  int32_t GetFileCount() const { return static_cast<int32_t>(biseFiles.size()); }
  const structure::TnxBaseIndicesDescriptor& Descriptor() const { return biseDescriptor; }
  // Gives every index the means to rebuild a path's key from its record.
  void SetRecordReader(const TnxRecordReader& aReader);

protected:
  TnxBaseIndicesEngine(const structure::TnxBaseIndicesDescriptor& aDescriptor,
                       std::vector<storage::TnxBlockAccess*> aFiles, int32_t aTableVersion);

  const structure::TnxBaseIndicesDescriptor& biseDescriptor;
  std::vector<storage::TnxBlockAccess*> biseFiles;
  std::vector<std::unique_ptr<TnxBaseIndexEngine>> biseIndices;
};

class TnxSimpleIndicesEngine : public TnxBaseIndicesEngine {
public:
  // aFiles: the table's files by file number (borrowed; they outlive the engine). aFields: the
  // table's fields (found from the descriptors when none).
  TnxSimpleIndicesEngine(const structure::TnxBaseIndicesDescriptor& aDescriptor,
                         std::vector<storage::TnxBlockAccess*> aFiles, int32_t aTableVersion,
                         const structure::TnxFieldsDescriptor* aFields = nullptr);

  // Offset of index aIndex's header section in the header of its file.
  uint16_t HeaderSection(int32_t aIndex) const { return ineHeaderSection.at(static_cast<size_t>(aIndex)); }

private:
  std::vector<uint16_t> ineHeaderSection;
};

// Creates the indices engine the descriptor names ("nx1xDefault"); 15503 for another name.
std::unique_ptr<TnxBaseIndicesEngine> nxCreateIndicesEngine(const structure::TnxBaseIndicesDescriptor& aDescriptor,
                                                            std::vector<storage::TnxBlockAccess*> aFiles,
                                                            int32_t aTableVersion,
                                                            const structure::TnxFieldsDescriptor* aFields = nullptr);

}  // namespace nx::indexes
