/*
 * Packs a record by dropping null fields and the unused tails of strings, and rebuilds it from
 * that form. The smart engine's constructor turns the fields descriptor into a flat plan of
 * offset, length and form per field; compressing and decompressing walk that plan in the same
 * order. Since the packed data holds no field positions, both walks must agree on the bytes each
 * form takes. Decompression checks the remaining input before each value and reports damage
 * through RaiseDamaged, which does not return.
 */
#include "engine/records/nxrcRecordCompression.h"

#include <cstring>

namespace nx::records {

using nx::errors::nxFormat;
using nx::structure::TnxFieldsDescriptor;
using namespace nx::structure;

namespace {

// Moves one value; the common widths become single loads and stores.
inline void MoveValue(uint8_t* aTarget, const uint8_t* aSource, size_t aLength) {
  // A constant size lets the compiler turn memcpy into a plain move, and memcpy has no alignment
  // needs, which matters because packed values start at arbitrary addresses.
  switch (aLength) {
    case 1: *aTarget = *aSource; break;
    case 2: std::memcpy(aTarget, aSource, 2); break;
    case 4: std::memcpy(aTarget, aSource, 4); break;
    case 8: std::memcpy(aTarget, aSource, 8); break;
    default: std::memcpy(aTarget, aSource, aLength); break;
  }
}

// Index of the first zero UTF-16 unit among aUnits units at aData, or aUnits.
inline size_t WideLength(const uint8_t* aData, size_t aUnits) {
  // Tests whole units, not adjacent bytes: 41 00 00 42 holds two zero bytes in a row but no zero
  // unit, so the result is 2. Callers treat a result equal to aUnits as "no terminator".
  for (size_t i = 0; i < aUnits; ++i)
    if (aData[2 * i] == 0 && aData[2 * i + 1] == 0) return i;
  return aUnits;
}

}  // namespace

// ---- Null engine ---------------------------------------------------------------------------

uint16_t TnxNullRecordCompressionEngine::CompressRecord(const uint8_t*, uint8_t*) const { return 0; }

void TnxNullRecordCompressionEngine::DecompressRecord(const uint8_t*, size_t, uint8_t*,
                                                      const TnxRecordLocation&) const {
  throw EnxNullRecordCompressionEngineException(0x3001,
                                                "DecompressRecord is not supported by TnxNullRecordCompressionEngine");
}

// ---- Smart engine --------------------------------------------------------------------------

TnxSmartRecordCompressionEngine::TnxSmartRecordCompressionEngine(const TnxDictionaryItem* aDescriptor,
                                                                 const TnxFieldsDescriptor& aFields,
                                                                 int32_t aTableVersion)
    : TnxBaseRecordCompressionEngine(aDescriptor, aTableVersion), srceFieldsDescriptor(aFields) {
  const int32_t count = aFields.FieldCount();
  plan_.reserve(size_t(count));
  size_t fieldArea = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TnxFieldDescriptor& f = *aFields.FieldDescriptorFast(i);
    // A negative length becomes 0 here, because the cast to unsigned would otherwise make it huge.
    FieldPlan p{uint32_t(f.Offset()), uint32_t(f.Length() > 0 ? f.Length() : 0), ValueForm::Whole};
    switch (f.Type()) {
      case nxtShortString: p.Form = ValueForm::ShortString; break;
      case nxtNullString: p.Form = ValueForm::NullString; break;
      case nxtWideString: p.Form = ValueForm::WideString; break;
      default: break;
    }
    plan_.push_back(p);
    fieldArea += p.Length;
  }
  bitmapOffset_ = uint32_t(aFields.NullBitmapOffset());
  flagBytes_ = uint32_t(aFields.NullFlagBytes());
  recordLength_ = uint32_t(aFields.GetRecordLength());
  // This bound holds because no form writes more than its field's length: a short string field of
  // 21 bytes gives at most 1 + 20.
  maxCompressed_ = fieldArea + flagBytes_;
  // CompressRecord returns its length in 16 bits. With 65530 field bytes, 5 flag bytes make
  // exactly 65535 and pass; 6 flag bytes make 65536 and raise.
  if (maxCompressed_ > 0xFFFF) throw EnxBaseRecordCompressionEngineException(0x3C87);
}

uint16_t TnxSmartRecordCompressionEngine::CompressRecord(const uint8_t* aSource, uint8_t* aTarget) const {
  const uint8_t* flags = aSource + bitmapOffset_;
  std::memcpy(aTarget, flags, flagBytes_);
  uint8_t* out = aTarget + flagBytes_;
  for (size_t i = 0; i < plan_.size(); ++i) {
    // A set bit means null, and the field then takes no bytes. Field 10 is bit 2 of flag byte 1.
    // The plan index doubles as the field index, so the plan keeps an entry even for fields of
    // length 0.
    if ((flags[i >> 3] >> (i & 7)) & 1) continue;
    const FieldPlan& p = plan_[i];
    // Needed before the string forms, whose Length - 1 would wrap around for a length of 0.
    if (p.Length == 0) continue;
    const uint8_t* value = aSource + p.Offset;
    switch (p.Form) {
      case ValueForm::Whole:
        MoveValue(out, value, p.Length);
        out += p.Length;
        break;
      // In a field of 11 bytes, a length byte of 200 is written as 10, followed by 10 characters.
      case ValueForm::ShortString: {
        // A length byte beyond the field is cut to the field.
        size_t n = value[0] < p.Length ? value[0] : p.Length - 1;
        *out++ = uint8_t(n);
        std::memcpy(out, value + 1, n);
        out += n;
        break;
      }
      // An 8-byte field without a zero byte gives 7 characters and a terminator, so its last byte
      // is not kept.
      case ValueForm::NullString: {
        // Without a terminator inside the field the text ends one byte before its end.
        const void* zero = std::memchr(value, 0, p.Length);
        size_t n = zero ? size_t(static_cast<const uint8_t*>(zero) - value) : p.Length - 1;
        std::memcpy(out, value, n);
        out += n;
        *out++ = 0;
        break;
      }
      case ValueForm::WideString: {
        size_t units = p.Length / 2;
        // Only a length of 1 gets here, too short for a UTF-16 unit, so the byte is copied as it
        // is.
        if (units == 0) {
          MoveValue(out, value, p.Length);
          out += p.Length;
          break;
        }
        size_t n = WideLength(value, units);
        // Gives up the last unit to make room for the terminator: a 10-byte field holds 5 units,
        // so at most 4 are text and the output stays within 10 bytes.
        if (n == units) n = units - 1;
        std::memcpy(out, value, 2 * n);
        out += 2 * n;
        *out++ = 0;
        *out++ = 0;
        break;
      }
    }
  }
  // The constructor's size limit ensures that this cast loses nothing.
  return uint16_t(out - aTarget);
}

