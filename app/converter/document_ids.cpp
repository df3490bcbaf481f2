/*
 * Builds fixed-width hex ids out of an identity, a table digest and a record number, and picks the
 * table part out again by its position.
 */
#include "app/converter/document_ids.h"

#include <array>

#include "app/converter/digest.h"
#include "platform/random.h"

namespace converter {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& aOut, uint64_t aValue, int aDigits) {
  // Writes the lowest aDigits digits, zero-padded: 255 in 12 digits is 0000000000ff, and of a
  // 64-bit digest the upper 16 bits are dropped.
  for (int shift = 4 * (aDigits - 1); shift >= 0; shift -= 4) aOut += kHex[(aValue >> shift) & 0xF];
}

}  // namespace

std::string NewConversionIdentity() {
  std::array<unsigned char, 16> bytes{};
  nx::platform::RandomBytes(bytes.data(), bytes.size());
  std::string identity;
  for (const unsigned char byte : bytes) AppendHex(identity, byte, 2);
  return identity;
}

std::string ClientDocumentId(std::string_view aIdentity, std::string_view aTable,
                             int64_t aRecordNumber) {
  std::string id(aIdentity.substr(0, 8));
  id.reserve(32);
  id += ClientIdTableDigits(aTable);
  AppendHex(id, static_cast<uint64_t>(aRecordNumber), 12);
  return id;
}

std::string ClientIdTableDigits(std::string_view aTable) {
  std::string digits;
  AppendHex(digits, Digest64(aTable), 12);
  return digits;
}

std::string_view ClientIdTableDigitsOf(std::string_view aId) {
  if (aId.size() != 32) return {};
  for (const char c : aId)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
  // Characters 8 to 19, as a view into aId that is valid only as long as aId's text.
  return aId.substr(8, 12);
}

}  // namespace converter
