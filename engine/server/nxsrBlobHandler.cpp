/*
 * Answers a cursor's BLOB length and read requests by refusing them or by forwarding them to the
 * table's BLOB engine. The pass-through and caching handlers share EngineGetLength and EngineRead,
 * which also wrap the link handler in a callback the engine can use for BLOBs linked from other
 * tables. They differ in how they treat aReadOrg: the first refuses it, the second ignores it.
 */
#include "engine/server/nxsrBlobHandler.h"

#include "engine/errors/nxllException.h"
#include "engine/server/nxsrBlobLinkHandler.h"

namespace nx::server {

namespace {
constexpr TnxResult kNotSupported = 0x3001;
}

TnxResult TnxNullBlobHandler::BlobGetLength(int32_t, int64_t, uint32_t& aLength, bool) {
  aLength = 0;
  return nxsrSetMessage(kNotSupported, "Operation not supported by TnxNullBlobHandler");
}

TnxResult TnxNullBlobHandler::BlobRead(int32_t, int64_t, uint32_t, uint32_t, std::vector<uint8_t>&, bool) {
  return nxsrSetMessage(kNotSupported, "Operation not supported by TnxNullBlobHandler");
}

TnxPassthroughBlobHandler::TnxPassthroughBlobHandler(nx::storage::TnxBaseBlobEngine* aBlobEngine,
                                                     TnxBlobLinkHandler* aLinkHandler,
                                                     const std::vector<int32_t>& aBlobFields)
    : ptbhBlobEngine(aBlobEngine), ptbhBlobLinkHandler(aLinkHandler), ptbhBlobFields(aBlobFields) {}

TnxResult TnxPassthroughBlobHandler::EngineGetLength(int64_t aBlobNr, uint32_t& aLength) {
  nx::storage::TnxBlobLinkGetLength links;
  // Without a link handler the callback stays empty, and the engine receives it that way.
  if (ptbhBlobLinkHandler)
    links = [this](const std::string& aTable, uint32_t& aLinkLength, int64_t aSourceBlobNr) {
      // The link handler takes the source BLOB number before the length, the reverse of the
      // callback's order.
      return ptbhBlobLinkHandler->BlobLinkGetLength(aTable, aSourceBlobNr, aLinkLength);
    };
  return ptbhBlobEngine->GetBlobLength(aBlobNr, links, aLength);
}

TnxResult TnxPassthroughBlobHandler::EngineRead(int64_t aBlobNr, uint32_t aOffset, uint32_t aLen,
                                                std::vector<uint8_t>& aStream) {
  nx::storage::TnxBlobLinkRead links;
  if (ptbhBlobLinkHandler)
    links = [this](const std::string& aTable, uint32_t aLinkOffset, nx::structure::TnxOutputStream& aOut,
                   uint32_t aLinkLen, int64_t aSourceBlobNr) {
      std::vector<uint8_t> bytes;
      const TnxResult r = ptbhBlobLinkHandler->BlobLinkRead(aTable, aSourceBlobNr, aLinkOffset, aLinkLen, bytes);
      // Linked bytes are collected first and passed on only on success, so a failed link read adds
      // nothing to the output here. The result code goes back to the engine either way.
      if (r == 0 && !bytes.empty()) aOut.Write(bytes.data(), bytes.size());
      return r;
    };
  // Bytes are appended to aStream as the engine writes them, so existing content stays in front.
  TnxVectorOutputStream out(aStream);
  return ptbhBlobEngine->Read(aBlobNr, aOffset, aLen, links, out);
}

TnxResult TnxPassthroughBlobHandler::BlobGetLength(int32_t, int64_t aBlobNr, uint32_t& aLength, bool aReadOrg) {
  // Cleared before the aReadOrg check, so a refused call still leaves a length of 0.
  aLength = 0;
  if (aReadOrg)
    return nxsrSetMessage(kNotSupported, nx::errors::nxFormat("%s with aReadOld = True is not supported by %s",
                                                              "BlobGetLength", ClassName()));
  return EngineGetLength(aBlobNr, aLength);
}

TnxResult TnxPassthroughBlobHandler::BlobRead(int32_t, int64_t aBlobNr, uint32_t aOffset, uint32_t aLen,
                                              std::vector<uint8_t>& aStream, bool aReadOrg) {
  // Refused before the engine is called, leaving aStream as it was.
  if (aReadOrg)
    return nxsrSetMessage(kNotSupported, nx::errors::nxFormat("%s with aReadOld = True is not supported by %s",
                                                              "BlobRead", ClassName()));
  return EngineRead(aBlobNr, aOffset, aLen, aStream);
}

TnxResult TnxCachingBlobHandler::BlobGetLength(int32_t, int64_t aBlobNr, uint32_t& aLength, bool) {
  aLength = 0;
  return EngineGetLength(aBlobNr, aLength);
}

TnxResult TnxCachingBlobHandler::BlobRead(int32_t, int64_t aBlobNr, uint32_t aOffset, uint32_t aLen,
                                          std::vector<uint8_t>& aStream, bool) {
  // Goes to EngineRead rather than the inherited BlobRead, which would reject a request with
  // aReadOrg set.
  return EngineRead(aBlobNr, aOffset, aLen, aStream);
}

}  // namespace nx::server
