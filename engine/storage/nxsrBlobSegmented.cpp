/*
 * Answers length, range and kind queries for BLOBs stored as heap segments. Each query fetches the
 * root through FetchRoot, which checks its shape, and then branches on the type byte. Small values
 * are served from the root itself, file and link BLOBs are handed to the external file helpers or
 * the caller's callback, and large values are read by walking index segments. That walk is a
 * recursion between ReadItems and ReadChild, which share one ReadState holding the current
 * position and the bytes still wanted. Segment data points into a block, so the Segment must stay
 * alive, and its block unreleased, while the data is in use.
 */
#include "engine/storage/nxsrBlobSegmented.h"

#include <algorithm>

#include "engine/structure/nxsdStorageDescriptors.h"
#include "platform/codepage.h"
#include "engine/storage/nxsrBlobLayout.h"
#include "engine/storage/nxsrFileHeaderAccess.h"
#include "engine/storage/nxsrResultMessage.h"

namespace nx::storage {

using nx::errors::EnxSegmentedBlobEngineException;
using nx::structure::TnxBaseBlobDescriptor;
using nx::structure::TnxHeapBlobDescriptor;
using nx::structure::TnxOutputStream;
namespace bs = blob_segment;

namespace {

constexpr TnxResult kDescriptorInvalid = 0x2714;
constexpr TnxResult kGeneralBlobError = 0x2E78;
constexpr const char* kGeneralBlobText = "General BLOB error.";

// Gives the constructor the derived descriptor it needs. Both the type and the heap descriptor are
// checked because the constructor dereferences them without further tests.
const TnxHeapBlobDescriptor& HeapBlobDescriptor(const TnxBaseBlobDescriptor& aDescriptor) {
  const auto* heapBlob = dynamic_cast<const TnxHeapBlobDescriptor*>(&aDescriptor);
  if (!heapBlob) throw EnxSegmentedBlobEngineException(kDescriptorInvalid, "TnxHeapBlobDescriptor is required");
  if (!heapBlob->hbdHeapDescriptor)
    throw EnxSegmentedBlobEngineException(kDescriptorInvalid, "A HeapDescriptor is required");
  return *heapBlob;
}

// An item stores only where its child ends. The child's range starts at the end of the item before
// it, or at 0 for the first item.
uint32_t ItemEnd(const uint8_t* aItems, uint32_t aIndex) {
  return LoadU32(aItems + aIndex * bs::kItemSize + bs::kItemEndOffset);
}
int64_t ItemRef(const uint8_t* aItems, uint32_t aIndex) {
  return LoadI64(aItems + aIndex * bs::kItemSize + bs::kItemRefOffset);
}

// The first item whose end lies above aPosition; aCount when there is none.
uint32_t SearchItem(const uint8_t* aItems, uint32_t aCount, uint32_t aPosition) {
  // Signed 64-bit bounds let high drop to -1, which happens for an empty list and for a position
  // before the first end. With ends 100, 250 and 400, position 120 gives item 1. Position 250
  // gives item 2, because an end is exclusive and byte 250 belongs to the next child. Position 400
  // gives 3, the count. The ends must increase for this to work.
  int64_t low = 0;
  int64_t high = static_cast<int64_t>(aCount) - 1;
  while (low <= high) {
    const int64_t middle = (low + high) / 2;
    const uint32_t end = ItemEnd(aItems, static_cast<uint32_t>(middle));
    if (end < aPosition)
      low = middle + 1;
    else if (end > aPosition)
      high = middle - 1;
    else
      return static_cast<uint32_t>(middle + 1);
  }
  return static_cast<uint32_t>(low);
}

// Text up to the first zero byte (or the end) of an ANSI name, as UTF-8.
std::string AnsiName(const uint8_t* aAt, size_t aSize) {
  const auto* text = reinterpret_cast<const char*>(aAt);
  // Names may lack a zero byte. The search then stops at the segment end and the whole rest is the
  // name.
  const size_t length = std::find(text, text + aSize, '\0') - text;
  return nx::platform::MultiByteToUtf8(nx::platform::kCpAcp, std::string_view(text, length), "BLOB name");
}

// UTF-16 text up to the first zero character (or the end) as UTF-8.
std::string WideName(const uint8_t* aAt, size_t aSize) {
  std::u16string text;
  // Takes whole characters only: for 5 bytes the loop reads at 0 and 2 and leaves the odd last
  // byte alone.
  for (size_t i = 0; i + 1 < aSize; i += 2) {
    const char16_t c = static_cast<char16_t>(LoadU16(aAt + i));
    if (c == 0) break;
    text.push_back(c);
  }
  return nx::platform::Utf16ToUtf8(text);
}

}  // namespace

// Makes the same two checks as HeapBlobDescriptor but needs nothing except the descriptor, so it
// opens no heap and reads no file.
void TnxSegmentedBlobEngine::CheckValidBaseFromDescriptor(const TnxBaseBlobDescriptor& aDescriptor) {
  const auto* heapBlob = dynamic_cast<const TnxHeapBlobDescriptor*>(&aDescriptor);
  if (!heapBlob)
    throw EnxSegmentedBlobEngineException(kDescriptorInvalid,
                                          "Blob descriptor must be a TnxHeapBlobDescriptor is required");
  if (!heapBlob->hbdHeapDescriptor)
    throw EnxSegmentedBlobEngineException(kDescriptorInvalid, "A HeapDescriptor is required");
}

// Finds the section's place in the header by its name on every call and reads the heap root from
// there, so no offset or root is cached in the handler.
TnxBlockNumber TnxSegmentedBlobHeapHeaderHandler::GetRoot(const TnxBaseFileHeaderAccess& aHeader) const {
  auto& view = const_cast<TnxBaseFileHeaderAccess&>(aHeader);
  const uint16_t section = view.RegisterHeaderSection(bhhhHeaderSection, bs::kHeaderSectionSize);
  return LoadU32(aHeader.Header() + section + bs::kHeapRootOffset);
}

TnxSegmentedBlobEngine::TnxSegmentedBlobEngine(const TnxBaseBlobDescriptor& aDescriptor,
                                               const TnxBlockAccessList& aFiles)
    : TnxBaseBlobEngine(aDescriptor, aFiles) {
  // The base constructor has already run, so a wrong file number is reported before a wrong
  // descriptor type.
  const TnxHeapBlobDescriptor& descriptor = HeapBlobDescriptor(aDescriptor);
  {
    // The inner scope ends this header view before the heap engine is created on the same file.
    auto view = HeaderAccess(*bbeBlobFile);
    beHeaderSection = view->RegisterHeaderSection(descriptor.bbdHeaderSection, bs::kHeaderSectionSize);
  }
  // The heap engine learns its root through the handler, which is given the same section name as
  // the one registered above.
  beHeapEngine = TnxBaseHeapEngine::CreateEngine(
      descriptor.hbdHeapDescriptor.get(), *bbeBlobFile,
      std::make_unique<TnxSegmentedBlobHeapHeaderHandler>(descriptor.bbdHeaderSection));
}

TnxSegmentedBlobEngine::Segment TnxSegmentedBlobEngine::FetchSegment(int64_t aRef, int64_t aBlobNr) {
  Segment segment;
  segment.data = beHeapEngine->GetSegment(aRef, segment.size, segment.block);
  // Everything after this relies on at least one byte: the type byte is read, and size - 1 is used
  // as the payload length.
  if (segment.size < 1) RaiseDamaged(aBlobNr, "empty segment");
  return segment;
}

// The BLOB number is itself the heap reference of the root. The checks here let the callers index
// into the root without testing its size again.
TnxSegmentedBlobEngine::Segment TnxSegmentedBlobEngine::FetchRoot(int64_t aBlobNr) {
  Segment root = FetchSegment(aBlobNr, aBlobNr);
  switch (root.Type()) {
    case bs::kEmpty:
      if (root.size != bs::kRootSize) RaiseDamaged(aBlobNr, "empty root of the wrong length");
      break;
    case bs::kInline:
      if (root.size != bs::kRootSize) RaiseDamaged(aBlobNr, "inline root of the wrong length");
      // The count byte comes from storage and is later used as a read length. A value above 11
      // would reach past the data bytes into the count itself.
      if (root.data[bs::kInlineCountOffset] < 1 || root.data[bs::kInlineCountOffset] > bs::kInlineMax)
        RaiseDamaged(aBlobNr, "inline length outside 1 .. 11");
      break;
    case bs::kData:
      if (root.size < bs::kRootSize) RaiseDamaged(aBlobNr, "data root shorter than 13 bytes");
      break;
    case bs::kIndex:
      // One item makes 13 bytes, two make 25. The second test is needed because a size of 1 passes
      // the remainder test with no items at all.
      if ((root.size - 1u) % bs::kItemSize != 0 || root.size < bs::kRootSize)
        RaiseDamaged(aBlobNr, "index root of the wrong length");
      break;
    case bs::kLinkAnsi:
    case bs::kLinkWide:
      // Nine bytes cover the type and the source BLOB number, and keep size - kLinkNameOffset from
      // wrapping below zero. Exactly nine bytes mean an empty table name.
      if (root.size < bs::kLinkNameOffset) RaiseDamaged(aBlobNr, "link root too short");
      break;
    // File BLOBs have no fixed shape to check. Unknown types pass as well, so that each caller can
    // decide how to answer them.
    default:
      break;
  }
  return root;
}

TnxResult TnxSegmentedBlobEngine::GetBlobLength(int64_t aBlobNr, const TnxBlobLinkGetLength& aLengthMethod,
                                                uint32_t& aLength) {
  aLength = 0;
  Segment root = FetchRoot(aBlobNr);
  switch (root.Type()) {
    case bs::kEmpty: return 0;
    case bs::kInline: aLength = root.data[bs::kInlineCountOffset]; return 0;
    case bs::kData: aLength = root.size - 1u; return 0;
    // The last item's end is the BLOB length, so no child is fetched. With three items the root
    // has 37 bytes and the value lies at 33, the last four bytes.
    case bs::kIndex: aLength = LoadU32(root.data + root.size - 4); return 0;
    case bs::kFileAnsi:
    case bs::kFileWide: {
      std::string name = root.Type() == bs::kFileAnsi ? AnsiName(root.data + 1, root.size - 1u)
                                                      : WideName(root.data + 1, root.size - 1u);
      // The name is a copy by now, so the block can be let go before the external file is opened.
      // Nothing may use root.data after this point.
      root.block.Release();
      return ExternalFileLength(name, aLength);
    }
    case bs::kLinkAnsi:
    case bs::kLinkWide: {
      std::string table;
      int64_t source = 0;
      // Tested before the call because an empty std::function would throw std::bad_function_call
      // instead of the engine's own error.
      if (!aLengthMethod) RaiseDamaged(aBlobNr, "a link BLOB needs a link handler");
      const uint8_t* name = root.data + bs::kLinkNameOffset;
      const size_t size = root.size - bs::kLinkNameOffset;
      table = root.Type() == bs::kLinkAnsi ? AnsiName(name, size) : WideName(name, size);
      source = LoadI64(root.data + bs::kLinkBlobNrOffset);
      // Table name and source number are both copied before the release, so the callback runs
      // without this engine holding the root's block.
      root.block.Release();
      return aLengthMethod(table, aLength, source);
    }
    default: return ReturnWithMessage(kGeneralBlobError, kGeneralBlobText);
  }
}

TnxResult TnxSegmentedBlobEngine::Read(int64_t aBlobNr, uint32_t aOffset, uint32_t aLen,
                                       const TnxBlobLinkRead& aReadMethod, TnxOutputStream& aStream) {
  Segment root = FetchRoot(aBlobNr);
  switch (root.Type()) {
    case bs::kEmpty: return 0;
    case bs::kInline:
    case bs::kData: {
      const uint32_t n = root.Type() == bs::kInline ? root.data[bs::kInlineCountOffset] : root.size - 1u;
      // Keeps the unsigned n - aOffset from wrapping when the offset lies past the end. With 11
      // bytes, offset 8 and length 10, the count is 3.
      if (aOffset <= n) {
        const uint32_t count = std::min(n - aOffset, aLen);
        if (count > 0) aStream.Write(root.data + bs::kDataOffset + aOffset, count);
      }
      return 0;
    }
    case bs::kIndex: {
      // Pieces go to the stream as they are found. If a later child proves damaged, the exception
      // leaves the earlier bytes already written.
      ReadState state{aBlobNr, aOffset, aLen, &aStream};
      ReadIndexRoot(root, state);
      return 0;
    }
    case bs::kFileAnsi:
    case bs::kFileWide: {
      std::string name = root.Type() == bs::kFileAnsi ? AnsiName(root.data + 1, root.size - 1u)
                                                      : WideName(root.data + 1, root.size - 1u);
      root.block.Release();
      return ExternalFileRead(name, aOffset, aLen, aStream);
    }
    case bs::kLinkAnsi:
    case bs::kLinkWide: {
      if (!aReadMethod) RaiseDamaged(aBlobNr, "a link BLOB needs a link handler");
      const uint8_t* name = root.data + bs::kLinkNameOffset;
      const size_t size = root.size - bs::kLinkNameOffset;
      std::string table = root.Type() == bs::kLinkAnsi ? AnsiName(name, size) : WideName(name, size);
      const int64_t source = LoadI64(root.data + bs::kLinkBlobNrOffset);
      root.block.Release();
      return aReadMethod(table, aOffset, aStream, aLen, source);
    }
    default: return ReturnWithMessage(kGeneralBlobError, kGeneralBlobText);
  }
}

void TnxSegmentedBlobEngine::ReadIndexRoot(const Segment& aRoot, ReadState& aState) {
  const uint32_t count = (aRoot.size - 1u) / bs::kItemSize;
  // The root does not clamp: an offset at or past the BLOB's end finds no item, and the read ends
  // normally with nothing written.
  ReadItems(aRoot.data + bs::kDataOffset, count, false, 0, aState);
}

void TnxSegmentedBlobEngine::ReadItems(const uint8_t* aItems, uint32_t aCount, bool aClampToLast, int aDepth,
                                       ReadState& aState) {
  // Looks up the item for the current position, which ReadChild moves forward. In a nested index a
  // failed search is clamped to the last item, so ReadChild gets to check that piece instead of
  // the index being passed over silently.
  auto search = [&] {
    uint32_t found = SearchItem(aItems, aCount, aState.position);
    if (aClampToLast && found == aCount) found = aCount - 1;
    return found;
  };
  for (uint32_t item = search(); aState.remaining > 0 && item < aCount; ++item) {
    // Checks each visited item against its predecessor only, not the whole list, so damage in
    // items the read does not touch goes unnoticed.
    if (item > 0 && ItemEnd(aItems, item) <= ItemEnd(aItems, item - 1))
      RaiseDamaged(aState.blobNr, "index ends do not increase");
    // The search is repeated after every child. With ends 100 and 250, reading child 0 must leave
    // the position at exactly 100, which makes the search return 1, the same as the loop's
    // counter. Any other answer means that the children and their ends disagree.
    if (search() != item) RaiseDamaged(aState.blobNr, "a piece does not cover its range");
    ReadChild(ItemRef(aItems, item), ItemEnd(aItems, item), aDepth + 1, aState);
  }
}

void TnxSegmentedBlobEngine::ReadChild(int64_t aRef, uint32_t aItemEnd, int aDepth, ReadState& aState) {
  Segment child = FetchSegment(aRef, aState.blobNr);
  switch (child.Type()) {
    case bs::kData: {
      const uint32_t pieceBytes = child.size - 1u;
      // The first test must come first, as it keeps the subtraction in the second from wrapping.
      if (aItemEnd <= aState.position || aItemEnd - aState.position > pieceBytes)
        RaiseDamaged(aState.blobNr, "a piece is shorter than its range");
      const uint32_t available = aItemEnd - aState.position;
      const uint32_t n = std::min(aState.remaining, available);
      // A piece is aligned to the end of its range. With 150 bytes, item end 250 and position 120,
      // 130 bytes are available, so reading starts at byte 20 of the piece. The piece's own start
      // offset is never stored.
      aState.stream->Write(child.data + bs::kDataOffset + (pieceBytes - available), n);
      aState.position += n;
      aState.remaining -= n;
      return;
    }
    case bs::kIndex: {
      // The root's children have depth 1. The limit stops a chain of references that leads back to
      // an index already being read, which would otherwise recurse without end.
      if (aDepth > kMaxIndexDepth) RaiseDamaged(aState.blobNr, "indexes nested too deeply");
      const uint32_t count = (child.size - 1u) / bs::kItemSize;
      // The next check reads item count - 1, which would lie outside the segment if there were no
      // items.
      if (count == 0) RaiseDamaged(aState.blobNr, "index without items");
      const uint8_t* items = child.data + bs::kDataOffset;
      // Ends are absolute within the BLOB at every level, so the last end of a nested index must
      // equal the end its parent gives it. Otherwise the parent could not continue at its next
      // item.
      if (ItemEnd(items, count - 1) != aItemEnd) RaiseDamaged(aState.blobNr, "a child index ends elsewhere than its item");
      ReadItems(items, count, true, aDepth, aState);
      return;
    }
    default:
      // An empty, inline, file or link segment is valid only as a root, so as a child it raises
      // the error instead of returning it.
      throw EnxSegmentedBlobEngineException(kGeneralBlobError, kGeneralBlobText);
  }
}

// Returns the name as stored, neither expanded nor checked against the file system. For other
// BLOBs, including unknown root types, the name stays empty.
bool TnxSegmentedBlobEngine::IsFileBlob(int64_t aBlobNr, std::string& aFileName) {
  aFileName.clear();
  Segment root = FetchRoot(aBlobNr);
  if (root.Type() == bs::kFileAnsi) aFileName = AnsiName(root.data + 1, root.size - 1u);
  else if (root.Type() == bs::kFileWide) aFileName = WideName(root.data + 1, root.size - 1u);
  else return false;
  return true;
}

// Needs no link handler, as it only reports where the link points. Both outputs are reset first,
// so they hold no old values when the BLOB is not a link.
bool TnxSegmentedBlobEngine::IsBlobLink(int64_t aBlobNr, std::string& aSrcTableName, int64_t& aSrcTableBlobNr) {
  aSrcTableName.clear();
  aSrcTableBlobNr = 0;
  Segment root = FetchRoot(aBlobNr);
  if (root.Type() != bs::kLinkAnsi && root.Type() != bs::kLinkWide) return false;
  const uint8_t* name = root.data + bs::kLinkNameOffset;
  const size_t size = root.size - bs::kLinkNameOffset;
  aSrcTableName = root.Type() == bs::kLinkAnsi ? AnsiName(name, size) : WideName(name, size);
  aSrcTableBlobNr = LoadI64(root.data + bs::kLinkBlobNrOffset);
  return true;
}

}  // namespace nx::storage
