// TnxFieldsDescriptor: the fields of a table in record order, and the layout of its record
// buffer.
//
// Record buffer layout (GetRecordLength bytes):
//   [0, fsdLogRecLen)          the field values, field after field, no gaps, no alignment
//   [fsdLogRecLenAlign, ...)   the null-flag bitmap: ceil(FieldCount / 32) 32-bit little-endian
//                              words; field i is null when bit (i mod 32) of word (i div 32) is
//                              set, i.e. bit (i mod 8) of bitmap byte (i div 8)
//   record length              A + 4 * ceil(FieldCount / 32), A = fsdLogRecLenAlign, except
//                              in a version-1 dictionary, where A is fsdLogRecLen rounded up
//                              to a multiple of 4 while the bitmap starts at fsdLogRecLen
//                              (version 1 stored no aligned length)
// Readers decide nullness by the bitmap alone, never by the value bytes.
//
// Record-buffer accessors do not allocate. Index-taking operations raise
// EnxFieldsDescriptorException 9999 "Index out of bounds: %d" for an index outside
// 0 .. FieldCount-1, except the *Fast and filter forms.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/structure/nxsdDictionaryItem.h"
#include "engine/structure/nxsdFieldDescriptor.h"

namespace nx::structure {

// Bytes of one null-flag bitmap word.
inline constexpr int32_t nxNullBitmapWordSize = 4;
// Field values are followed by the bitmap at a multiple of this.
inline constexpr int32_t nxRecordAlignment = 4;
// The dictionary version whose stored form has no aligned record length.
inline constexpr int32_t nxLegacyDictionaryVersion = 1;

class TnxFieldsDescriptor : public TnxDictionaryItem {
public:
  explicit TnxFieldsDescriptor(TnxDictionaryItem* aParent = nullptr);
  ~TnxFieldsDescriptor() override;

  // --- building ------------------------------------------------------------------------
  // Creates a field (name check 10038 and SetupField as in TnxFieldDescriptor's constructor)
  // at the end, numbers it and returns it (owned by this descriptor). Offsets are not derived:
  // call UpdateSetupAndOffsets, or set them from the stored dictionary.
  TnxFieldDescriptor* AddField(std::string_view aName, std::string_view aDesc, TnxFieldType aType,
                               int32_t aUnits, int32_t aDecPl, bool aRequired);
  // Appends an existing field (takes ownership) and sets its number to its position.
  TnxFieldDescriptor* AddField(std::unique_ptr<TnxFieldDescriptor> aField);
  void ClearFields();

  // For each field in order: offset = running sum, UpdateSetup, add its length; then
  // fsdLogRecLen = the sum and fsdLogRecLenAlign = that rounded up to a multiple of 4.
  void UpdateSetupAndOffsets();
  void UpdateLogRecLenAlign();

  // Set from the stored dictionary (taken as stored, validated by CheckValid).
  void SetLogRecLen(int32_t aLength) { fsdLogRecLen = aLength; }
  void SetLogRecLenAlign(int32_t aLength) { fsdLogRecLenAlign = aLength; }
  // Version of the dictionary this descriptor belongs to (1..4; only 1 changes the layout).
  void SetDictionaryVersion(int32_t aVersion) { fsdDictionaryVersion = aVersion; }
  int32_t DictionaryVersion() const { return fsdDictionaryVersion; }
  // Takes ownership of the record-level validations descriptor (nullptr removes it).
  void SetValidations(std::unique_ptr<TnxDictionaryItem> aValidations);
  TnxDictionaryItem* Validations() const { return fsdValidations.get(); }

  // --- cache ---------------------------------------------------------------------------
  // Freezes the record length and builds the name-hash buckets; the layout must not change
  // while the cache is active. Deactivation drops the buckets.
  // (CacheActive() of the dictionary item tells whether the cache is active.)
  void ActivateCache() override;
  void DeactivateCache() override;

  // --- layout --------------------------------------------------------------------------
  int32_t FieldCount() const { return static_cast<int32_t>(fields_.size()); }
  // The field at aIndex (9999 outside the range). Owned by this descriptor.
  TnxFieldDescriptor* FieldDescriptor(int32_t aIndex) const;
  // Unchecked form for hot paths: aIndex must be within range.
  TnxFieldDescriptor* FieldDescriptorFast(int32_t aIndex) const { return fields_[size_t(aIndex)].get(); }

  int32_t GetRecordLength() const { return diCacheActive ? fsdCachedGetRecordLength : ComputeRecordLength(); }
  // Offset of the null-flag bitmap (fsdLogRecLenAlign).
  int32_t GetLogicalRecordLength() const { return fsdLogRecLenAlign; }
  int32_t LogRecLen() const { return fsdLogRecLen; }
  int32_t LogRecLenAlign() const { return fsdLogRecLenAlign; }
  int32_t NullBitmapOffset() const { return fsdLogRecLenAlign; }
  // Bytes of the bitmap that carry flags: (FieldCount + 7) div 8.
  int32_t NullFlagBytes() const { return (FieldCount() + 7) / 8; }