void TnxSmartRecordCompressionEngine::RaiseDamaged(const TnxRecordLocation& aWhere, size_t aField,
                                                   const char* aProblem) const {
  std::string name = aField < plan_.size() ? srceFieldsDescriptor.FieldDescriptorFast(int32_t(aField))->Name() : "";
  std::string file(aWhere.FileName);
  throw EnxBaseRecordCompressionEngineException(
      0x2302, nxFormat("<[!\xC3\xBEOrg\xC3\xBE!> Compressed record is damaged: %s at field %d (%s) [%s, ref %lld]",
                       aProblem, int(aField), name.c_str(), file.c_str(), (long long)aWhere.RefNr));
}

void TnxSmartRecordCompressionEngine::DecompressRecord(const uint8_t* aSource, size_t aSize, uint8_t* aTarget,
                                                       const TnxRecordLocation& aWhere) const {
  if (plan_.empty()) return;
  // Clearing first gives null fields and the bytes after a string's terminator a defined value,
  // since the loop writes just what the input holds.
  std::memset(aTarget, 0, recordLength_);
  uint8_t* flags = aTarget + bitmapOffset_;
  if (aSize < flagBytes_) {
    // Marks the fields as null before raising, so the partly written record does not present its
    // zeros as values.
    std::memset(flags, 0xFF, flagBytes_);
    RaiseDamaged(aWhere, 0, "the data ends inside the null flags");
  }
  std::memcpy(flags, aSource, flagBytes_);
  const uint8_t* in = aSource + flagBytes_;
  const uint8_t* const end = aSource + aSize;
  for (size_t i = 0; i < plan_.size(); ++i) {
    if ((flags[i >> 3] >> (i & 7)) & 1) continue;
    const FieldPlan& p = plan_[i];
    uint8_t* value = aTarget + p.Offset;
    // Measured anew for each field. Every case compares it with the bytes it needs before moving
    // in, so in never passes end and the subtraction cannot go negative.
    const size_t left = size_t(end - in);
    switch (p.Form) {
      case ValueForm::Whole:
        if (left < p.Length) RaiseDamaged(aWhere, i, "the data ends inside the value");
        MoveValue(value, in, p.Length);
        in += p.Length;
        break;
      case ValueForm::ShortString: {
        if (p.Length == 0) break;
        if (left < 1) RaiseDamaged(aWhere, i, "the data ends before the string length");
        size_t n = in[0];
        // n excludes the length byte: a field of 11 bytes accepts n = 10 and rejects n = 11.
        if (n + 1 > p.Length) RaiseDamaged(aWhere, i, "the string is longer than its field");
        if (left < n + 1) RaiseDamaged(aWhere, i, "the data ends inside the string");
        std::memcpy(value, in, n + 1);
        in += n + 1;
        break;
      }
      case ValueForm::NullString: {
        if (p.Length == 0) break;
        // Searches no further than both the input and the field allow. With 3 bytes left for an
        // 8-byte field, a missing zero means the data ended; with 20 left, it means the string is
        // too long.
        size_t limit = left < p.Length ? left : p.Length;
        const void* zero = std::memchr(in, 0, limit);
        if (!zero) {
          RaiseDamaged(aWhere, i, left < p.Length ? "the data ends inside the string"
                                                  : "the string is longer than its field");
        }
        size_t n = size_t(static_cast<const uint8_t*>(zero) - in) + 1;
        std::memcpy(value, in, n);
        in += n;
        break;
      }
      case ValueForm::WideString: {
        size_t units = p.Length / 2;
        if (units == 0) {
          if (left < p.Length) RaiseDamaged(aWhere, i, "the data ends inside the value");
          MoveValue(value, in, p.Length);
          in += p.Length;
          break;
        }
        // An odd last byte cannot form a unit, so 5 remaining bytes count as 2 units.
        size_t leftUnits = left / 2;
        size_t limit = leftUnits < units ? leftUnits : units;
        size_t n = WideLength(in, limit);
        // No terminator was found, which includes the case of no whole unit left, where both
        // values are 0.
        if (n == limit) {
          RaiseDamaged(aWhere, i, leftUnits < units ? "the data ends inside the string"
                                                    : "the string is longer than its field");
        }
        std::memcpy(value, in, 2 * (n + 1));
        in += 2 * (n + 1);
        break;
      }
    }
  }
}

}  // namespace nx::records
