// TnxSegmentedBlobEngine ("nx1xDefault"): every BLOB is one root segment in the table's BLOB
// heap, possibly with child segments (nxsrBlobLayout.h for the segment types). The BLOB number
// is the heap reference of the root.
//
// Reading an index root: the item holding a position is found by binary search over the items'
// end offsets (the first item whose end is above the position); the read then walks the items
// in order, descending into child indexes, and takes from each data piece the bytes of its range
// [end - (piece length), end). Before every piece the search is repeated and must lead to the
// same item, so pieces that do not cover their range are reported as damage, not read around.
// Child indexes nest at most kMaxIndexDepth levels below the root.
//
// Errors: see nxsrBlobEngine.h. The heap's errors (0x3C31, 0x3C38, 0x3C84, 0x3C85, 0x2302 for a
// block of another owner) pass on unchanged.
#pragma once

#include <memory>
#include <string>

#include "engine/storage/nxsrBlobEngine.h"
#include "engine/storage/nxsrHeapEngine.h"

namespace nx::storage {

// The heap header handler of the segmented engine: no user header in heap blocks, the heap's
// root in the first 4 bytes of the BLOB header section.
class TnxSegmentedBlobHeapHeaderHandler : public TnxHeapHeaderHandler {
public:
  explicit TnxSegmentedBlobHeapHeaderHandler(std::string aHeaderSection)
      : bhhhHeaderSection(std::move(aHeaderSection)) {}
  // Raises the header view's errors when the section does not exist.
  TnxBlockNumber GetRoot(const TnxBaseFileHeaderAccess& aHeader) const override;

  std::string bhhhHeaderSection;
};

class TnxSegmentedBlobEngine : public TnxBaseBlobEngine {
public:
  static constexpr int kMaxIndexDepth = 8;

  // Requires a TnxHeapBlobDescriptor with a heap descriptor (0x2714 "TnxHeapBlobDescriptor is
  // required" / "A HeapDescriptor is required"); looks the 4-byte header section up in the BLOB
  // file's header (its errors pass on) and creates the heap engines (0x3C8F for unknown names).
  TnxSegmentedBlobEngine(const nx::structure::TnxBaseBlobDescriptor& aDescriptor, const TnxBlockAccessList& aFiles);

  // The descriptor check of the dictionary: raises 0x2714 "Blob descriptor must be a
  // TnxHeapBlobDescriptor is required" or "A HeapDescriptor is required".
  static void CheckValidBaseFromDescriptor(const nx::structure::TnxBaseBlobDescriptor& aDescriptor);

  TnxResult GetBlobLength(int64_t aBlobNr, const TnxBlobLinkGetLength& aLengthMethod, uint32_t& aLength) override;
  TnxResult Read(int64_t aBlobNr, uint32_t aOffset, uint32_t aLen, const TnxBlobLinkRead& aReadMethod,
                 nx::structure::TnxOutputStream& aStream) override;
  bool IsFileBlob(int64_t aBlobNr, std::string& aFileName) override;
  bool IsBlobLink(int64_t aBlobNr, std::string& aSrcTableName, int64_t& aSrcTableBlobNr) override;

  uint16_t HeaderSection() const { return beHeaderSection; }
  TnxBaseHeapEngine& HeapEngine() const { return *beHeapEngine; }

private:
  struct Segment {
    FetchedBlock block;
    const uint8_t* data = nullptr;
    uint16_t size = 0;
    uint8_t Type() const { return data[0]; }
  };
  struct ReadState {
    int64_t blobNr;
    uint32_t position;
    uint32_t remaining;
    nx::structure::TnxOutputStream* stream;
  };

  // The segment aRef with at least its type byte (0x2302 otherwise).
  Segment FetchSegment(int64_t aRef, int64_t aBlobNr);
  // The root, checked for the length its type requires.
  Segment FetchRoot(int64_t aBlobNr);
  void ReadIndexRoot(const Segment& aRoot, ReadState& aState);
  void ReadChild(int64_t aRef, uint32_t aItemEnd, int aDepth, ReadState& aState);
  // Walks the items of an index segment from the one holding the current position.
  void ReadItems(const uint8_t* aItems, uint32_t aCount, bool aClampToLast, int aDepth, ReadState& aState);

  uint16_t beHeaderSection = 0;
  std::unique_ptr<TnxBaseHeapEngine> beHeapEngine;
};

}  // namespace nx::storage