  // --- record buffers ------------------------------------------------------------------
  // Zero-fills GetRecordLength bytes, then sets the first (FieldCount + 7) div 8 bitmap bytes
  // to 0xFF (every field null). Nothing for a missing buffer or no fields.
  void InitRecord(uint8_t* aData) const;

  // True when aData is missing or the field's bit is set.
  bool IsRecordFieldNull(int32_t aField, const uint8_t* aData) const;
  bool IsRecordFieldNullFast(int32_t aField, const uint8_t* aData) const {
    return (aData[fsdLogRecLenAlign + (aField >> 3)] >> (aField & 7)) & 1;
  }

  // aIsNull as IsRecordFieldNull; when not null and aValue is given, copies fdLength bytes.
  void GetRecordField(int32_t aField, const uint8_t* aData, uint8_t* aValue, bool& aIsNull) const;
  // With aValue: clears the bit and copies fdLength bytes in; without: SetRecordFieldNull(true).
  void SetRecordField(int32_t aField, uint8_t* aData, const uint8_t* aValue) const;
  // True: sets the bit and zeroes the field's bytes; false: clears the bit only.
  void SetRecordFieldNull(int32_t aField, uint8_t* aData, bool aIsNull) const;

  // Type, length and a pointer to the field's bytes inside aData (nullptr when null). Returns
  // false, leaving the outputs alone, for an index out of range. The pointer lives as long as
  // aData.
  bool GetRecordFieldForFilter(int32_t aField, const uint8_t* aData, const uint8_t*& aValue, int32_t& aSize,
                               TnxFieldType& aType) const;
  // Pointer to the field's bytes, nullptr when null or out of range.
  const uint8_t* GetRecordFieldForFilter(int32_t aField, const uint8_t* aData) const;

  // The field's value through BufferAsVariant (Null when null).
  TnxVariant fsdGetFieldByIndexAsVariant(const uint8_t* aRecordBuffer, int32_t aIndex) const;
  TnxVariant fsdGetFieldByNameAsVariant(const uint8_t* aRecordBuffer, std::string_view aName) const;
  // Encodes aValue (Null sets the field null). An unknown name raises 9999 (index -1).
  void fsdSetFieldByIndexAsVariant(uint8_t* aRecordBuffer, int32_t aIndex, const TnxVariant& aValue) const;
  void fsdSetFieldByNameAsVariant(uint8_t* aRecordBuffer, std::string_view aName, const TnxVariant& aValue) const;

  // --- names ---------------------------------------------------------------------------
  // Field number of aName (letter case ignored), or -1.
  int32_t GetFieldFromName(std::string_view aName) const;
  // aLowerCaseName must already be lower case.
  int32_t GetFieldFromNameFast(std::string_view aLowerCaseName) const;
  // The field names in order, each with its descriptor (owned by this descriptor).
  std::vector<std::pair<std::string, TnxFieldDescriptor*>> GetFields() const;

  // One line per field: "name: value", "<?>" for a null value; lines end with CR LF.
  std::string RecordBufferToString(const uint8_t* aRecordBuffer) const;

  bool HasAutoIncField() const;
  bool HasRecRevField() const;
  // Whether a BLOB-type field exists; aBlobFields (optional) is cleared and receives the
  // numbers of all of them in order.
  bool HasBlobFields(std::vector<int32_t>* aBlobFields = nullptr) const;

  // Validates the fields and their layout as after a dictionary read (renumbering the fields);
  // raises EnxFieldsDescriptorException / EnxFieldDescriptorException (10003, 10009, 10001,
  // 10038, 15501, 15506).
  void CheckValid(bool aForBuild) override;

private:
  int32_t ComputeRecordLength() const;
  void CheckIndex(int32_t aIndex) const;
  void ClearBit(uint8_t* aData, int32_t aField) const {
    aData[fsdLogRecLenAlign + (aField >> 3)] &= uint8_t(~(1u << (aField & 7)));
  }
  void SetBit(uint8_t* aData, int32_t aField) const {
    aData[fsdLogRecLenAlign + (aField >> 3)] |= uint8_t(1u << (aField & 7));
  }

  std::unique_ptr<TnxDictionaryItem> fsdValidations;
  int32_t fsdLogRecLen = 0;
  int32_t fsdLogRecLenAlign = 0;
  int32_t fsdCachedGetRecordLength = 0;
  std::vector<TnxFieldDescriptor*> fsdFieldHashList;
  int32_t fsdDictionaryVersion = 4;
  std::vector<std::unique_ptr<TnxFieldDescriptor>> fields_;
};

}  // namespace nx::structure
