// Small record layouts and record buffers for key engine tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/indexes/nxsiKeyEngine.h"

namespace keytest {

using namespace nx::indexes;
using namespace nx::structure;

// Describes small tables in a few words and produces the record bytes and keys that engine tests
// need. A Layout turns a list of FieldDef into packed field setups followed by a null bitmap, and
// Key wraps chosen setups for creating an engine. A Record holds one buffer of that layout, whose
// setters write a value and clear its null bit. BuildKey passes such a buffer to an engine and
// throws when the result is not 0.
struct FieldDef {
  TnxFieldType type;
  int32_t units = 0;
};

// Strings need room beyond their units: a length byte or terminator for 8-bit text, a two-byte
// terminator for wide text. So 10 units take 11 or 22 bytes. Fixed-size types ignore the units,
// and a type without its own case counts as 8 bytes.
inline int32_t FieldBytes(const FieldDef& f) {
  switch (f.type) {
    case nxtBoolean: case nxtChar: case nxtByte: case nxtInt8: return 1;
    case nxtWideChar: case nxtWord16: case nxtInt16: return 2;
    case nxtWord32: case nxtInt32: case nxtAutoInc: case nxtSingle: case nxtDate: case nxtTime: case nxtRecRev: return 4;
    case nxtExtended: return 10;
    case nxtByteArray: return f.units;
    case nxtShortString: case nxtNullString: return f.units + 1;
    case nxtWideString: return (f.units + 1) * 2;
    case nxtGuid: return 16;
    case nxtFmtBCD: return (f.units + 1) / 2 + 2;
    default: return 8;
  }
}

// A table layout: field setups with offsets, and the record length with its null bitmap.
struct Layout {
  std::vector<TnxKeyFieldSetup> fields;
  int32_t nullOffset = 0;
  int32_t recordLength = 0;

  explicit Layout(const std::vector<FieldDef>& aDefs) {
    int32_t offset = 0;
    for (size_t i = 0; i < aDefs.size(); ++i) {
      TnxKeyFieldSetup s;
      s.FieldName = "F" + std::to_string(i);
      s.FieldType = aDefs[i].type;
      s.FieldUnits = aDefs[i].units;
      s.FieldLength = FieldBytes(aDefs[i]);
      s.FieldOffset = offset;
      s.FieldNumber = static_cast<int32_t>(i);
      offset += s.FieldLength;
      fields.push_back(s);
    }
    // Rounds up to a multiple of 4, so fields ending at 21 put the bitmap at 24. Each started
    // group of 32 fields then adds four bytes.
    nullOffset = (offset + 3) / 4 * 4;
    recordLength = nullOffset + 4 * ((static_cast<int32_t>(aDefs.size()) + 31) / 32);
  }

  // A key setup over the given fields (copies of the field setups, adjusted by the caller).
  TnxKeySetup Key(const std::string& aClass, const std::vector<TnxKeyFieldSetup>& aKeyFields) const {
    TnxKeySetup k;
    k.DescriptorClassName = aClass;
    k.Fields = aKeyFields;
    k.RecordNullFlagsOffset = nullOffset;
    return k;
  }
};

// A record buffer of a layout; every field starts null.
class Record {
public:
  explicit Record(const Layout& aLayout) : layout_(aLayout), bytes_(static_cast<size_t>(aLayout.recordLength), 0) {
    for (size_t i = 0; i < aLayout.fields.size(); ++i) SetNull(static_cast<int32_t>(i));
  }
  Record& SetNull(int32_t aField) {
    const auto& f = layout_.fields[static_cast<size_t>(aField)];
    std::memset(bytes_.data() + f.FieldOffset, 0, static_cast<size_t>(f.FieldLength));
    // Eight fields share a byte: field 10 is bit 2 of the second bitmap byte.
    bytes_[static_cast<size_t>(layout_.nullOffset + aField / 8)] |= static_cast<uint8_t>(1u << (aField % 8));
    return *this;
  }
  Record& SetBytes(int32_t aField, const void* aBytes, size_t aCount) {
    const auto& f = layout_.fields[static_cast<size_t>(aField)];
    if (aCount > static_cast<size_t>(f.FieldLength)) throw std::logic_error("value longer than its field");
    // Clearing the whole field first keeps the tail of a longer earlier value from staying behind
    // a shorter one.
    std::memset(bytes_.data() + f.FieldOffset, 0, static_cast<size_t>(f.FieldLength));
    std::memcpy(bytes_.data() + f.FieldOffset, aBytes, aCount);
    bytes_[static_cast<size_t>(layout_.nullOffset + aField / 8)] &= static_cast<uint8_t>(~(1u << (aField % 8)));
    return *this;
  }
  // Copies exactly sizeof(T) bytes, so T has to match the field's width: a wider type throws, a
  // narrower one leaves the rest zero.
  template <class T>
  Record& Set(int32_t aField, T aValue) {
    return SetBytes(aField, &aValue, sizeof aValue);
  }
  Record& SetShort(int32_t aField, const std::string& s) {
    std::string v(1, static_cast<char>(s.size()));
    v += s;
    return SetBytes(aField, v.data(), v.size());
  }
  Record& SetNullStr(int32_t aField, const std::string& s) { return SetBytes(aField, s.c_str(), s.size() + 1); }
  Record& SetWide(int32_t aField, const std::u16string& s) {
    std::vector<uint8_t> v;
    for (char16_t c : s) {
      v.push_back(static_cast<uint8_t>(c));
      v.push_back(static_cast<uint8_t>(c >> 8));
    }
    v.push_back(0);
    v.push_back(0);
    return SetBytes(aField, v.data(), v.size());
  }
  const uint8_t* data() const { return bytes_.data(); }

private:
  // Held by reference, so the layout must outlive its records.
  const Layout& layout_;
  std::vector<uint8_t> bytes_;
};

inline std::vector<uint8_t> BuildKey(const TnxBaseKeyEngine& aEngine, const Record& aRecord, TnxRefNr aRef = 0) {
  // The non-zero fill makes key bytes the engine leaves unwritten differ from zero padding.
  std::vector<uint8_t> key(aEngine.KeyLength(), 0xCC);
  const TnxResult r = aEngine.BuildKey(aRecord.data(), key.data(), aRef, true);
  if (r != 0) throw EnxBaseKeyEngineException(r);
  return key;
}

}  // namespace keytest
