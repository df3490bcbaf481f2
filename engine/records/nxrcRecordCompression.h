// Record compression engines: turn a record buffer into the form the variable record engine
// stores in its heap segment, and back.
//
// "Smart" form of a record of N fields (no header, version or length of its own; the segment
// gives its length):
//   null flags    (N + 7) div 8 bytes: the first bytes of the record's null bitmap, unchanged
//   field values  for each field whose flag is clear, in field order:
//                   nxtShortString  the length byte b, then b character bytes
//                   nxtNullString   the bytes up to the first zero byte, then one zero byte
//                   nxtWideString   the UTF-16 units up to the first zero unit, then a zero unit
//                   any other type  all fdLength bytes of the field
// The form is never longer than the record's field area plus the flag bytes. Decompressing
// rebuilds a new record (all zero, flag bytes 0xFF), copies the flags and fills the non-null
// fields, so string bytes after their terminator and bitmap bytes past the flag bytes read as 0.
//
// "Null" stores nothing: CompressRecord returns 0, which tells the record engine to store the
// record raw, and DecompressRecord is refused (code 12289).
//
// Both work between caller buffers without allocating. Damaged compressed data (too short for
// its non-null fields, or a string longer than its field) raises
// EnxBaseRecordCompressionEngineException 8962 naming the table file and the record reference;
// decompression never reads outside the aSize input bytes nor writes outside the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/errors/nxllException.h"
#include "engine/structure/nxsdDictionaryItem.h"
#include "engine/structure/nxsdFieldsDescriptor.h"
#include "engine/storage/nxsrSubEngine.h"

namespace nx::records {

using nx::errors::EnxBaseRecordCompressionEngineException;
using nx::errors::EnxNullRecordCompressionEngineException;

// Where a record being decompressed comes from, for the error message of damaged data.
struct TnxRecordLocation {
  std::string_view FileName;
  int64_t RefNr = 0;
};

class TnxBaseRecordCompressionEngine : public nx::storage::TnxBaseSubEngine {
public:
  ~TnxBaseRecordCompressionEngine() override = default;

  // Writes the compressed form of the record aSource into aTarget and returns its length;
  // 0 means "store the record raw". aTarget must hold MaxCompressedLength() bytes.
  virtual uint16_t CompressRecord(const uint8_t* aSource, uint8_t* aTarget) const = 0;

  // Rebuilds the whole record (GetRecordLength bytes of the table's fields descriptor) in
  // aTarget from aSize bytes at aSource. Damaged data raises 8962 (see above); aTarget is then
  // partly written.
  virtual void DecompressRecord(const uint8_t* aSource, size_t aSize, uint8_t* aTarget,
                                const TnxRecordLocation& aWhere = {}) const = 0;

  // Largest length CompressRecord can return.
  virtual size_t MaxCompressedLength() const = 0;

  // The compression descriptor the engine was made from, or nullptr (not owned).
  const nx::structure::TnxDictionaryItem* Descriptor() const { return brceDescriptor; }

protected:
  TnxBaseRecordCompressionEngine(const nx::structure::TnxDictionaryItem* aDescriptor, int32_t aTableVersion)
      : TnxBaseSubEngine(aDescriptor ? aDescriptor->ID() : 0, aTableVersion), brceDescriptor(aDescriptor) {}

  const nx::structure::TnxDictionaryItem* brceDescriptor;
};

class TnxNullRecordCompressionEngine : public TnxBaseRecordCompressionEngine {
public:
  TnxNullRecordCompressionEngine(const nx::structure::TnxDictionaryItem* aDescriptor, int32_t aTableVersion)
      : TnxBaseRecordCompressionEngine(aDescriptor, aTableVersion) {}

  // Writes nothing, returns 0.
  uint16_t CompressRecord(const uint8_t* aSource, uint8_t* aTarget) const override;
  // Always raises EnxNullRecordCompressionEngineException 12289.
  void DecompressRecord(const uint8_t* aSource, size_t aSize, uint8_t* aTarget,
                        const TnxRecordLocation& aWhere = {}) const override;
  size_t MaxCompressedLength() const override { return 0; }
};

class TnxSmartRecordCompressionEngine : public TnxBaseRecordCompressionEngine {
public:
  // aFields: the fields descriptor of the table the compression descriptor belongs to; it must
  // outlive the engine and keep its layout (a table's dictionary is read-only while open).
  // A record whose compressed form could exceed 65535 bytes raises 15495.
  TnxSmartRecordCompressionEngine(const nx::structure::TnxDictionaryItem* aDescriptor,
                                  const nx::structure::TnxFieldsDescriptor& aFields, int32_t aTableVersion);

  uint16_t CompressRecord(const uint8_t* aSource, uint8_t* aTarget) const override;
  void DecompressRecord(const uint8_t* aSource, size_t aSize, uint8_t* aTarget,
                        const TnxRecordLocation& aWhere = {}) const override;
  size_t MaxCompressedLength() const override { return maxCompressed_; }

  const nx::structure::TnxFieldsDescriptor& FieldsDescriptor() const { return srceFieldsDescriptor; }

private:
  enum class ValueForm : uint8_t { Whole, ShortString, NullString, WideString };
  struct FieldPlan {
    uint32_t Offset;
    uint32_t Length;
    ValueForm Form;
  };

  [[noreturn]] void RaiseDamaged(const TnxRecordLocation& aWhere, size_t aField, const char* aProblem) const;

  const nx::structure::TnxFieldsDescriptor& srceFieldsDescriptor;
  std::vector<FieldPlan> plan_;
  uint32_t bitmapOffset_ = 0;
  uint32_t flagBytes_ = 0;
  uint32_t recordLength_ = 0;
  size_t maxCompressed_ = 0;
};

}  // namespace nx::records
