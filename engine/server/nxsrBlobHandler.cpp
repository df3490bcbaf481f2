#include "engine/server/nxsrBlobHandler.h"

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

}  // namespace nx::server
