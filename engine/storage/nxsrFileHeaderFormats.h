// The two header formats of table files: version 1 ("NX!1": fixed section offsets, no block
// owners) and version 2 ("NX!2": a section directory, a BlockOwnerID after the usable bytes of
// every block, sub-header blocks per owner). Layout: nxsrFileHeaderLayout.h.
#pragma once

#include "engine/storage/nxsrFileHeaderAccess.h"

namespace nx::storage {

class Tnx1xFileHeaderAccessFactory : public TnxBaseFileHeaderAccessFactory {
public:
  Tnx1xFileHeaderAccessFactory(TnxBaseFile& aFile, const uint8_t* aHeader);
  std::unique_ptr<TnxBaseFileHeaderAccess> CreateFileHeaderAccess(TnxBlockAccess& aBlockAccess) const override;
  TnxBlockSignature Signature() const override { return file_header::kSignatureV1; }
};

class Tnx2xFileHeaderAccessFactory : public TnxBaseFileHeaderAccessFactory {
public:
  Tnx2xFileHeaderAccessFactory(TnxBaseFile& aFile, const uint8_t* aHeader);
  std::unique_ptr<TnxBaseFileHeaderAccess> CreateFileHeaderAccess(TnxBlockAccess& aBlockAccess) const override;
  TnxBlockSignature Signature() const override { return file_header::kSignatureV2; }

  // In addition to the block number: a non-zero aID must equal the stored owner.
  void VerifyID(const uint8_t* aBlock, TnxBlockNumber aBlockNum, int32_t aID) const override;
  // In addition: block 0 signed "NX!2"; owners 0x7FFFFFFE / 0x7FFFFFFF only on "CHOF" / "FBMH"
  // blocks; any other owner within 0 .. fiMaxID.
  void ValidateBlock(const uint8_t* aBlock, TnxBlockNumber aBlockNum) const override;
  int32_t GetID(const uint8_t* aBlock) const override;
  const uint8_t* GetEncryptionEngineHeader(const uint8_t* aHeader) const override;
  uint32_t GetEncryptionEngineHeaderSize(const uint8_t* aHeader) const override;
  const uint8_t* GetTableChecksum(const uint8_t* aHeader) const override;
  uint32_t GetAdditionalReservedSpace() const override { return file_header::kV2ReservedSpace; }
  void AfterEncryptionEngine(const uint8_t* aHeader) override;
};

// Version 1 view: the six fixed sections "Encryption" 256, "Stream" 512, "AutoInc" 768,
// "Record" 1024, "Blob" 1280, "Indices" 1536 (names ignoring case, sizes not checked); any
// other name raises 0x3001 "Custom HeaderSections are not supported in a v1 header".
class Tnx1xFileHeaderAccess : public TnxBaseFileHeaderAccess {
public:
  explicit Tnx1xFileHeaderAccess(TnxBlockAccess& aBlockAccess);
  uint16_t RegisterHeaderSection(std::string_view aName, uint32_t aSize, bool aCreate = false,
                                 bool aOverwrite = false) override;
  // The six fixed sections, without sizes.
  std::vector<TnxHeaderSectionInfo> SectionDirectory() const override;
};

// Version 2 view: the section directory of its block. A missing name raises 0x2208, a slot of
// another size 0x2301; a directory that runs outside the section area raises 0x2301 as well.
class Tnx2xFileHeaderAccess : public TnxBaseFileHeaderAccess {
public:
  explicit Tnx2xFileHeaderAccess(TnxBlockAccess& aBlockAccess);
  uint16_t RegisterHeaderSection(std::string_view aName, uint32_t aSize, bool aCreate = false,
                                 bool aOverwrite = false) override;
  std::vector<TnxHeaderSectionInfo> SectionDirectory() const override;

  // The header block of owner aID, through "SubHeaders" and its "CHOF" overflow chain. On the
  // read path an ID without a pair raises 0x2301 "Corrupt table/index header."; a chain that
  // leaves the file or loops raises the block errors of the overflow blocks.
  TnxBlockNumber GetHeaderBlockForID(int32_t aID);

protected:
  // Resolves the accessor's own header block first when it has an ID but none yet.
  void LoadHeader() override;
};

}  // namespace nx::storage
