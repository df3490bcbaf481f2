// Writes data dictionaries in their stored form, for test tables, fuzz seeds and the demo data.
//
// TaggedWriter writes the tagged values the dictionary reader reads: Integers in the smallest tag
// that holds them, Strings by the writer's rule (tag 20 for UTF-8 with non-ASCII bytes, 12 for
// long ASCII, 6 for short ASCII, 18 for UTF-16 when UTF-8 is not shorter than two bytes per
// character, which includes the empty string), identifiers with the special tags for "False",
// "True", "Null" and "nil".
//
// WriteToStream writes a whole dictionary in dictionary version 1, 2, 3 or 4. Every descriptor
// body is written in the layout version its descriptor records (for instance kfdVersion,
// idVersion, bdvHasBDVD), so tests can produce each stored shape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/structure/nxsdDataDictionary.h"
#include "engine/structure/nxsdStream.h"

namespace testkit {

class TaggedWriter {
public:
  void WriteInteger(int32_t aValue);
  // Integer with a chosen tag (2, 3 or 4), for tests of tag widths.
  void WriteIntegerAs(uint8_t aTag, int32_t aValue);
  void WriteString(const std::string& aUtf8);
  void WriteBoolean(bool aValue);
  void WriteIdent(const std::string& aIdent);
  void WriteBytes(const std::vector<uint8_t>& aBytes);
  void WriteRaw(const void* aData, size_t aCount);
  void WriteRaw(const std::vector<uint8_t>& aBytes) { WriteRaw(aBytes.data(), aBytes.size()); }
  void WriteTag(uint8_t aTag) { WriteRaw(&aTag, 1); }
  void WriteListBegin() { WriteTag(1); }
  void WriteListEnd() { WriteTag(0); }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> TakeBytes() { return std::move(bytes_); }

private:
  void WriteLE(uint64_t aValue, int aBytes);
  std::vector<uint8_t> bytes_;
};

// The stored dictionary of aDictionary in dictionary version aVersion (1..4).
std::vector<uint8_t> WriteDictionary(const nx::structure::TnxDataDictionary& aDictionary, int32_t aVersion);
void WriteToStream(const nx::structure::TnxDataDictionary& aDictionary, nx::structure::TnxOutputStream& aStream,
                   int32_t aVersion);

// Stored key filter bytes: name length, ANSI name, then aBody.
std::vector<uint8_t> StoredFilterBytes(const std::string& aClassName, const std::vector<uint8_t>& aBody);

}  // namespace testkit
