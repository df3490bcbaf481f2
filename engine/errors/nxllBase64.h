// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" as fill character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nx::errors {

std::string nxBase64Encode(std::string_view aBytes);

// The decoded bytes, or nothing when aText is not well-formed Base64 (a character outside the
// alphabet, a length that is not a multiple of 4, fill characters other than at the end).
std::optional<std::string> nxBase64Decode(std::string_view aText);

}  // namespace nx::errors
