// Enumerations shared by the server objects (engine, sessions, databases, tables, cursors) and
// by the client components that call them.
#pragma once

#include <cstdint>

namespace nx::server {

enum TnxOpenMode : uint8_t { omReadOnly = 0, omWriteOnly = 1, omReadWrite = 2 };

enum TnxShareMode : uint8_t { smExclusive = 0, smShared = 1, smShareRead = 2 };

enum TnxTableScope : uint8_t { tsPersistent = 0, tsTempGlobal = 1, tsTempDatabase = 2, tsTempUnnamed = 3 };

// The lock a record read asks for (reading asks for none).
enum TnxLockType : uint8_t { nxltNoLock = 0, nxltReadLock = 1, nxltWriteLock = 2 };

// What a record count covers.
enum TnxRecordCountOption : uint8_t {
  rcoTotalRecordCount = 0,
  rcoTotalKeyCount = 1,
  rcoRangedKeyCount = 2,
  rcoServerFilteredKeyCount = 3,
  rcoClientFilteredKeyCount = 4,
};

// Options of a batch read, one bit each.
enum TnxRecordGetBatchExOption : uint8_t { gboBlobs = 0, gboBookmarks = 1, gboBackwards = 2 };
using TnxRecordGetBatchExOptions = uint8_t;
constexpr TnxRecordGetBatchExOptions nxBatchOption(TnxRecordGetBatchExOption aOption) {
  return static_cast<TnxRecordGetBatchExOptions>(1u << aOption);
}

enum TnxServerEngineOption : uint8_t {
  seoReadOnly = 0,
  seoForceFailSafe = 1,
  seoCloseInactiveFolders = 2,
  seoCloseInactiveTables = 3,
  seoInMemOnly = 4,
  seoIsSecure = 5,
  seoVerifyTableNames = 6,
  seoCloseAllWhenInactive = 7,
};

// A set of engine options, one bit per option in the order above.
class TnxServerEngineOptions {
public:
  constexpr TnxServerEngineOptions() = default;
  constexpr explicit TnxServerEngineOptions(uint8_t aBits) : bits_(aBits) {}
  constexpr bool Has(TnxServerEngineOption aOption) const { return (bits_ >> aOption) & 1u; }
  constexpr TnxServerEngineOptions With(TnxServerEngineOption aOption) const {
    return TnxServerEngineOptions(static_cast<uint8_t>(bits_ | (1u << aOption)));
  }
  constexpr uint8_t Bits() const { return bits_; }
  constexpr bool operator==(const TnxServerEngineOptions&) const = default;

private:
  uint8_t bits_ = 0;
};

// The engine version that the in-process client announces and the engine reports.
inline constexpr uint32_t kEngineVersion = 41100;

// Whether two share modes of one object (a folder's databases, a table's cursors) conflict.
// aExisting* describe an object already open, aRequest* the new one.
bool nxShareConflict(TnxShareMode aExistingShare, TnxOpenMode aExistingOpen, TnxShareMode aRequestShare,
                     TnxOpenMode aRequestOpen);

}  // namespace nx::server
