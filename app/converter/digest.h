// A 64-bit digest of bytes (FNV-1a): well spread, cheap, and the same everywhere. For telling
// names and contents apart, not for security.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace converter {

uint64_t Digest64(std::string_view aBytes);

// The digest as 16 lower-case hex digits.
std::string HexDigest64(std::string_view aBytes);

}  // namespace converter
