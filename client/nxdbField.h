// TnxField: one data-access field of an open table, bound to the dataset's current record.
//
// A field is made for each visible field of the table's dictionary (CreateFields,
// nxdbFieldMapping.h). The dataset binds the fields to its record buffer whenever it moves
// (Bind); a field then reads its bytes from that buffer as the record layout places them
// (fdOffset/fdLength) and its null flag from the buffer's bitmap. AsString turns the value into
// the text the converter writes (UTF-8; a NULL value gives the empty text):
//   Boolean "True"/"False"; integers in decimal; Single, Double, Extended and Currency as the
//   general number text; BCD as the exact fixed text with up to 4 decimals; FmtBCD as the packed
//   decimal text; Date, Time, DateTime with the regional short date and long time patterns
//   (midnight date-times give the date alone); GUID "{...}"; Char and the 8-bit strings read in
//   the ANSI code page (after re-encoding from the field's storage code page when it has one and
//   Transliterate is on), fixed-width strings padded with spaces; WideChar and WideString as
//   UTF-16; byte arrays and wide memos as UTF-16 little-endian units; memos decoded with the
//   storage code page (else the ANSI code page); binary and graphic BLOBs decoded with the ANSI
//   code page.
// Lone UTF-16 surrogates become U+FFFD in the UTF-8 text.
//
// Failures of AsString: EConvertError "'%d.%d' is not a valid timestamp" for invalid dates and
// times; EBcdOverflowError "BCD overflow" for an invalid packed decimal; the engine's
// operating-system error (EnxServerOSException, code 0x2B27) with action "[unknown]" when a
// string's code-page conversion fails or its re-encoded text exceeds the field's width, and with
// action "nxStringToWideString/MultiByteToWideChar/1" when a memo cannot be decoded;
// EnxDatabaseError naming the field for BLOB read failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "client/nxdbFieldSettings.h"
#include "engine/errors/nxllException.h"
#include "engine/structure/nxsdFieldDescriptor.h"
#include "engine/structure/nxsdFieldsDescriptor.h"

namespace nxdb {

class InxFieldBlobSource;
class TnxBlobStream;

// The data-access field types used by the mapping (ordinal order of the data-access framework's
// enumeration is not relied on).
enum class TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftWideString,
  ftLargeint,
  ftGuid,
  ftFMTBcd,
  ftWideMemo,
  ftLongWord,
  ftShortint,
  ftByte,
  ftExtended,
};

// A field definition: what MapEngineDescriptorToVcl makes of a field descriptor.
struct TnxFieldDef {
  std::string Name;          // fdName
  int32_t FieldNo = 0;       // descriptor position + 1
  TFieldType DataType = TFieldType::ftUnknown;
  int32_t Size = 0;          // per the mapping table; decimals for the BCD types
  int32_t Precision = 0;     // units for the BCD types, else 0
  bool Hidden = false;       // no client access
  bool ReadOnly = false;     // no client access, or a record revision
  bool Required = false;
  bool FixedChar = false;    // a string with decimals above 0 (padded)
  bool InternalCalc = false; // a record revision
};

class TnxField : public nx::errors::InxNamedComponent {
public:
  // Borrows aFields (the table's fields, alive and unchanged while the field exists), aBlobs
  // (may be null) and aDataSet (may be null). aFieldIndex is the 0-based dictionary position.
  // Usually made by CreateFields.
  TnxField(const nx::structure::TnxFieldsDescriptor& aFields, int32_t aFieldIndex, TnxFieldDef aDef,
           TnxFieldTextSettingsPtr aSettings, InxFieldBlobSource* aBlobs,
           const nx::errors::InxNamedComponent* aDataSet);
  ~TnxField() override;
  TnxField(const TnxField&) = delete;
  TnxField& operator=(const TnxField&) = delete;

  // --- identity -------------------------------------------------------------------------
  const std::string& FieldName() const { return fDef.Name; }
  // 1-based field number (dictionary position + 1).
  int32_t FieldNo() const { return fDef.FieldNo; }
  // 0-based dictionary position: the number the cursor's BLOB reads take.
  int32_t FieldIndex() const { return fIndex; }
  const TnxFieldDef& Def() const { return fDef; }
  TFieldType DataType() const { return fDef.DataType; }
  nx::structure::TnxFieldType EngineType() const { return fDescriptor.Type(); }
  const nx::structure::TnxFieldDescriptor& Descriptor() const { return fDescriptor; }
  // The table's fields: the record layout the field reads with.
  const nx::structure::TnxFieldsDescriptor& Layout() const { return fFields; }
  const TnxFieldTextSettings& Settings() const { return *fSettings; }
  InxFieldBlobSource* BlobSource() const { return fBlobs; }
  bool IsBlob() const;

  // Whether 8-bit strings are re-encoded from the storage code page (default true).
  bool Transliterate() const { return fTransliterate; }
  void SetTransliterate(bool aOn) { fTransliterate = aOn; }

  // --- record -----------------------------------------------------------------------------
  // Binds the field to a record buffer of aLength bytes laid out as the table's record layout
  // says (at least GetRecordLength bytes), or to none (nullptr: no current record). The buffer
  // is borrowed until the next Bind. A buffer shorter than the record raises
  // std::invalid_argument.
  void Bind(const uint8_t* aRecord, std::size_t aLength);
  const uint8_t* Record() const { return fRecord; }
  std::size_t RecordLength() const { return fRecordLength; }

  // True without a record or when the field's null flag is set.
  bool IsNull() const;
  // The field's stored bytes (fdLength of them) in the bound record; nullptr when null.
  const uint8_t* Data() const;

  // --- values -------------------------------------------------------------------------------
  // The value's text (see the top of this file); "" when null.
  std::string AsString() const;
  // The same as UTF-16 (lone surrogates kept).
  std::u16string AsWideString() const;
  // The BLOB number in the record (0 when null or not a BLOB field).
  uint64_t BlobNr() const;
  // The whole BLOB's bytes; "" when null. A field that is not a BLOB field raises
  // EnxDatabaseError 10753 "Field is not a BLOB." naming the field.
  std::string BlobBytes() const;
  // A read stream on the field's BLOB (same error for a field that is not a BLOB field).
  std::unique_ptr<TnxBlobStream> CreateBlobStream() const;

  // --- InxNamedComponent ----------------------------------------------------------------------
  std::string ComponentName() const override { return {}; }
  std::string ComponentClassName() const override;
  bool IsDataSetField() const override { return true; }
  const nx::errors::InxNamedComponent* FieldDataSet() const override { return fDataSet; }
  std::string FieldFullName() const override { return fDef.Name; }

private:
  std::u16string StringText() const;
  // A ShortString's or NullString's bytes in the ANSI code page, re-encoded and padded.
  std::string AnsiStringBytes() const;
  std::u16string BlobText() const;

  const nx::structure::TnxFieldsDescriptor& fFields;
  const nx::structure::TnxFieldDescriptor& fDescriptor;
  int32_t fIndex;
  TnxFieldDef fDef;
  TnxFieldTextSettingsPtr fSettings;
  InxFieldBlobSource* fBlobs;
  const nx::errors::InxNamedComponent* fDataSet;
  bool fTransliterate = true;
  const uint8_t* fRecord = nullptr;
  std::size_t fRecordLength = 0;
};

}  // namespace nxdb
