// The default keys of the "nx1xDefault" encryption engines: a table created without a password
// has its block key sealed with the default key of the engine that created it, one key for the
// client-side ("user") engine and one for the server engine.
//
// Both are settings of the process with built-in values, kept here and nowhere else. A value must
// not change once tables sealed with it exist: such tables would no longer open without a
// password. Set them, if at all, before the first table is opened; reads and writes are
// thread-safe.
#pragma once

#include <array>
#include <cstdint>

namespace nx::storage {

using TnxDefaultKey = std::array<uint8_t, 64>;

// The default key in effect for the user (aForServer false) or the server engine.
TnxDefaultKey nxDefaultEncryptionKey(bool aForServer);
// Replaces it.
void nxSetDefaultEncryptionKey(bool aForServer, const TnxDefaultKey& aKey);
// The built-in value.
const TnxDefaultKey& nxBuiltInEncryptionKey(bool aForServer);

}  // namespace nx::storage
