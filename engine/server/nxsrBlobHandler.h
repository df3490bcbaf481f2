// BLOB handlers: how a cursor reaches the BLOBs of its table.
//
// Each cursor owns one handler, made when the cursor is created:
//   TnxNullBlobHandler       - the table has no BLOB field or no BLOB engine; every operation
//                              answers 0x3001 "Operation not supported by TnxNullBlobHandler".
//   TnxPassthroughBlobHandler - every read goes to the table's BLOB engine, with the database's
//                              BLOB link handler resolving links to BLOBs of other tables. The
//                              stored value before pending changes (aReadOrg) is not kept:
//                              0x3001 "<op> with aReadOld = True is not supported by <class>".
//   TnxCachingBlobHandler    - keeps BLOBs written through the cursor until the record is
//                              posted; nothing is written on the read path, so its reads are
//                              those of the pass-through handler, stored values included.
// Results are result codes; engine exceptions pass on to the cursor, which converts them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/nxsrErrors.h"

#include "engine/storage/nxsrBlobEngine.h"

namespace nx::server {

class TnxBlobLinkHandler;

class TnxBaseBlobHandler {
public:
  virtual ~TnxBaseBlobHandler() = default;
  TnxBaseBlobHandler(const TnxBaseBlobHandler&) = delete;
  TnxBaseBlobHandler& operator=(const TnxBaseBlobHandler&) = delete;

  virtual const char* ClassName() const = 0;
  // The length of BLOB aBlobNr of field aFieldNo (-1: any field).
  virtual TnxResult BlobGetLength(int32_t aFieldNo, int64_t aBlobNr, uint32_t& aLength, bool aReadOrg) = 0;
  // Appends up to aLen bytes from aOffset to aStream; fewer near the end, none past it.
  virtual TnxResult BlobRead(int32_t aFieldNo, int64_t aBlobNr, uint32_t aOffset, uint32_t aLen,
                             std::vector<uint8_t>& aStream, bool aReadOrg) = 0;

protected:
  TnxBaseBlobHandler() = default;
};

class TnxNullBlobHandler final : public TnxBaseBlobHandler {
public:
  const char* ClassName() const override { return "TnxNullBlobHandler"; }
  TnxResult BlobGetLength(int32_t aFieldNo, int64_t aBlobNr, uint32_t& aLength, bool aReadOrg) override;
  TnxResult BlobRead(int32_t aFieldNo, int64_t aBlobNr, uint32_t aOffset, uint32_t aLen, std::vector<uint8_t>& aStream,
                     bool aReadOrg) override;
};

class TnxPassthroughBlobHandler : public TnxBaseBlobHandler {
public:
  // aBlobEngine: the table's BLOB engine; aLinkHandler: the database's link handler (may be
  // none: a link then cannot be read). Both borrowed; they outlive the handler.
  TnxPassthroughBlobHandler(nx::storage::TnxBaseBlobEngine* aBlobEngine, TnxBlobLinkHandler* aLinkHandler,
                            const std::vector<int32_t>& aBlobFields);
  const char* ClassName() const override { return "TnxPassthroughBlobHandler"; }
  TnxResult BlobGetLength(int32_t aFieldNo, int64_t aBlobNr, uint32_t& aLength, bool aReadOrg) override;
  TnxResult BlobRead(int32_t aFieldNo, int64_t aBlobNr, uint32_t aOffset, uint32_t aLen, std::vector<uint8_t>& aStream,
                     bool aReadOrg) override;

protected:
  // The engine's answers, without the aReadOrg check.
  TnxResult EngineGetLength(int64_t aBlobNr, uint32_t& aLength);
  TnxResult EngineRead(int64_t aBlobNr, uint32_t aOffset, uint32_t aLen, std::vector<uint8_t>& aStream);

  nx::storage::TnxBaseBlobEngine* ptbhBlobEngine;
  TnxBlobLinkHandler* ptbhBlobLinkHandler;
  std::vector<int32_t> ptbhBlobFields;
};

// Reads as the pass-through handler does, the stored values included (nothing is cached on
// the read path).
class TnxCachingBlobHandler final : public TnxPassthroughBlobHandler {
public:
  using TnxPassthroughBlobHandler::TnxPassthroughBlobHandler;
  const char* ClassName() const override { return "TnxCachingBlobHandler"; }
  TnxResult BlobGetLength(int32_t aFieldNo, int64_t aBlobNr, uint32_t& aLength, bool aReadOrg) override;
  TnxResult BlobRead(int32_t aFieldNo, int64_t aBlobNr, uint32_t aOffset, uint32_t aLen, std::vector<uint8_t>& aStream,
                     bool aReadOrg) override;
};

// Appends what is written to a byte vector.
class TnxVectorOutputStream final : public nx::structure::TnxOutputStream {
public:
  explicit TnxVectorOutputStream(std::vector<uint8_t>& aBytes) : bytes_(aBytes) {}
  void Write(const void* aBuffer, size_t aCount) override {
    const auto* p = static_cast<const uint8_t*>(aBuffer);
    bytes_.insert(bytes_.end(), p, p + aCount);
  }

private:
  std::vector<uint8_t>& bytes_;
};

}  // namespace nx::server
