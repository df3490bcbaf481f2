/*
 * Reads the two header formats: fixed section offsets in version 1, a stored section directory and
 * block owners in version 2. A factory checks fetched blocks against the file's fields and makes
 * views, calling Open on a view before handing it out. In version 2, Open reaches LoadHeader,
 * which turns an accessor's ID into a header block through GetHeaderBlockForID, and that method
 * itself finds its "SubHeaders" slot with RegisterHeaderSection on a view of block 0.
 * AfterEncryptionEngine has to run before GetTableChecksum gives a useful answer, because it sets
 * the checksum size on the file.
 */
#include "engine/storage/nxsrFileHeaderFormats.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/storage/nxsrEncryptionEngine.h"

namespace nx::storage {

using nx::errors::Enx1xFileHeaderAccessException;
using nx::errors::Enx2xFileHeaderAccessException;
using nx::errors::nxFormat;
namespace fh = file_header;

namespace {

constexpr TnxResult kObjectNotFound = 0x2208;
constexpr TnxResult kCorruptHeader = 0x2301;
constexpr TnxResult kNotSupported = 0x3001;
constexpr TnxResult kWriteFailure = 0x2402;
constexpr TnxResult kNotOstrabaseFile = 0x2708;

// Compares whole names by length and then byte by byte, folding only ASCII a to z, so the result
// does not depend on the locale. The stored name needs no terminator.
bool SameName(std::string_view a, const uint8_t* b, size_t bLength) {
  if (a.size() != bLength) return false;
  for (size_t i = 0; i < bLength; ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The signature has no terminating zero, so the length of 4 is given explicitly.
std::string SignatureText(const uint8_t* aBlock) { return std::string(reinterpret_cast<const char*>(aBlock), 4); }

[[noreturn]] void RaiseCorrupt2x() { throw Enx2xFileHeaderAccessException(kCorruptHeader, "Corrupt table/index header."); }

// Binary search over aCount (ID, block) pairs at aPairs, sorted by signed ID.
bool FindPair(const uint8_t* aPairs, uint32_t aCount, int32_t aID, TnxBlockNumber& aBlock) {
  // Signed 64-bit bounds let a count of 0 start with high = -1, which skips the loop and returns
  // false. With IDs 3, 7, 9 and aID 9, middle is 1, low becomes 2 and the third pair matches.
  // aBlock is written only on a match.
  int64_t low = 0, high = static_cast<int64_t>(aCount) - 1;
  while (low <= high) {
    int64_t middle = (low + high) / 2;
    const uint8_t* pair = aPairs + middle * fh::kSubHeaderPairSize;
    int32_t id = LoadI32(pair);
    if (aID == id) {
      aBlock = LoadU32(pair + 4);
      return true;
    }
    if (aID < id) high = middle - 1;
    else low = middle + 1;
  }
  return false;
}

}  // namespace

// ---- version 1 ----------------------------------------------------------------------------

Tnx1xFileHeaderAccessFactory::Tnx1xFileHeaderAccessFactory(TnxBaseFile& aFile, const uint8_t* aHeader)
    : TnxBaseFileHeaderAccessFactory(aFile, aHeader) {}

std::unique_ptr<TnxBaseFileHeaderAccess> Tnx1xFileHeaderAccessFactory::CreateFileHeaderAccess(
    TnxBlockAccess& aBlockAccess) const {
  auto view = std::make_unique<Tnx1xFileHeaderAccess>(aBlockAccess);
  // Open must follow construction: it relies on the virtual LoadHeader, which would not reach a
  // derived class's override from inside the base constructor.
  view->Open();
  return view;
}

Tnx1xFileHeaderAccess::Tnx1xFileHeaderAccess(TnxBlockAccess& aBlockAccess) : TnxBaseFileHeaderAccess(aBlockAccess) {}

namespace {
const std::pair<std::string_view, uint32_t> kV1Sections[] = {
    {"Encryption", fh::kV1EncryptionSection}, {"Stream", fh::kV1StreamSection}, {"AutoInc", fh::kV1AutoIncSection},
    {"Record", fh::kV1RecordSection},         {"Blob", fh::kV1BlobSection},     {"Indices", fh::kV1IndicesSection}};
}  // namespace

std::vector<TnxHeaderSectionInfo> Tnx1xFileHeaderAccess::SectionDirectory() const {
  std::vector<TnxHeaderSectionInfo> sections;
  // The offsets are all below 65536, so narrowing them to the 16-bit field loses nothing.
  for (const auto& [name, offset] : kV1Sections) sections.push_back({std::string(name), static_cast<uint16_t>(offset), 0});
  return sections;
}

uint16_t Tnx1xFileHeaderAccess::RegisterHeaderSection(std::string_view aName, uint32_t, bool aCreate, bool) {
  for (const auto& [name, offset] : kV1Sections)
    if (SameName(aName, reinterpret_cast<const uint8_t*>(name.data()), name.size())) {
      // The dirty check comes after the name match, so an unknown name raises 0x3001 even when
      // creation was asked for. Version 2 tests in the opposite order.
      if (aCreate && !bfhaIsDirty) throw Enx1xFileHeaderAccessException(kWriteFailure, "Write failure.");
      return static_cast<uint16_t>(offset);
    }
  throw Enx1xFileHeaderAccessException(kNotSupported, "Custom HeaderSections are not supported in a v1 header");
}

// ---- version 2 ----------------------------------------------------------------------------

Tnx2xFileHeaderAccessFactory::Tnx2xFileHeaderAccessFactory(TnxBaseFile& aFile, const uint8_t* aHeader)
    : TnxBaseFileHeaderAccessFactory(aFile, aHeader) {
  // The encryption area and the section directory must both fit below the usable bytes, and
  // every block's BlockOwnerID after them.
  uint32_t encryptionSize = LoadU16(aHeader + fh::kEncryptionHeaderSizeOffset);
  // The extra 1 is the byte kept between the encryption area and the end of the usable bytes. With
  // 4092 usable bytes the encryption size may be at most 3833, which puts the area's start at 258,
  // exactly where the directory begins. The table lookup on the second line needs the block size
  // code already range-checked by the base constructor.
  if (encryptionSize + 1 + fh::kSectionDirectoryOffset > aFile.fiBlockSizeBytes ||
      aFile.fiBlockSizeBytes + fh::kV2ReservedSpace > nxBlockSizeBytes[aFile.fiBlockSize])
    throw Enx2xFileHeaderAccessException(
        kNotOstrabaseFile,
        nxFormat("\"%s\" is not an Ostrabase formatted file, or its file header is corrupt", aFile.FileName().c_str()));
}

std::unique_ptr<TnxBaseFileHeaderAccess> Tnx2xFileHeaderAccessFactory::CreateFileHeaderAccess(
    TnxBlockAccess& aBlockAccess) const {
  auto view = std::make_unique<Tnx2xFileHeaderAccess>(aBlockAccess);
  view->Open();
  return view;
}

int32_t Tnx2xFileHeaderAccessFactory::GetID(const uint8_t* aBlock) const {
  // The owner sits directly after the usable bytes; the constructor has made sure that these four
  // bytes still lie within the physical block.
  return LoadI32(aBlock + bfhafFile->fiBlockSizeBytes);
}

void Tnx2xFileHeaderAccessFactory::VerifyID(const uint8_t* aBlock, TnxBlockNumber aBlockNum, int32_t aID) const {
  TnxBaseFileHeaderAccessFactory::VerifyID(aBlock, aBlockNum, aID);
  // An ID of 0 means the caller expects no particular owner, so only the base check applies.
  if (aID == 0) return;
  int32_t owner = GetID(aBlock);
  if (owner != aID)
    RaiseBlockCheck(nxFormat("Expected BlockOwnerID %d but found %d in file \"%s\" for block %d", aID, owner,
                             bfhafFile->FileName().c_str(), static_cast<int>(aBlockNum)));
}

void Tnx2xFileHeaderAccessFactory::ValidateBlock(const uint8_t* aBlock, TnxBlockNumber aBlockNum) const {
  TnxBaseFileHeaderAccessFactory::ValidateBlock(aBlock, aBlockNum);
  const std::string& name = bfhafFile->FileName();
  if (aBlockNum == 0) {
    if (!HasSignature(aBlock, fh::kSignatureV2)) RaiseBlockCheck("Block 0 has not the correct signature");
    return;
  }
  int32_t owner = GetID(aBlock);
  // The two reserved owners are tested before the range check below, which would otherwise refuse
  // them whenever fiMaxID is lower than their values.
  if (owner == fh::kOwnerChildHeaderOverflow) {
    if (!HasSignature(aBlock, fh::kSignatureOverflow))
      RaiseBlockCheck(nxFormat("Block %d in file \"%s\" has the BlockOwnerID of a child header overflow block but has "
                               "a signature of \"%s\"",
                               static_cast<int>(aBlockNum), name.c_str(), SignatureText(aBlock).c_str()));
  } else if (owner == fh::kOwnerFreeBlockMap) {
    if (!HasSignature(aBlock, fh::kSignatureFreeMap))
      RaiseBlockCheck(nxFormat("Block %d in file \"%s\" has the BlockOwnerID of the free block map but has a "
                               "signature of \"%s\"",
                               static_cast<int>(aBlockNum), name.c_str(), SignatureText(aBlock).c_str()));
  } else if (owner < 0 || owner > bfhafFile->fiMaxID) {
    RaiseBlockCheck(nxFormat("Expected BlockOwnerID smaller or equal to %d but found %d in file \"%s\" for block %d. "
                             "The header signature is \"%s\"",
                             bfhafFile->fiMaxID, owner, name.c_str(), static_cast<int>(aBlockNum),
                             std::string(bfhafFile->fiHeaderSignature.data(), 4).c_str()));
  }
}

const uint8_t* Tnx2xFileHeaderAccessFactory::GetEncryptionEngineHeader(const uint8_t* aHeader) const {
  uint32_t size = LoadU16(aHeader + fh::kEncryptionHeaderSizeOffset);
  if (size == 0) return nullptr;
  // With 4092 usable bytes and a size of 100, the area starts at 3991 and ends at 4090; byte 4091
  // is not part of it.
  return aHeader + bfhafFile->fiBlockSizeBytes - size - 1;
}

uint32_t Tnx2xFileHeaderAccessFactory::GetEncryptionEngineHeaderSize(const uint8_t* aHeader) const {
  return LoadU16(aHeader + fh::kEncryptionHeaderSizeOffset);
}

const uint8_t* Tnx2xFileHeaderAccessFactory::GetTableChecksum(const uint8_t* aHeader) const {
  if (bfhafFile->fiCheckSumSize == 0) return nullptr;
  // The checksum ends where the encryption area ends, one byte before the end of the usable bytes,
  // so its start depends only on its own size.
  return aHeader + bfhafFile->fiBlockSizeBytes - 1 - bfhafFile->fiCheckSumSize;
}

void Tnx2xFileHeaderAccessFactory::AfterEncryptionEngine(const uint8_t* aHeader) {
  // The cast gives null both when the file has no engine and when the engine is of another type;
  // either way the checksum size becomes 0.
  auto* engine = dynamic_cast<TnxBaseEncryptionEngine*>(bfhafFile->fiEncryptionEngine.get());
  uint32_t size = engine ? engine->beeChecksumSize() : 0;
  // The checksum lives inside the encryption area; a larger claim cannot be honoured.
  if (size > LoadU16(aHeader + fh::kEncryptionHeaderSizeOffset)) size = 0;
  // The size must be stored before GetTableChecksum is called below, since that method reads it
  // from the file. With size 0 it returns null and fiChecksum stays empty.
  bfhafFile->fiCheckSumSize = size;
  bfhafFile->fiChecksum.clear();
  if (const uint8_t* checksum = GetTableChecksum(aHeader)) bfhafFile->fiChecksum.assign(checksum, checksum + size);
}

Tnx2xFileHeaderAccess::Tnx2xFileHeaderAccess(TnxBlockAccess& aBlockAccess) : TnxBaseFileHeaderAccess(aBlockAccess) {}

void Tnx2xFileHeaderAccess::LoadHeader() {
  TnxBlockAccess& access = *bfhaBlockAccess;
  // Block 0 stands for "not resolved yet" here. The result is kept in the accessor, so later views
  // on it skip the search.
  if (access.baID != 0 && access.baHeaderBlock == 0) {
    if (bfhaMainHeader) {
      auto* main = dynamic_cast<Tnx2xFileHeaderAccess*>(bfhaMainHeader.get());
      if (!main) RaiseCorrupt2x();
      access.baHeaderBlock = main->GetHeaderBlockForID(access.baID);
    } else {
      // The main accessor itself: find the sub-header through a plain view of block 0.
      TnxBlockAccess plain(access.File(), nullptr, access.baBaseName, 0);
      Tnx2xFileHeaderAccess main(plain);
      main.Open();
      access.baHeaderBlock = main.GetHeaderBlockForID(access.baID);
    }
  }
  TnxBaseFileHeaderAccess::LoadHeader();
}

// Walks the directory from its start. An entry stores only its offset, so the slot's size is the
// distance to the previous entry's offset, or to the section area end for the first entry.
uint16_t Tnx2xFileHeaderAccess::RegisterHeaderSection(std::string_view aName, uint32_t aSize, bool aCreate, bool) {
  if (aCreate && !bfhaIsDirty) throw Enx2xFileHeaderAccessException(kWriteFailure, "Write failure.");
  const uint8_t* h = Header();
  const uint32_t usable = bfhaHeaderFile->fiBlockSizeBytes;
  uint32_t limit = LoadU16(h + fh::kSectionAreaEndOffset);
  uint32_t position = fh::kSectionDirectoryOffset;
  for (;;) {
    if (position >= usable) RaiseCorrupt2x();
    uint32_t length = h[position];
    if (length == 0) throw Enx2xFileHeaderAccessException(kObjectNotFound, "Could not find object.");
    // An entry takes one length byte, the name and a two-byte offset; all of it must lie within
    // the usable bytes before the name is read.
    if (position + 1 + length + 2 > usable) RaiseCorrupt2x();
    const uint8_t* name = h + position + 1;
    uint32_t offset = LoadU16(name + length);
    if (SameName(aName, name, length)) {
      // With an area end of 3991, a first entry "SubHeaders" at offset 3738 has size 253 and
      // matches that request. The limit < offset test must come first, because the unsigned
      // subtraction would wrap around.
      if (limit < offset || limit - offset != aSize || offset + aSize > usable) RaiseCorrupt2x();
      return static_cast<uint16_t>(offset);
    }
    limit = offset;
    // For "SubHeaders", 10 characters long, the position moves from 258 to 271.
    position += 1 + length + 2;
  }
}

// Walks the directory as RegisterHeaderSection does, but checks that offsets do not rise at every
// entry, so the 16-bit size below cannot wrap.
std::vector<TnxHeaderSectionInfo> Tnx2xFileHeaderAccess::SectionDirectory() const {
  const uint8_t* h = Header();
  const uint32_t usable = bfhaHeaderFile->fiBlockSizeBytes;
  uint32_t limit = LoadU16(h + fh::kSectionAreaEndOffset);
  uint32_t position = fh::kSectionDirectoryOffset;
  std::vector<TnxHeaderSectionInfo> sections;
  for (;;) {
    if (position >= usable) RaiseCorrupt2x();
    uint32_t length = h[position];
    if (length == 0) return sections;
    if (position + 1 + length + 2 > usable) RaiseCorrupt2x();
    uint32_t offset = LoadU16(h + position + 1 + length);
    if (limit < offset) RaiseCorrupt2x();
    sections.push_back({std::string(reinterpret_cast<const char*>(h + position + 1), length),
                        static_cast<uint16_t>(offset), static_cast<uint16_t>(limit - offset)});
    limit = offset;
    position += 1 + length + 2;
  }
}

// Searches the pairs in the section first, then the overflow blocks in chain order. Both rely on
// pairs sorted by signed ID, and the last ID of a group decides whether that group is searched at
// all.
TnxBlockNumber Tnx2xFileHeaderAccess::GetHeaderBlockForID(int32_t aID) {
  const uint16_t section = RegisterHeaderSection(fh::kSubHeadersSectionName, fh::kSubHeadersSectionSize);
  const uint8_t* s = Header() + section;
  const uint32_t count = s[fh::kSubHeadersCountOffset];
  // 31 pairs of 8 bytes fill 248 bytes, so a larger count would read the overflow link and the
  // count byte as pairs.
  if (count > fh::kSubHeadersMaxPairs) RaiseCorrupt2x();
  TnxBlockNumber found = 0;
  // A 64-bit minimum lies below every 32-bit ID, so with an empty section no ID is excluded from
  // the first overflow block that has pairs.
  int64_t previousMax = std::numeric_limits<int64_t>::min();
  if (count > 0) {
    int32_t last = LoadI32(s + fh::kSubHeadersPairsOffset + (count - 1) * fh::kSubHeaderPairSize);
    if (aID <= last && FindPair(s + fh::kSubHeadersPairsOffset, count, aID, found)) return found;
    previousMax = last;
  }
  // The overflow chain; every ID there is above those of the section and of earlier blocks.
  const uint32_t usable = bfhaHeaderFile->fiBlockSizeBytes;
  // With 4092 usable bytes this is (4092 - 24) / 8 = 508 pairs.
  const uint32_t capacity = (usable - fh::kOverflowPairsOffset) / fh::kSubHeaderPairSize;
  TnxBlockNumber next = LoadU32(s + fh::kSubHeadersOverflowOffset);
  // A chain without repeats cannot have more blocks than the file has readable ones, so this count
  // bounds the walk.
  const uint32_t limit = bfhaHeaderFile->ReadableBlockCount();
  uint32_t steps = 0;
  while (next != 0) {
    if (++steps > limit) RaiseCorrupt2x();  // a chain that loops
    bfhaBlockAccess->CheckValidBlock(next);
    // The fetched block is held only for this pass of the loop, so the next link has to be read
    // before the pass ends.
    FetchedBlock block = bfhaBlockAccess->GetBlock(next, fh::kOwnerChildHeaderOverflow);
    const uint8_t* b = block.Data();
    if (!HasSignature(b, fh::kSignatureOverflow)) RaiseCorrupt2x();
    uint32_t pairs = LoadU16(b + fh::kOverflowCountOffset);
    if (pairs > capacity) RaiseCorrupt2x();
    if (pairs > 0) {
      int32_t last = LoadI32(b + fh::kOverflowPairsOffset + (pairs - 1) * fh::kSubHeaderPairSize);
      // An ID at or below previousMax belonged to an earlier group and was not found there, so
      // this block is not searched for it.
      if (previousMax < aID && aID <= last && FindPair(b + fh::kOverflowPairsOffset, pairs, aID, found)) return found;
      previousMax = std::max<int64_t>(previousMax, last);
    }
    next = LoadU32(b + fh::kOverflowNextOffset);
  }
  // The chain ended without a pair for aID; 0 is not returned, since it would name the main header
  // block.
  RaiseCorrupt2x();
}

}  // namespace nx::storage
