// A 64-bit digest of bytes (FNV-1a): well spread, cheap, and the same everywhere. For telling
// names and contents apart, not for security.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace converter {

uint64_t Digest64(std::string_view aBytes);

// The digest of bytes given in pieces: Digest64Continue(Digest64Continue(kDigest64Start, a), b)
// is Digest64 of a followed by b.
inline constexpr uint64_t kDigest64Start = 0xcbf29ce484222325u;
uint64_t Digest64Continue(uint64_t aDigest, std::string_view aBytes);

// The digest as 16 lower-case hex digits.
std::string HexDigest64(std::string_view aBytes);

}  // namespace converter
